#!/usr/bin/env bash
# desktop_placement_test.sh TAVICTRL: the controller under a real window manager (openbox on
# Xvfb). A first start on a fresh profile shows the whole frame on the screen, title bar
# included; closing stores that frame's rectangle; a placement saved for a screen that is no
# longer attached comes back on the screen with its size.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
caption='タビボⅡ コントローラ Ver. [0-9.]*'
fail() {
  echo "desktop_placement_test: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavi-placement-XXXXXX")
app=''
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  desktop_stop
  rm -rf "$work"
}
trap cleanup EXIT
desktop_start
settings=$work/config/Orvane/Tavi2Ctrl.conf

# The frame of the main window once the window manager has framed it and it has stopped
# moving (the same frame in four readings half a second apart: on a busy machine the program
# may apply its placement again a moment after the window manager framed it); sets `frame`
# ("LEFT TOP WIDTH HEIGHT").
frame=''
window=''
same=0
settled() {
  window=$(desktop_window "$caption")
  [ -n "$window" ] || return 1
  local now
  now=$(desktop_frame "$window")
  [ -n "$now" ] || return 1
  if [ "$now" = "$frame" ]; then
    same=$((same + 1))
    [ "$same" -ge 3 ] && return 0
  else
    frame=$now
    same=0
  fi
  sleep 0.5
  return 1
}

start() {
  frame=''
  same=0
  # No recorder answers at that address; nothing connects at start anyway.
  env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" TAVI_USBIP_SERVERS=127.0.0.1:9 \
    "$program" >>"$work/app.log" 2>&1 &
  app=$!
  # The splash shows for three seconds first.
  desktop_wait 60 settled || { cat "$work/app.log" >&2; fail "no framed main window"; }
}

close() {
  wmctrl -i -c "$window"
  desktop_wait 60 eval '! kill -0 "$app" 2>/dev/null' || fail "the window did not close"
  wait "$app" || fail "the program ended with status $?"
  app=''
}

stored() {
  local key=$1
  sed -n "/^\[MainFrame\]/,/^\[/s/^rcNormalPosition\.$key=//p" "$settings"
}

# A fresh profile: the default frame of 800 x 550, wholly on the screen.
start
read -r left top width height <<<"$frame"
echo "first start: frame $frame"
[ "$top" -ge 0 ] && [ "$left" -ge 0 ] || fail "the frame starts off the screen: $frame"
[ $((left + width)) -le 1280 ] && [ $((top + height)) -le 1024 ] ||
  fail "the frame ends off the screen: $frame"
[ "$width" -eq 800 ] && [ "$height" -eq 550 ] || fail "the frame is not 800 x 550: $frame"
close
[ "$(stored left)" = "$left" ] && [ "$(stored top)" = "$top" ] &&
  [ "$(stored right)" = "$((left + width))" ] && [ "$(stored bottom)" = "$((top + height))" ] ||
  fail "the stored rectangle is not the frame's: $(grep rcNormal "$settings" | tr '\n' ' ')"

# The same placement comes back as it was stored: the frame does not grow by its title bar.
start
echo "second start: frame $frame"
[ "$frame" = "$left $top $width $height" ] || fail "the frame moved or grew: $frame"
close

# A placement saved on a screen further right and above, no longer attached.
sed -i -e 's/^rcNormalPosition\.left=.*/rcNormalPosition.left=2200/' \
  -e 's/^rcNormalPosition\.top=.*/rcNormalPosition.top=-300/' \
  -e 's/^rcNormalPosition\.right=.*/rcNormalPosition.right=3100/' \
  -e 's/^rcNormalPosition\.bottom=.*/rcNormalPosition.bottom=320/' "$settings"
start
echo "placement of a detached screen: frame $frame"
[ "$frame" = "380 0 900 620" ] || fail "not pulled onto the screen's corner: $frame"
close
echo "desktop_placement_test: passed"
