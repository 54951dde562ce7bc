#!/usr/bin/env bash
# Benchmarks painting QM Harbor's Plug-ins page (906 x 740, 1x) against copying a finished picture
# of the same size, and filtering its list; prints both paints and their ratio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE=Release BUILD_TARGET=qm_bench_harbor_ui BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
"$BUILD_DIR/out/bin/qm-harbor-ui-bench" --benchmark_out="$OUT/result.json" --benchmark_out_format=json "$@"
python3 - "$OUT/result.json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
def ms(name):
    b = runs[name]
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
paint, copy = ms("PluginsPagePaint"), ms("CopyFinishedPicture")
print("Plug-ins page paint, 906 x 740 at 1x: %6.2f ms" % paint)
print("copying a finished 906 x 740 picture: %6.2f ms" % copy)
print("ratio paint / copy:                   %6.2f" % (paint / copy))
print("filtering the list:                   %6.1f us" % (ms("FilterList") * 1000))
PY
