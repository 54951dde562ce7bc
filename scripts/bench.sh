#!/usr/bin/env bash
# Builds the DSP benchmarks (Release) and runs them; extra arguments go to the benchmark program,
# e.g. scripts/bench.sh --benchmark_filter='48000/512'. The circuit models run their AVX2+FMA build
# where the CPU has it; QM_VECTOR_PATH=baseline scripts/bench.sh measures the baseline build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BUILD_TYPE=Release BUILD_TARGET=qm_dsp_bench BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"
exec "$BUILD_DIR/out/bin/qm-dsp-bench" "$@"
