#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suite in $BUILD_DIR, then the Windows suite in
# $WIN_BUILD_DIR under Wine. QM_TARGETS=linux runs only the first. Arguments go to each ctest.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WIN_BUILD_DIR="${WIN_BUILD_DIR:-$ROOT/build-win}"
export BUILD_DIR WIN_BUILD_DIR
export QM_TARGETS="${QM_TARGETS:-linux windows}"
"$ROOT/scripts/build.sh"

wants() { [[ " $QM_TARGETS " == *" $1 "* ]]; }
status=0

if wants linux; then
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
fi

if wants windows; then
  echo "test: the Windows suite, under Wine"
  # Cases that failed run once more, one at a time, after the parallel pass: under Wine a program
  # that opens a window while many others run can find no display (JUCE's display query fails);
  # alone it finds one, and a real fault fails both times.
  # One wineserver for the whole run, started inside the run's own display and stopped after it
  # (the prefix and server folder are the ones build-win/wine-run gives every Windows program).
  # Window tests that run a program inside scripts/with-display.sh reach Wine through QM_WINE_RUN.
  export WINEPREFIX="$WIN_BUILD_DIR/wine" QM_WINE_TMPDIR="$WIN_BUILD_DIR/wine.tmp" QM_WINE_RUN="$WIN_BUILD_DIR/wine-run"
  # Wine's server, its services and its desktop (explorer.exe) each keep the standard error of
  # whichever program started them open until the run ends. Started by a test, they would hold
  # that test's output pipe: whoever waits for the end of that output (ctest, a test reading a
  # child's output) would wait until its time limit. So they start here first, on /dev/null:
  # a server that stays (-p fails only when one runs already), and one program calling
  # GetDesktopWindow, which starts the services and the desktop.
  TMPDIR="$QM_WINE_TMPDIR" wineserver -k >/dev/null 2>&1 || true
  (cd "$WIN_BUILD_DIR" && "$ROOT/scripts/with-display.sh" bash -c \
     '{ TMPDIR="$QM_WINE_TMPDIR" wineserver -p; "$QM_WINE_RUN" rundll32.exe user32.dll,GetDesktopWindow; } \
        </dev/null >/dev/null 2>&1 || { echo "test: Wine did not start" >&2; exit 125; }
      ctest --output-on-failure -j "$(nproc)" "$@" || { echo "test: the failed Windows cases once more, one at a time";
      ctest --output-on-failure --rerun-failed; }; rc=$?; TMPDIR="$QM_WINE_TMPDIR" wineserver -k >/dev/null 2>&1; exit $rc' ctest "$@") \
    || status=1
fi
exit "$status"
