# Sourced by scripts/test: runs named stages, times each, and prints a table of the times at the end
# (also when a stage fails), so every CI log shows where its minutes went.
#   stage NAME CMD...       runs CMD in the foreground
#   stage_bg NAME CMD...    starts CMD in the background (its output goes to a log, printed whole
#                           when it is awaited, so two stages never interleave their lines)
#   stage_wait NAME         waits for a background stage; fails the run if it failed
VESK_STAGE_START=$SECONDS
VESK_STAGE_TIMES=()
VESK_STAGE_LOGS=$(mktemp -d)
declare -A VESK_STAGE_PID VESK_STAGE_T0

stage_record() {  # NAME SECONDS [STATUS]
  VESK_STAGE_TIMES+=("$(printf '%-52s %3d:%02d  %s' "$1" $(($2 / 60)) $(($2 % 60)) "${3:-}")")
}

stage() {
  local name=$1 t0=$SECONDS rc=0
  shift
  echo "== $name"
  # Not in an || list: errexit must stay in force inside a stage made of several commands.
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  stage_record "$name" $((SECONDS - t0)) "$([ $rc -eq 0 ] || echo "FAILED ($rc)")"
  echo "-- $name: $((SECONDS - t0)) s"
  return $rc
}

stage_bg() {
  local name=$1
  shift
  echo "== $name (started in the background)"
  VESK_STAGE_T0[$name]=$SECONDS
  (set -e; "$@") >"$VESK_STAGE_LOGS/${name//[^A-Za-z0-9]/_}.log" 2>&1 &
  VESK_STAGE_PID[$name]=$!
}

stage_wait() {
  local name=$1 rc
  set +e
  wait "${VESK_STAGE_PID[$name]}"
  rc=$?
  set -e
  echo "== $name (output of the background stage)"
  cat "$VESK_STAGE_LOGS/${name//[^A-Za-z0-9]/_}.log"
  local took=$((SECONDS - ${VESK_STAGE_T0[$name]}))
  stage_record "$name (side by side)" $took "$([ $rc -eq 0 ] || echo "FAILED ($rc)")"
  echo "-- $name: $took s"
  unset "VESK_STAGE_PID[$name]"
  return $rc
}

stage_summary() {
  local rc=$?
  for name in "${!VESK_STAGE_PID[@]}"; do kill "${VESK_STAGE_PID[$name]}" 2>/dev/null || true; done
  local total=$((SECONDS - VESK_STAGE_START))
  echo
  echo "== stage times (minutes:seconds)"
  printf '%s\n' "${VESK_STAGE_TIMES[@]}"
  printf '%-52s %3d:%02d\n' "total" $((total / 60)) $((total % 60))
  rm -rf "$VESK_STAGE_LOGS"
  return $rc
}
trap stage_summary EXIT
