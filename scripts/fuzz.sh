#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs the pack fuzzer for
# a bounded time. Not part of CI.
#   scripts/fuzz.sh [SECONDS]      (default 120)
# Environment: QM_FUZZ_BUILD_DIR (default build-fuzz), QM_FUZZ_JOBS (default 8).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QM_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_TO_RUN="${1:-120}"
JOBS="${QM_FUZZ_JOBS:-8}"

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (apt-get install clang)" >&2; exit 1; }
export CCACHE_BASEDIR="$ROOT"

# Everything gets AddressSanitizer and coverage; only the fuzz target links libFuzzer's main.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQM_BUILD_FUZZ=ON \
  -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address"
cmake --build "$BUILD" --target qm_fuzz_pack -j "$JOBS"

# Seeds: the test pictures as single entries (odd first byte) and, when a pack tool is built,
# a pack of them (even first byte).
CORPUS="$BUILD/fuzz-corpus/pack"
mkdir -p "$CORPUS"
for picture in "$ROOT"/tests/assets/fixtures/*/*.png "$ROOT"/tests/assets/fixtures/*/*.jpg; do
  [[ -f "$picture" ]] || continue
  { printf '\x01'; cat "$picture"; } > "$CORPUS/entry-$(basename "$picture")"
done
for tool in "$ROOT"/build*/out/bin/qmpak; do
  if [[ -x "$tool" ]] && "$tool" build "$BUILD/seed.qmpak" "$ROOT/tests/assets/fixtures/pack-pictures" >/dev/null; then
    { printf '\x00'; cat "$BUILD/seed.qmpak"; } > "$CORPUS/pack-fixtures"
    break
  fi
done

# A pack built with a different QM_PACK_KEY than this build's only exercises the table checks.
"$BUILD/fuzz/pack/qm_fuzz_pack" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=4096 -timeout=20 \
  -dict="$ROOT/fuzz/pack/pack.dict" -artifact_prefix="$BUILD/fuzz-artifacts-" "$CORPUS"
