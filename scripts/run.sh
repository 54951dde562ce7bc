#!/usr/bin/env bash
# The main job: build, install the plug-in bundles into ~/.vst3 and show them working through the
# host harness on a generated drum signal.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
"$ROOT/scripts/build.sh"

OUT="$BUILD_DIR/out"
HOST="$OUT/bin/qm-host"
VST3_DIR="$HOME/.vst3"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qm-run-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# Replaces an installed bundle with the one just built.
install_bundle() {
    local bundle="$1"
    if [[ ! -d "$OUT/vst3/$bundle" ]]; then
        echo "run.sh: $OUT/vst3/$bundle was not built" >&2
        return 1
    fi
    mkdir -p "$VST3_DIR"
    rm -rf "$VST3_DIR/$bundle.new"
    cp -R "$OUT/vst3/$bundle" "$VST3_DIR/$bundle.new"
    rm -rf "$VST3_DIR/$bundle"
    mv "$VST3_DIR/$bundle.new" "$VST3_DIR/$bundle"
    echo "installed $VST3_DIR/$bundle"
}

# Renders the drum signal through an installed bundle and prints the levels in and out.
render_through() {
    local bundle="$1"; shift
    local name="${bundle%.vst3}"
    "$HOST" render "$VST3_DIR/$bundle" "$WORK/drums.wav" "$WORK/$name.wav" "$@" | python3 -c '
import json, sys
r = json.load(sys.stdin)
i, o, d = r["input"], r["output"], r["difference"]
print("%s: in peak %.1f dB, rms %.1f dB; out peak %.1f dB, rms %.1f dB; difference peak %+.1f dB, rms %+.1f dB (latency %d samples)"
      % (r["plugin"], i["peakDb"], i["rmsDb"], o["peakDb"], o["rmsDb"], d["peakDb"], d["rmsDb"], r["latency"]))'
}

"$HOST" make-drums "$WORK/drums.wav" --rate 48000 --seconds 4

# One line per product.
install_bundle QM-11.vst3 && render_through QM-11.vst3 --set input=20 --set ratio=1
install_bundle QM-33.vst3 && render_through QM-33.vst3 --set peakReduction=60 --set gain=45 --set mode=1
"$OUT/bin/artgen" --preview "$OUT/preview" >/dev/null && echo "panel previews in $OUT/preview"

# QM Harbor's command-line mode against the local server stand-in, in a scratch HOME so the
# user's own account and settings stay untouched.
harbor_demo() {
    local server_out="$WORK/server.out" port=""
    python3 "$ROOT/tools/server/qm_server.py" --scenario "$ROOT/tools/server/scenarios/demo.json" \
        --idle-timeout 10 --max-requests 50 > "$server_out" 2>"$WORK/server.err" &
    for _ in $(seq 1 100); do
        port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$server_out" 2>/dev/null)"
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    if [[ -z "$port" ]]; then
        echo "run.sh: the server stand-in did not start" >&2
        return 1
    fi
    mkdir -p "$WORK/home"
    echo "QM Harbor --downloads against http://127.0.0.1:$port:"
    HOME="$WORK/home" QM_HARBOR_SERVER="http://127.0.0.1:$port" "$OUT/bin/QM Harbor" --downloads
}
harbor_demo
