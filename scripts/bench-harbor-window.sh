#!/usr/bin/env bash
# Measures QM Harbor's window under a private display: start to first painted window, idle CPU
# with the window shown and hidden beside an empty JUCE window and icon (the framework's floor),
# and the memory of a running copy. Arguments go to the script
# (--starts N, --idle-seconds S, --json FILE).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" ${CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" --target qm_harbor qm_bench_window_floor
exec "$ROOT/scripts/with-display.sh" python3 "$ROOT/bench/harbor_window/measure_window.py" "$BUILD_DIR/out/bin/QM Harbor" "$BUILD_DIR/out/bin/qm-window-floor" "$@"
