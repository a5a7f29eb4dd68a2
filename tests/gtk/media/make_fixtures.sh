#!/usr/bin/env bash
# Makes the playback test's media files: a few seconds of a moving test picture with a tone, kept
# small so they can live in the repository (the test itself needs no encoder). Run it again only
# to change them; it needs Debian's ffmpeg (libx264, libvpx, libopus and ffmpeg's own AAC).
#   h264_aac.mp4        H.264 (High profile, as servers usually send it) and AAC-LC in MP4, index at the front
#   vp9_opus.webm       VP9 and Opus in WebM, a cluster every second: played as a file and
#                       through MediaSource
#   mse_video.mp4       H.264 alone, fragmented at every one-second keyframe, for MediaSource
#   mse_audio.mp4       AAC-LC alone, fragmented the same way
#   plain.mp4           320x180 H.264 at 25 frames a second, no sound, six seconds: dark grey
#                       with a white square moving along the top, so that subtitles drawn
#                       over its lower half are the only colour there
#   frames.mp4          640x360 H.264 at 25 frames a second, no sound, six seconds, carrying
#                       each frame's number in its top-left corner as the playback benchmark's
#                       clips do (frame_watch reads it): 10 blocks of 16 pixels, bit 0 first,
#                       each followed by its complement (white is 1)
set -euo pipefail
cd "$(dirname "$0")"
seconds=4
picture=(-f lavfi -i "testsrc2=size=320x180:rate=25:duration=$seconds")
tone=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds")
common=(-hide_banner -loglevel error -y)
plain=(-map_metadata -1 -fflags +bitexact)
h264=(-c:v libx264 -profile:v high -level 3.0 -pix_fmt yuv420p -b:v 100k -g 25
      -keyint_min 25 -sc_threshold 0 -flags +bitexact)
aac=(-c:a aac -b:a 48k -ac 2)
vp9_opus=(-c:v libvpx-vp9 -b:v 100k -g 25 -deadline good -cpu-used 4 -row-mt 1
          -c:a libopus -b:a 48k -cluster_time_limit 1000)
fragments=(-movflags +frag_keyframe+empty_moov+default_base_moof+skip_trailer -frag_duration 1000000)

ffmpeg "${common[@]}" "${picture[@]}" "${tone[@]}" "${h264[@]}" "${aac[@]}" "${plain[@]}" \
  -movflags +faststart h264_aac.mp4
ffmpeg "${common[@]}" "${picture[@]}" "${tone[@]}" "${vp9_opus[@]}" "${plain[@]}" vp9_opus.webm
ffmpeg "${common[@]}" "${picture[@]}" "${h264[@]}" -an "${plain[@]}" "${fragments[@]}" mse_video.mp4
ffmpeg "${common[@]}" "${tone[@]}" "${aac[@]}" -vn "${plain[@]}" "${fragments[@]}" mse_audio.mp4
bits=10 block=16
code="255*abs(mod(floor(N/pow(2,floor(floor(X/$block)/2))),2)-mod(floor(X/$block),2))"
ffmpeg "${common[@]}" -f lavfi -i "testsrc2=size=640x360:rate=25:duration=6[pic];\
color=black:size=$((2 * bits * block))x$block:rate=25:duration=6,format=gray,geq=lum='$code',\
format=yuv420p[code];[pic][code]overlay=0:0:shortest=1[out0]" "${h264[@]}" -b:v 150k \
  "${plain[@]}" -movflags +faststart frames.mp4
ffmpeg "${common[@]}" -f lavfi -i "color=c=0x202020:size=320x180:rate=25:duration=6,\
drawbox=x='mod(t*100,300)':y=10:w=20:h=20:color=white:t=fill" "${h264[@]}" "${plain[@]}" \
  -movflags +faststart plain.mp4
ls -l h264_aac.mp4 vp9_opus.webm mse_video.mp4 mse_audio.mp4 frames.mp4 plain.mp4
