#!/usr/bin/env bash
# thumbnail_command_test.sh TAVI_MEDIA STREAMS WORKDIR: the thumbnail subcommand on an .m2t
# file, on a plain transport stream, on a file without video and with bad arguments.
set -u
bin=$1 streams=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

head -c 256 /dev/zero > "$work/rec.m2t"
cat "$streams/interlaced.ts" >> "$work/rec.m2t"
"$bin" thumbnail "$work/rec.m2t" "$work/rec.bmp" || fail ".m2t file"
[ "$(stat -c %s "$work/rec.bmp")" = 259254 ] || fail "bitmap size of a 360 x 240 picture"
[ "$(head -c 2 "$work/rec.bmp")" = BM ] || fail "BMP signature"

"$bin" thumbnail --no-header "$streams/interlaced.ts" "$work/plain.bmp" || fail "--no-header"
cmp -s "$work/rec.bmp" "$work/plain.bmp" || fail "same picture with and without the header"

# No video: exit status 1, a message, and no file.
head -c 1048576 /dev/zero | tr '\0' '\377' > "$work/none.ts"
printf 'G' | dd of="$work/none.ts" conv=notrunc status=none
if "$bin" thumbnail --no-header "$work/none.ts" "$work/none.bmp" 2> "$work/err.txt"; then
  fail "a file without video must fail"
fi
[ -s "$work/err.txt" ] || fail "message for a file without video"
[ ! -e "$work/none.bmp" ] || fail "no bitmap when no picture was decoded"
ls "$work" | grep -q 'none.bmp.' && fail "temporary file left behind"

"$bin" thumbnail "$work/rec.m2t" 2> /dev/null && fail "missing output argument"
"$bin" thumbnail "$work/missing.m2t" "$work/x.bmp" 2> /dev/null && fail "missing input file"
echo "thumbnail command: all checks passed"
