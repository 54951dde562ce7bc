#!/usr/bin/env bash
# Builds the tests, tools and plug-ins with AddressSanitizer and UndefinedBehaviorSanitizer in their
# own build folder, then runs a command against that build, or the whole test suite.
#
#   scripts/sanitize.sh                        build everything, run ctest in the sanitizer build
#   scripts/sanitize.sh --ctest [ARG...]       same, passing ARGs to ctest (e.g. -R Shell -j 6)
#   scripts/sanitize.sh CMD [ARG...]           build, then run CMD from the current folder
#
# CMD finds the build through QM_SANITIZE_BUILD_DIR (default build-sanitize/ in the worktree), e.g.
#   scripts/sanitize.sh scripts/with-display.sh build-sanitize/out/bin/qm-host editor \
#       build-sanitize/out/vst3/QM-11.vst3 --cycles 50
# BUILD_TARGET=name builds one target only. A sanitizer finding stops the program with status 1
# and a report on stderr; leaks are reported at exit.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QM_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
export QM_SANITIZE_BUILD_DIR="$BUILD"

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
link="-fsanitize=address,undefined"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# The build talks on stderr, so that CMD's own output stays clean.
{
"$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link"
cmake --build "$BUILD" ${BUILD_TARGET:+--target $BUILD_TARGET}
} >&2

# Leaks inside the system's font and X libraries are theirs, not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/scripts/sanitize.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if [[ $# -eq 0 || "$1" == --ctest ]]; then
  [[ $# -eq 0 ]] || shift
  cd "$BUILD"
  exec ctest --output-on-failure "$@"
fi
exec "$@"
