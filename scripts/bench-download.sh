#!/usr/bin/env bash
# Benchmarks downloading and checking a 64 MiB installer from the loopback server stand-in
# against sha256sum of the same file, and prints both and their ratio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" ${CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" --target qm_bench_download

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
"$BUILD_DIR/bench/download/qm_bench_download" --benchmark_out="$OUT/result.json" --benchmark_out_format=json "$@"
python3 - "$OUT/result.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale
download, baseline = ms("downloadAndCheck"), ms("sha256sumBaseline")
mib = 64.0
print("download + size and SHA-256 check: %8.1f ms  (%6.0f MiB/s)" % (download, mib / download * 1000))
print("sha256sum of the same file:        %8.1f ms  (%6.0f MiB/s)" % (baseline, mib / baseline * 1000))
if "sha256InProcess" in runs:
    print("juce::SHA256 over a bare FileInputStream: %8.1f ms  (64-byte reads)" % ms("sha256InProcess"))
if "sha256Buffered" in runs:
    print("juce::SHA256, 1 MiB buffered read: %8.1f ms" % ms("sha256Buffered"))
if "sha256Platform" in runs:
    print("platform digest of the file:       %8.1f ms  (downloadFile digests while it writes)" % ms("sha256Platform"))
    if "sha256Buffered" in runs:
        print("digest speed-up over juce::SHA256: %8.2f" % (ms("sha256Buffered") / ms("sha256Platform")))
print("ratio download / sha256sum:        %8.2f" % (download / baseline))
PY
