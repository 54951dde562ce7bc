#!/usr/bin/env bash
# The checks CI runs beside scripts/test.sh, the habits that have found real faults: the Linux
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh), then
# each fuzz target for a short budget from its seed corpus (scripts/fuzz.sh). Any finding fails.
#
#   scripts/ci-checks.sh      (QM_FUZZ_SECONDS per fuzz target, default 60)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ_SECONDS="${QM_FUZZ_SECONDS:-60}"
status=0

step() {
  local name="$1" started=$SECONDS
  shift
  echo "ci: $name"
  if "$@"; then
    echo "ci: $name passed in $((SECONDS - started)) s"
  else
    echo "ci: $name FAILED after $((SECONDS - started)) s" >&2
    status=1
  fi
}

# The Linux build is what the sanitizers check; the Windows suite already ran in test.sh. Cases
# that failed run once more, one at a time: the sanitizers slow everything several-fold, and a test
# that samples a worker's progress can miss steps in a crowded parallel pass; a finding fails twice.
sanitized_suite() {
  QM_TARGETS=linux "$ROOT/scripts/sanitize.sh" --ctest -j "$(nproc)" && return 0
  echo "ci: the failed cases once more, one at a time"
  QM_TARGETS=linux "$ROOT/scripts/sanitize.sh" --ctest --rerun-failed
}
step "the Linux suite under the sanitizers" sanitized_suite
# From a fixed seed, so a finding in CI can be run again the same way.
step "the fuzz targets, $FUZZ_SECONDS s each" env QM_FUZZ_SEED="${QM_FUZZ_SEED:-1}" "$ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS"
exit "$status"
