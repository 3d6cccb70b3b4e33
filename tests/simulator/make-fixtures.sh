#!/usr/bin/env bash
# Makes the short streams the recorder's tests use: a 3-second clip like the recorder's own
# recordings (MPEG-2 video with B pictures, GOP 15, MPEG-1 Layer II audio, PIDs 0x21 and 0x31)
# and the same clip with its 256-byte recording header.
set -euo pipefail
out=$1
recorder=$2
mkdir -p "$out"
VSRC='testsrc2=size=720x480:rate=30000/1001,noise=alls=10:allf=t+u'
ASRC='sine=frequency=440:sample_rate=48000:beep_factor=4,aformat=channel_layouts=stereo'
ffmpeg -v error -y -f lavfi -i "$VSRC" -f lavfi -i "$ASRC" -t 3 -map 0:v -map 1:a \
  -c:v mpeg2video -threads 1 -pix_fmt yuv420p -b:v 6M -maxrate 9M -bufsize 1835k -g 15 -bf 2 \
  -aspect 4:3 -flags +ilme+ildct -top 1 -c:a mp2 -b:a 192k -ar 48000 \
  -f mpegts -mpegts_service_id 1 -mpegts_pmt_start_pid 0x20 -streamid 0:0x21 -streamid 1:0x31 \
  -pcr_period 30 "$out/clip.ts.tmp"
mv "$out/clip.ts.tmp" "$out/clip.ts"
"$recorder" wrap "$out/clip.ts" "$out/clip.m2t" --date "2026-01-15 20:00"
