#!/usr/bin/env bash
# Builds the editor benchmark (Release) and runs it; extra arguments go to the benchmark program,
# e.g. scripts/bench-editor.sh --benchmark_filter='QM-11'.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE=Release BUILD_TARGET=qm_editor_bench BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"
exec "$BUILD_DIR/out/bin/qm-editor-bench" "$@"
