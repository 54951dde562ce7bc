#!/usr/bin/env bash
# The main job: build, install the plug-in bundles into ~/.vst3 and show them working through the
# host harness on a generated drum signal, then QM Harbor against the server stand-in.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
# The demonstration runs on this machine: the Windows build is left to test.sh.
export QM_TARGETS="${QM_TARGETS:-linux}"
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

# QM Harbor against the local server stand-in, in a scratch HOME so the user's own account,
# settings, start-at-login entry and running QM Harbor stay untouched: the command-line mode signs
# the demo account in and lists the downloads; then, with a display, the window and its icon open
# (quit from the icon's menu); without one, pictures of the window are written instead.
harbor_demo() {
    local server_out="$WORK/server.out" port="" home="$WORK/home"
    python3 "$ROOT/tools/server/qm_server.py" --scenario "$ROOT/tools/server/scenarios/demo.json" \
        --idle-timeout 3600 --max-requests 500 > "$server_out" 2>"$WORK/server.err" &
    local server=$!
    for _ in $(seq 1 100); do
        port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$server_out" 2>/dev/null)"
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    if [[ -z "$port" ]]; then
        echo "run.sh: the server stand-in did not start" >&2
        kill "$server" 2>/dev/null || true
        return 1
    fi

    # The built plug-ins count as installed (1.0.1), so the window offers the stand-in's 1.0.2.
    mkdir -p "$home/.vst3" "$home/tmp"
    cp -R "$OUT/vst3/QM-11.vst3" "$OUT/vst3/QM-33.vst3" "$home/.vst3/"
    local harbor=(env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" TMPDIR="$home/tmp"
                  QM_HARBOR_SERVER="http://127.0.0.1:$port" "$OUT/bin/QM Harbor")
    echo "QM Harbor against http://127.0.0.1:$port (account demo@example.com):"
    printf 'demo password\n' | "${harbor[@]}" --sign-in demo@example.com
    "${harbor[@]}" --downloads

    if [[ -n "${DISPLAY:-}" ]]; then
        python3 "$ROOT/tools/trayhost/tray_host.py" > "$WORK/tray.out" 2>&1 &
        local tray=$!
        # The icon looks for a notification area only once, when it is created.
        for _ in $(seq 1 100); do
            grep -q '^READY' "$WORK/tray.out" 2>/dev/null && break
            sleep 0.05
        done
        echo "QM Harbor's window is open (its icon sits in the small strip at the bottom left when no"
        echo "other notification area runs); quit it from the icon's menu to go on."
        "${harbor[@]}" || true
        kill "$tray" 2>/dev/null || true
    else
        local pictures="$OUT/preview"
        mkdir -p "$pictures"
        echo "No display (DISPLAY is not set): writing pictures of QM Harbor's window to $pictures instead."
        for page in plugins settings signin; do
            QM_SNAPSHOT_ONLINE=1 "${harbor[@]}" --snapshot "$pictures/harbor-$page.png" "$page" > /dev/null
        done
        ls "$pictures"/harbor-*.png
    fi
    kill "$server" 2>/dev/null || true
}
harbor_demo
