# A desktop for the tests that need a real X server with a window manager: sourced by them.
#
# desktop_start: starts Xvfb (one 1280x1024 screen, on a display number of its own) and openbox
# on it, waits until the window manager runs and exports DISPLAY. Without the programs the test
# is skipped (exit 77) with a message naming them, except under CI, where scripts/test installs
# them and their absence is a failure. desktop_stop (in the test's EXIT trap) ends both.
#
# desktop_window NAME: the id of the first window whose title is NAME, or nothing.
# desktop_frame ID: "LEFT TOP WIDTH HEIGHT" of the window's frame on the screen (the inner area
# widened by the frame extents the window manager set), or nothing while it has none.
# desktop_wait SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; 1 after SECONDS.

desktop_start() {
  local missing=() p
  for p in Xvfb openbox xdotool xprop xwininfo wmctrl; do
    command -v "$p" >/dev/null || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ -n "${CI:-}" ]; then
      echo "missing programs for the desktop tests: ${missing[*]} (scripts/packages.sh installs them)" >&2
      exit 1
    fi
    echo "skipped: no ${missing[*]} here (scripts/test installs them from scripts/packages.sh)"
    exit 77
  fi
  desktop_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavi-desktop-XXXXXX")
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$desktop_dir/display" >"$desktop_dir/xvfb.log" 2>&1 &
  desktop_xvfb=$!
  desktop_wait 30 test -s "$desktop_dir/display" || {
    cat "$desktop_dir/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    exit 1
  }
  export DISPLAY=:$(cat "$desktop_dir/display")
  # openbox without a session manager, with its default configuration.
  HOME=$desktop_dir openbox --sm-disable >"$desktop_dir/openbox.log" 2>&1 &
  desktop_wm=$!
  desktop_wait 30 desktop_wm_runs || {
    cat "$desktop_dir/openbox.log" >&2
    echo "openbox did not start" >&2
    exit 1
  }
}

desktop_wm_runs() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

desktop_stop() {
  [ -z "${desktop_wm:-}" ] || kill "$desktop_wm" 2>/dev/null || true
  [ -z "${desktop_xvfb:-}" ] || kill "$desktop_xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -z "${desktop_dir:-}" ] || rm -rf "$desktop_dir"
}

desktop_wait() {
  local seconds=$1 _
  shift
  for _ in $(seq $((seconds * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

desktop_window() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

desktop_frame() {
  local info extents x y w h l r t b
  info=$(xwininfo -id "$1" 2>/dev/null) || return 0
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$extents" ] || return 0
  IFS=, read -r l r t b <<<"$extents"
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
