#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each of them in turn
# for a bounded time. CI runs it through scripts/ci-checks.sh; setup.sh installs clang.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (default 120 seconds each; targets: pack session
#                                            state companion, default all)
# Environment: QM_FUZZ_BUILD_DIR (default build-fuzz), QM_FUZZ_JOBS (default 8), QM_FUZZ_SEED
# (libFuzzer's random seed; unset, each run explores from a new one).
# Findings are written as $BUILD/fuzz-artifacts-<target>-*; the script ends with status 1 when
# any target stopped on one.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QM_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_TO_RUN="${1:-120}"
shift || true
TARGETS=("$@")
[[ ${#TARGETS[@]} -gt 0 ]] || TARGETS=(pack session state companion)
JOBS="${QM_FUZZ_JOBS:-8}"
SEED=()
[[ -z "${QM_FUZZ_SEED:-}" ]] || SEED=(-seed="$QM_FUZZ_SEED")

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (scripts/setup.sh installs it)" >&2; exit 1; }
export CCACHE_BASEDIR="$ROOT"

# Everything gets AddressSanitizer and coverage; only the fuzz targets link libFuzzer's main.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQM_BUILD_FUZZ=ON \
  -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address"
cmake --build "$BUILD" --target "${TARGETS[@]/#/qm_fuzz_}" -j "$JOBS"

# Pack seeds: the test pictures as single entries (odd first byte) and, when a pack tool is
# built, a pack of them (even first byte).
seed_pack() {
  local corpus="$1"
  for picture in "$ROOT"/tests/assets/fixtures/*/*.png "$ROOT"/tests/assets/fixtures/*/*.jpg; do
    [[ -f "$picture" ]] || continue
    { printf '\x01'; cat "$picture"; } > "$corpus/entry-$(basename "$picture")"
  done
  for tool in "$ROOT"/build*/out/bin/qmpak; do
    if [[ -x "$tool" ]] && "$tool" build "$BUILD/seed.qmpak" "$ROOT/tests/assets/fixtures/pack-pictures" >/dev/null; then
      { printf '\x00'; cat "$BUILD/seed.qmpak"; } > "$corpus/pack-fixtures"
      break
    fi
  done
}

failed=0
for target in "${TARGETS[@]}"; do
  program="$BUILD/fuzz/$target/qm_fuzz_$target"
  corpus="$BUILD/fuzz-corpus/$target"
  mkdir -p "$corpus"
  # The other targets write their seeds from the readers' own writers (and the test fixtures).
  if [[ "$target" == pack ]]; then
    seed_pack "$corpus"
  else
    QM_FUZZ_WRITE_SEEDS="$corpus" "$program"
  fi

  # A pack built with a different QM_PACK_KEY than this build's only exercises the table checks.
  # The text readers' inputs are small; 16 KiB leaves room for deep nesting and long values.
  limits=()
  [[ "$target" == pack ]] || limits=(-max_len=16384)
  dict=("$ROOT"/fuzz/"$target"/*.dict)
  echo "fuzz: $target for $SECONDS_TO_RUN s"
  if ! "$program" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=4096 -timeout=20 "${SEED[@]+"${SEED[@]}"}" "${limits[@]+"${limits[@]}"}" \
       -dict="${dict[0]}" -print_final_stats=1 -artifact_prefix="$BUILD/fuzz-artifacts-$target-" "$corpus"; then
    echo "fuzz: $target stopped on a finding (see $BUILD/fuzz-artifacts-$target-*)" >&2
    failed=1
  fi
done
exit "$failed"
