#!/usr/bin/env bash
# Runs a command inside a private virtual display with a window manager, for everything that needs
# a real window (editors, menus, focus, clipboard). A JUCE window under a bare X server can die with
# BadAtom, and twm's defaults wait for a click to place each window, hence the rc file below.
#
#   scripts/with-display.sh CMD [ARG...]     exit status is CMD's
#
# Inside, DISPLAY is set and QM_WITH_DISPLAY=1. The screen is 1920x1200x24. twm's focus follows the
# pointer; F12 pressed over a window pins the focus to it, as a click does on a click-to-focus
# desktop, so the pointer can move onto that window's pop-up menus. Everything the script
# starts is stopped by its pid when CMD ends. Set QM_DISPLAY_LOG=FILE to keep the server's and the
# window manager's output (default: discarded).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ "${1:-}" == --inside ]]; then
  shift
  marker="$1"; rc="$2"; shift 2
  : > "$marker"
  LC_ALL=C twm -f "$rc" >>"${QM_DISPLAY_LOG:-/dev/null}" 2>&1 &
  wm=$!
  stop_wm() { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }
  trap stop_wm EXIT
  # twm marks the root window once it manages the screen; wait for that, bounded.
  for _ in $(seq 1 200); do
    if xprop -root _MIT_PRIORITY_COLORS 2>/dev/null | grep -q '='; then break; fi
    kill -0 "$wm" 2>/dev/null || { echo "with-display: twm did not start" >&2; exit 125; }
    sleep 0.05
  done
  export QM_WITH_DISPLAY=1
  status=0
  "$@" || status=$?
  exit "$status"
fi

[[ $# -gt 0 ]] || { echo "usage: scripts/with-display.sh CMD [ARG...]" >&2; exit 2; }
# A Windows program of the cross build runs through that build's Wine runner (QM_WINE_RUN), in
# the display the Windows suite already runs in: every Wine program of a prefix shares one
# wineserver, whose programs fail to find a display once some run on another X server. Any other
# command of that suite (a script that starts Windows programs) runs in that display too.
if [[ -n "${QM_WINE_RUN:-}" && "${QM_WITH_DISPLAY:-}" == 1 && -n "${DISPLAY:-}" ]]; then
  [[ "$1" == *.exe ]] && exec "$QM_WINE_RUN" "$@"
  exec "$@"
fi
if [[ "$1" == *.exe && -n "${QM_WINE_RUN:-}" ]]; then
  set -- "$QM_WINE_RUN" "$@"
fi
for tool in xvfb-run twm xprop; do
  command -v "$tool" >/dev/null || { echo "with-display: $tool is missing (run scripts/setup.sh)" >&2; exit 125; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/qm-display.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cat > "$work/twmrc" <<'RC'
RandomPlacement
UsePPosition "on"
NoGrabServer
"F12" = : window|frame|title : f.focus
RC

# Several runs may start at once (ctest -j): xvfb-run -a can lose the race for a display number,
# in which case the command never started and the attempt is repeated on another number.
status=0
for attempt in 1 2 3 4 5; do
  rm -f "$work/started"
  status=0
  xvfb-run -a -n "$((100 + RANDOM % 800))" -s "-screen 0 1920x1200x24 -nolisten tcp" \
    -e "${QM_DISPLAY_LOG:-/dev/null}" \
    "$ROOT/scripts/with-display.sh" --inside "$work/started" "$work/twmrc" "$@" || status=$?
  [[ -f "$work/started" ]] && exit "$status"
  sleep 0.$((RANDOM % 5 + 1))
done
echo "with-display: could not start a virtual display" >&2
exit "$status"
