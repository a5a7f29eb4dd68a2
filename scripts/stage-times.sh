# Sourced: times a script's stages and prints them when it ends, however it ends (a failed or
# stopped stage is listed with its status), so that the stage that grows is seen where it grows.
#   stage_begin NAME ... stage_end [STATUS]     one stage; STATUS defaults to 0
#   trap 'stages_finish $?' EXIT                 closes an open stage and prints the list
# A script called by one that times its stages adds its own to the caller's list
# (KORVINEL_STAGE_LOG) and leaves the printing to the caller.
if [ -z "${KORVINEL_STAGE_LOG:-}" ]; then
  KORVINEL_STAGE_LOG=$(mktemp)
  export KORVINEL_STAGE_LOG
  stages_owner=1
else
  stages_owner=0
fi
stage_name=
stage_start=0

stage_begin() {
  stage_end
  stage_name=$1
  stage_start=$(date +%s)
}

stage_end() {
  [ -n "$stage_name" ] || return 0
  printf '%s\t%s\t%s\t%s\n' "$stage_start" "$(($(date +%s) - stage_start))" "${1:-0}" \
    "$stage_name" >>"$KORVINEL_STAGE_LOG"
  stage_name=
}

stages_finish() {
  local status=$1 start seconds result name
  # A stage still open is the one the script ended in.
  stage_end "$status"
  [ "$stages_owner" = 1 ] || return 0
  echo "Stage times (start, duration, result):"
  # Stages that ran side by side are listed by their start.
  sort -n -k1,1 "$KORVINEL_STAGE_LOG" | while IFS=$'\t' read -r start seconds result name; do
    [ "$result" = 0 ] && result=ok || result="failed ($result)"
    printf '  %s  %3d:%02d  %-40s %s\n' "$(date -d "@$start" +%H:%M:%S)" \
      $((seconds / 60)) $((seconds % 60)) "$name" "$result"
  done
  rm -f "$KORVINEL_STAGE_LOG"
}
