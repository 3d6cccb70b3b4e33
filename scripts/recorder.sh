# The virtual recorder for the scripts: sourced by scripts/demo, scripts/screenshots and
# bench/app/connect-bench.

# tavi_start_recorder PROGRAM PORT ARGUMENTS...: starts tavi-recorder listening on 127.0.0.1:PORT
# (0: a free port the system picks) in the background and waits until it says it listens; then
# tavi_recorder_port holds the port and tavi_recorder_pid the process. Another program already
# listening on the port does not count: the recorder's own word does. When the recorder ends
# instead, or does not listen within a minute, it returns 1 with its reason in
# tavi_recorder_failure. The recorder's messages go to the file tavi_recorder_log.
# tavi_stop_recorder (in the caller's EXIT trap) stops it and waits until its store is free.
tavi_start_recorder() {
  local program=$1 port=$2 line _
  shift 2
  tavi_recorder_port='' tavi_recorder_failure=''
  tavi_recorder_log=$(mktemp "${TMPDIR:-/tmp}/tavi-recorder-XXXXXX.log")
  "$program" --listen "127.0.0.1:$port" "$@" >"$tavi_recorder_log" 2>&1 &
  tavi_recorder_pid=$!
  for _ in $(seq 600); do
    line=$(grep -m1 ' listening on ' "$tavi_recorder_log" || true)
    if [ -n "$line" ]; then
      tavi_recorder_port=${line##*:}
      return 0
    fi
    if ! kill -0 "$tavi_recorder_pid" 2>/dev/null; then
      wait "$tavi_recorder_pid" 2>/dev/null || true
      tavi_recorder_pid=''
      tavi_recorder_failure=$(sed -n 's/^tavi-recorder: //p' "$tavi_recorder_log" | tail -n 1)
      [ -n "$tavi_recorder_failure" ] || tavi_recorder_failure="it ended at start"
      rm -f "$tavi_recorder_log"
      return 1
    fi
    sleep 0.1
  done
  tavi_recorder_failure="it did not listen on port $port within a minute"
  tavi_stop_recorder
  return 1
}

# Whether the last start failed because the port was taken.
tavi_recorder_port_taken() {
  case $tavi_recorder_failure in
    *"cannot listen"*) return 0 ;;
    *) return 1 ;;
  esac
}

tavi_stop_recorder() {
  if [ -n "${tavi_recorder_pid:-}" ]; then
    kill "$tavi_recorder_pid" 2>/dev/null || true
    wait "$tavi_recorder_pid" 2>/dev/null || true
    tavi_recorder_pid=''
  fi
  if [ -n "${tavi_recorder_log:-}" ]; then rm -f "$tavi_recorder_log"; fi
}
