#!/usr/bin/env bash
# Streams for the window tests, made in the build tree: a short recording with pictures and one
# without any video (its thumbnail cannot be decoded).
set -euo pipefail
out=$1
mkdir -p "$out"
VSRC='testsrc2=size=720x480:rate=30000/1001'
ASRC='sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo'
TSOPT=(-f mpegts -mpegts_service_id 1 -mpegts_pmt_start_pid 0x20 -streamid 0:0x21 -streamid 1:0x31 -pcr_period 30)
ffmpeg -v error -y -f lavfi -i "$VSRC" -f lavfi -i "$ASRC" -t 1 -map 0:v -map 1:a \
  -c:v mpeg2video -threads 1 -pix_fmt yuv420p -b:v 4M -maxrate 6M -bufsize 1835k -g 15 -bf 2 -aspect 4:3 \
  -c:a mp2 -b:a 128k -ar 48000 "${TSOPT[@]}" "$out/clip.ts.part"
mv "$out/clip.ts.part" "$out/clip.ts"
ffmpeg -v error -y -f lavfi -i "$ASRC" -t 1 -map 0:a -c:a mp2 -b:a 128k -ar 48000 \
  -f mpegts -mpegts_service_id 1 -mpegts_pmt_start_pid 0x20 -streamid 0:0x31 -pcr_period 30 "$out/novideo.ts.part"
mv "$out/novideo.ts.part" "$out/novideo.ts"
