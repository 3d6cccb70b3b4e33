#!/usr/bin/env bash
# make_streams.sh OUTDIR [FIELD_REWRITER]: makes the decoder's test streams with ffmpeg. For each
# kind it writes NAME.ts, the first 1 MiB of a transport stream like the recorder's (for
# "middle", 1 MiB cut from the middle of a longer one), and NAME.ref, ffmpeg's decode of the
# first eight displayed pictures of that same piece, sampled as a thumbnail samples them
# (luma[2y][2x], chroma[y][x]) and stored as planar 4:4:4 at half size.
set -euo pipefail
out=$1
rewriter=${2:-}
mkdir -p "$out"
cd "$out"

VSRC='testsrc2=size=720x480:rate=30000/1001,noise=alls=10:allf=t+u'
ASRC='sine=frequency=440:sample_rate=48000:beep_factor=4,aformat=channel_layouts=stereo'
RATE='-b:v 6M -maxrate 9M -bufsize 1835k -g 15 -bf 2 -aspect 4:3'
V2="-c:v mpeg2video -threads 1 -pix_fmt yuv420p $RATE"
IL='-flags +ilme+ildct -top 1'
AUD='-c:a mp2 -b:a 192k -ar 48000'
TSOPT='-f mpegts -mpegts_service_id 1 -mpegts_pmt_start_pid 0x20 -streamid 0:0x21 -streamid 1:0x31 -pcr_period 30'
PIECE=1048576

encode() {  # NAME SECONDS VIDEO-OPTIONS...
  local name=$1 seconds=$2
  shift 2
  ffmpeg -v error -y -f lavfi -i "$VSRC" -f lavfi -i "$ASRC" -t "$seconds" -map 0:v -map 1:a \
    "$@" $AUD $TSOPT "$name.full.ts"
}

reference() {  # NAME
  ffmpeg -v fatal -y -threads 1 -i "$1.ts" -map 0:v:0 -fps_mode passthrough \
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

encode progressive 2 $V2 && piece progressive
encode interlaced 2 $V2 $IL && piece interlaced
encode mpeg1 2 -c:v mpeg1video -threads 1 -pix_fmt yuv420p $RATE && piece mpeg1
encode yuv422 2 -c:v mpeg2video -threads 1 -pix_fmt yuv422p $RATE $IL && piece yuv422
encode altscan 2 $V2 $IL -alternate_scan 1 && piece altscan
encode intravlc 2 $V2 -intra_vlc 1 && piece intravlc
encode nonlinear 2 $V2 $IL -non_linear_quant 1 -qmax 28 && piece nonlinear
encode closedgop 2 $V2 -flags +cgop -sc_threshold 1000000000 && piece closedgop
encode nob 2 $V2 -bf 0 && piece nob
encode dcprecision 2 $V2 -dc 10 && piece dcprecision
encode middle 5 $V2 $IL && piece middle 7001

# A bare elementary stream (one GOP) for tests that build their own transport streams.
ffmpeg -v error -y -f lavfi -i "$VSRC" -t 0.5 -c:v mpeg2video -threads 1 -pix_fmt yuv420p \
  -b:v 6M -g 15 -bf 2 -f mpeg2video es.m2v

# Field pictures: ffmpeg codes frame pictures only. The fields of the interlaced source are
# coded as a stream of half-height progressive pictures, which the rewriter turns into a stream
# of field pictures (each picture becomes one field, predicted from the field coded before it).
if [ -n "$rewriter" ]; then
  ffmpeg -v error -y -f lavfi -i "$VSRC" -t 2 \
    -vf "setfield=tff,separatefields" -c:v mpeg2video -threads 1 -pix_fmt yuv420p \
    -b:v 6M -maxrate 9M -bufsize 1835k -g 30 -bf 0 -sc_threshold 1000000000 -f mpeg2video fields.m2v
  "$rewriter" fields.m2v fields.es
  ffmpeg -v error -y -fflags +genpts -f mpegvideo -i fields.es -c:v copy $TSOPT fields.full.ts
  rm -f fields.m2v fields.es
  piece fields
fi

# Fuzzer seeds: complete tiny streams and the beginnings of the big ones.
mkdir -p seeds
SMALL='testsrc2=size=64x48:rate=30000/1001'
ffmpeg -v error -y -f lavfi -i "$SMALL" -t 0.4 -c:v mpeg2video -threads 1 -g 6 -bf 2 \
  -flags +ilme+ildct -b:v 300k $TSOPT seeds/small-mpeg2.ts
ffmpeg -v error -y -f lavfi -i "$SMALL" -t 0.4 -c:v mpeg1video -threads 1 -g 6 -bf 2 \
  -b:v 300k $TSOPT seeds/small-mpeg1.ts
ffmpeg -v error -y -f lavfi -i "$SMALL" -t 0.4 -c:v mpeg2video -threads 1 -g 6 -bf 0 \
  -pix_fmt yuv422p -intra_vlc 1 -alternate_scan 1 -non_linear_quant 1 -qmax 28 -b:v 300k $TSOPT \
  seeds/small-422.ts
for name in progressive interlaced middle; do
  dd if=$name.ts of=seeds/$name-start.ts bs=188 count=120 status=none
done
