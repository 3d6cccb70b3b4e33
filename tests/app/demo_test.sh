#!/usr/bin/env bash
# demo_test.sh SOURCE BUILD CLIP: scripts/demo with its default port 3240 taken by another
# listener, under a real window manager (openbox on Xvfb), on a small store of CLIP copies.
# The demo comes up connected to its recorder on another port, with no connection error;
# closing the window ends it and its recorder. With TAVI_DEMO_PORT naming the taken port it
# stops with one line saying why and starts no window.
set -euo pipefail
source_dir=$1 build=$2 clip=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
caption='タビボⅡ コントローラ Ver. [0-9.]*'
fail() {
  echo "demo_test: $*" >&2
  [ ! -f "${work:-}/demo.log" ] || sed 's/^/  demo: /' "$work/demo.log" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavi-demo-test-XXXXXX")
demo='' listener=''
cleanup() {
  # The demo runs in a process group of its own, with its controller and recorder.
  [ -z "$demo" ] || kill -- "-$demo" 2>/dev/null || true
  [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
  desktop_stop
  rm -rf "$work"
}
trap cleanup EXIT
desktop_start

# Port 3240 taken by a program that listens and never answers. Should another program hold it
# already, it is taken all the same.
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 3240, Listen => 5,
                                ReuseAddr => 1)
    or exit 3;
  $| = 1; print "listening\n"; sleep 600;' >"$work/listener.log" 2>&1 &
listener=$!
desktop_wait 10 eval 'grep -q listening "$work/listener.log" || ! kill -0 $listener 2>/dev/null' ||
  fail "the listener did not start"
# The listener may have lost the port to a program that listens there already: taken either way.
ss -Htln 'sport = :3240' | grep -q . || fail "nothing listens on port 3240"

# A finished demo store of two short recordings.
store=$work/store
for title in "01ch ニュース" "03ch ドラマ"; do
  "$build/simulator/tavi-recorder" import --store "$store" "$clip" --title "$title" >/dev/null
done
sed -n 's/^recipe="\(.*\)"$/\1/p' "$source_dir/scripts/make-demo-recordings" >"$store/.demo-complete"
[ -s "$store/.demo-complete" ] || fail "the demo recipe's name was not found"

run_demo() {
  env -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/config" TAVI_BUILD_DIR="$build" \
    TAVI_DEMO_STORE="$store" "$@" setsid "$source_dir/scripts/demo" >"$work/demo.log" 2>&1 &
  demo=$!
}

# The default port is taken: the demo's recorder listens on another one.
run_demo
desktop_wait 60 grep -q 'listens on 127.0.0.1:' "$work/demo.log" || fail "the recorder did not start"
port=$(sed -n 's/.*listens on 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$work/demo.log")
[ -n "$port" ] && [ "$port" != 3240 ] || fail "the recorder's port is $port"
ss -Htln "sport = :$port" | grep -q . || fail "nothing listens on the recorder's port $port"

# The controller connected to it: its window is up and it holds a connection to that port.
connected() {
  [ -n "$(desktop_window "$caption")" ] &&
    ss -Htnp state established "dport = :$port" | grep -q tavictrl
}
desktop_wait 90 connected || fail "the controller did not connect to port $port"
# A failed connection would close the link and show its message box; give it time to.
sleep 3
connected || fail "the connection to port $port did not last"
[ -z "$(desktop_window '接続ｴﾗｰ')" ] || fail "a connection error is shown"
grep -q 'demo:' "$work/demo.log" && fail "the demo complained"

# Closing the window ends the demo and its recorder.
wmctrl -i -c "$(desktop_window "$caption")"
desktop_wait 60 eval '! kill -0 $demo 2>/dev/null' || fail "the demo did not end with its window"
wait "$demo" || fail "the demo ended with status $?"
demo=''
! ss -Htln "sport = :$port" | grep -q . || fail "the recorder still listens on port $port"

# A port named in TAVI_DEMO_PORT that is taken: one line, no window.
run_demo TAVI_DEMO_PORT=3240
desktop_wait 60 eval '! kill -0 $demo 2>/dev/null' || fail "the demo did not stop"
status=0
wait "$demo" || status=$?
demo=''
[ "$status" -ne 0 ] || fail "the demo reported success on a taken port"
[ "$(wc -l <"$work/demo.log")" -eq 1 ] || fail "the demo said more than one line"
grep -q '^demo: the virtual recorder could not start on port 3240 (.*in use.*)' "$work/demo.log" ||
  fail "the line does not say why"
[ -z "$(desktop_window "$caption")" ] || fail "a window was started"
echo "demo_test: passed ($(cat "$work/demo.log"))"
