#!/usr/bin/env bash
# Makes the playback benchmark's clips in FOLDER, each SECONDS long, unless already there:
#   make_playback_media.sh FOLDER SECONDS
# A moving test picture with a tone, encoded once as a ten-second piece and repeated by stream
# copy to the length asked for, so a ten-minute clip costs no more encoding than a short one:
#   h264_30.mp4    1080p30 H.264 High and AAC-LC, 6 Mb/s, index at the front
#   h264_60.mp4    1080p60 H.264 High and AAC-LC, 8 Mb/s
#   vp9_30.webm    1080p30 VP9 and Opus, 4 Mb/s
#   mse_30.mp4     the 1080p30 H.264/AAC clip fragmented at every one-second keyframe, which the
#                  page appends through MediaSource
# and clips-SECONDS.json: for each clip its frames (video packets, counted by ffprobe), duration,
# and the frames of a piece, after which the frame numbers in the picture repeat.
# Needs Debian's ffmpeg (libx264, libvpx, libopus).
set -euo pipefail
out=$1 seconds=$2
mkdir -p "$out"
cd "$out"
[ -f "clips-$seconds.json" ] && exit 0
piece=10
common=(-hide_banner -loglevel error -y)
tone=(-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$piece")
# The frame's number within the piece, for frame_watch: 10 blocks of 48 pixels in the top-left
# corner, bit 0 first, each followed by its complement (white is 1).
bits=10 block=48
code="255*abs(mod(floor(N/pow(2,floor(floor(X/$block)/2))),2)-mod(floor(X/$block),2))"
picture() {
  local code_strip="color=black:size=$((2 * bits * block))x$block:rate=$1:duration=$piece"
  echo "testsrc2=size=1920x1080:rate=$1:duration=$piece[pic];$code_strip,format=gray,\
geq=lum='$code',format=yuv420p[code];[pic][code]overlay=0:0:shortest=1[out0]"
}
# A keyframe every second, closed, so the pieces join cleanly and MediaSource can cut there.
h264() { echo "-c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -b:v $1 -maxrate $1 \
  -bufsize $1 -g $2 -keyint_min $2 -sc_threshold 0 -x264-params open-gop=0"; }
aac=(-c:a aac -b:a 128k -ac 2)

piece_of() {  # NAME FILE ARGS...: the ten-second piece
  local file=$1; shift
  [ -f "$file" ] || ffmpeg "${common[@]}" "$@" "$file"
}
piece_of piece_h264_30.mp4 -f lavfi -i "$(picture 30)" "${tone[@]}" $(h264 6M 30) "${aac[@]}" \
  -shortest
piece_of piece_h264_60.mp4 -f lavfi -i "$(picture 60)" "${tone[@]}" $(h264 8M 60) "${aac[@]}" \
  -shortest
piece_of piece_vp9_30.webm -f lavfi -i "$(picture 30)" "${tone[@]}" -c:v libvpx-vp9 -b:v 4M \
  -g 30 -keyint_min 30 -deadline realtime -cpu-used 8 -row-mt 1 -threads 2 -c:a libopus \
  -b:a 128k -shortest

loops=$(( (seconds + piece - 1) / piece - 1 ))
repeat() {  # PIECE FILE ARGS...
  local piece_file=$1 file=$2; shift 2
  ffmpeg "${common[@]}" -stream_loop "$loops" -i "$piece_file" -c copy -map 0 "$@" "$file"
}
repeat piece_h264_30.mp4 "h264_30-$seconds.mp4" -movflags +faststart
repeat piece_h264_60.mp4 "h264_60-$seconds.mp4" -movflags +faststart
repeat piece_vp9_30.webm "vp9_30-$seconds.webm"
repeat piece_h264_30.mp4 "mse_30-$seconds.mp4" \
  -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000

{
  echo "{"
  sep=""
  for clip in h264_30 h264_60 vp9_30 mse_30; do
    file=$(ls "$clip-$seconds".*)
    frames=$(ffprobe -v error -select_streams v:0 -count_packets \
      -show_entries stream=nb_read_packets -of csv=p=0 "$file")
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
    rate=${clip##*_}
    printf '%s  "%s": {"file": "%s", "frames": %s, "duration": %s, "period": %s}' "$sep" "$clip" \
      "$file" "$frames" "$duration" $((rate * piece))
    sep=$',\n'
  done
  printf '\n}\n'
} >"clips-$seconds.json.part"
mv "clips-$seconds.json.part" "clips-$seconds.json"
