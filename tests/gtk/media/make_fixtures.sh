#!/usr/bin/env bash
# Makes the playback test's media files: a few seconds of a moving test picture with a tone, kept
# small so they can live in the repository (the test itself needs no encoder). Run it again only
# to change them; it needs Debian's ffmpeg (libx264, libvpx, libopus and ffmpeg's own AAC).
#   h264_aac.mp4        H.264 (High profile, as servers usually send it) and AAC-LC in MP4, index at the front
#   vp9_opus.webm       VP9 and Opus in WebM, a cluster every second: played as a file and
#                       through MediaSource
#   mse_video.mp4       H.264 alone, fragmented at every one-second keyframe, for MediaSource
#   mse_audio.mp4       AAC-LC alone, fragmented the same way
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
ls -l h264_aac.mp4 vp9_opus.webm mse_video.mp4 mse_audio.mp4
