#!/usr/bin/env bash
# make_streams.sh OUTDIR [FIELD_REWRITER]: makes the decoder's test streams with
# scripts/make-test-clip. For each kind it writes NAME.ts, the first 1 MiB of a transport stream
# like the recorder's (for "middle", 1 MiB cut from the middle of a longer one), and NAME.ref,
# ffmpeg's decode of the first eight displayed pictures of that same piece, sampled as a
# thumbnail samples them (luma[2y][2x], chroma[y][x]) and stored as planar 4:4:4 at half size.
set -euo pipefail
out=$1
rewriter=${2:-}
clip=$(cd "$(dirname "$0")/../.." && pwd)/scripts/make-test-clip
mkdir -p "$out"
cd "$out"
PIECE=1048576

reference() {  # NAME
  ffmpeg -nostdin -v fatal -y -threads 1 -i "$1.ts" -map 0:v:0 -fps_mode passthrough \
    -vf "select=lt(n\,8),scale=iw:ih:flags=neighbor,format=yuv444p,pad=iw+2:ih+2:1:1,scale=iw/2:ih/2:flags=neighbor,crop=iw-1:ih-1:0:0" \
    -frames:v 8 -f rawvideo -pix_fmt yuv444p "$1.ref"
}

piece() {  # NAME [OFFSET-IN-PACKETS]
  local skip=${2:-0}
  dd if="$1.full.ts" of="$1.ts" iflag=skip_bytes,count_bytes skip=$((188 * skip)) count=$PIECE \
    status=none
  rm -f "$1.full.ts"
  reference "$1"
}

kind() {  # NAME CLIP-OPTIONS...: two seconds of the kind, cut to its piece
  local name=$1
  shift
  "$clip" --seconds 2 "$@" "$name.full.ts"
  piece "$name"
}

kind progressive --progressive
kind interlaced
kind mpeg1 --mpeg1
kind yuv422 --pix-fmt yuv422p
kind altscan --alternate-scan
kind intravlc --progressive --intra-vlc
kind nonlinear --nonlinear-quant
kind closedgop --progressive --closed-gop
kind nob --progressive --b-frames 0
kind dcprecision --progressive --dc-precision 10
"$clip" --seconds 5 middle.full.ts
piece middle 7001

# A bare elementary stream (one GOP) for tests that build their own transport streams.
"$clip" --seconds 0.5 --progressive --no-audio --format es es.m2v

# Field pictures: ffmpeg codes frame pictures only. The fields of the interlaced source are
# coded as a stream of half-height progressive pictures, which the rewriter turns into a stream
# of field pictures (each picture becomes one field, predicted from the field coded before it).
if [ -n "$rewriter" ]; then
  "$clip" --seconds 2 --separate-fields --progressive --gop 30 --b-frames 0 --no-scene-cut \
    --no-audio --format es fields.m2v
  "$rewriter" fields.m2v fields.es
  "$clip" --video-es fields.es --no-audio fields.full.ts
  rm -f fields.m2v fields.es
  piece fields
fi

# Fuzzer seeds: complete tiny streams and the beginnings of the big ones.
mkdir -p seeds
small=(--size 64x48 --seconds 0.4 --noise 0 --gop 6 --video-rate 300k --no-audio)
"$clip" "${small[@]}" seeds/small-mpeg2.ts
"$clip" "${small[@]}" --mpeg1 seeds/small-mpeg1.ts
"$clip" "${small[@]}" --progressive --b-frames 0 --pix-fmt yuv422p --intra-vlc --alternate-scan \
  --nonlinear-quant seeds/small-422.ts
for name in progressive interlaced middle; do
  dd if=$name.ts of=seeds/$name-start.ts bs=188 count=120 status=none
done
