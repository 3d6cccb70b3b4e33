#!/usr/bin/env bash
# install_test.sh BUILD PREFIX BINDIR LIBDIR DATADIR MANDIR UDEVDIR GUI DESKTOP_FILE_VALIDATE
# Installs BUILD into a temporary DESTDIR, checks that every file is in its place and that the
# installed programs run with the installed libraries.
set -euo pipefail
build=$1 prefix=$2 bindir=$3 libdir=$4 datadir=$5 mandir=$6 udevdir=$7 gui=$8 validate=$9

destdir=$(mktemp -d /tmp/tavi_install_XXXXXX)
trap 'rm -rf "$destdir"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR=$destdir cmake --install "$build" >/dev/null
root=$destdir$prefix

programs=(tavictl tavi-media tavi-recorder)
[ "$gui" = 1 ] && programs+=(tavictrl)
for p in "${programs[@]}"; do
  [ -x "$root/$bindir/$p" ] || fail "$bindir/$p is missing"
done
for lib in liblyxusbd.so libtavi_usbdriver.so; do
  [ -f "$root/$libdir/$lib" ] || fail "$libdir/$lib is missing"
done
[ -f "$destdir$prefix/include/lyxusbd.h" ] || fail "include/lyxusbd.h is missing"
[ -f "$root/$udevdir/60-tavictrl.rules" ] || fail "the udev rule is missing"
for page in tavictl tavi-media tavi-recorder; do
  grep -q '^\.TH' "$root/$mandir/man1/$page.1" || fail "the manual page of $page is missing"
done
grep -q 'receive' "$root/$mandir/man1/tavictl.1" || fail "tavictl.1 lacks the commands"
if [ "$gui" = 1 ]; then
  desktop=$root/$datadir/applications/tavictrl.desktop
  [ -f "$desktop" ] || fail "the desktop entry is missing"
  "$validate" "$desktop" || fail "desktop-file-validate refuses $desktop"
  [ -f "$root/$datadir/icons/hicolor/scalable/apps/tavictrl.svg" ] || fail "the icon is missing"
  grep -q '^\.TH' "$root/$mandir/man1/tavictrl.1" || fail "tavictrl.1 is missing"
fi

# The installed programs run, with the installed libraries rather than the build tree's.
resolved=$(env -u LD_LIBRARY_PATH ldd "$root/$bindir/tavictl" | grep liblyxusbd || true)
case $resolved in
  *"$destdir"*) ;;
  *) fail "the installed tavictl finds liblyxusbd elsewhere: $resolved" ;;
esac
help=$(env -u LD_LIBRARY_PATH "$root/$bindir/tavictl" --help) || fail "tavictl --help failed"
grep -q 'reservations' <<<"$help" || fail "tavictl --help lacks its commands"
env -u LD_LIBRARY_PATH "$root/$bindir/tavi-media" --help >/dev/null 2>&1 ||
  fail "tavi-media --help failed"
env -u LD_LIBRARY_PATH "$root/$bindir/tavictl" --server 127.0.0.1:1 list 2>/dev/null &&
  fail "tavictl list succeeded without a recorder"
echo "install_test: all files in place under $prefix, installed programs run"
