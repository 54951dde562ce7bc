#!/usr/bin/env bash
# Configures and builds everything: the Linux build into $BUILD_DIR (default build/) and the
# 64-bit Windows cross build into $WIN_BUILD_DIR (default build-win/). QM_TARGETS picks them
# ("linux windows" by default; QM_TARGETS=linux for a quick local build). Used by test.sh and run.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WIN_BUILD_DIR="${WIN_BUILD_DIR:-$ROOT/build-win}"
export QM_TARGETS="${QM_TARGETS:-linux windows}"
"$ROOT/scripts/setup.sh"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"

wants() { [[ " $QM_TARGETS " == *" $1 "* ]]; }

configure_linux() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" ${CMAKE_ARGS:-}
}

if wants linux; then
  configure_linux
  cmake --build "$BUILD_DIR" ${BUILD_TARGET:+--target $BUILD_TARGET}
fi

if wants windows; then
  # The cross build packs its pictures with the native qmpak.
  if ! wants linux || [[ -n "${BUILD_TARGET:-}" ]]; then
    configure_linux >/dev/null
    cmake --build "$BUILD_DIR" --target qmpak
  fi
  juce_dir="$(dirname "$(find /usr/lib -path '*/cmake/JUCE-7.0.5/JUCEConfig.cmake' -print -quit)")"
  cmake -S "$ROOT" -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/WindowsCross.cmake" -DJUCE_DIR="$juce_dir" \
    -DQM_HOST_QMPAK="$BUILD_DIR/out/bin/qmpak" -DQM_NATIVE_OUT_DIR="$(wants linux && echo "$BUILD_DIR/out")" \
    ${CMAKE_ARGS:-}
  CMAKE_BUILD_PARALLEL_LEVEL="${WIN_BUILD_PARALLEL_LEVEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-}}" \
    cmake --build "$WIN_BUILD_DIR" ${BUILD_TARGET:+--target $BUILD_TARGET}
fi
