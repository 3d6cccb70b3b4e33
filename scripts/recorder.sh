# The virtual recorder for the scripts: sourced by scripts/demo, scripts/screenshots and
# bench/app/connect-bench.

# tavi_start_recorder PROGRAM PORT ARGUMENTS...: starts tavi-recorder listening on 127.0.0.1:PORT
# in the background and waits until it takes connections; tavi_stop_recorder (in the caller's
# EXIT trap) stops it again.
tavi_start_recorder() {
  local program=$1 port=$2 _
  shift 2
  "$program" --listen "127.0.0.1:$port" "$@" &
  tavi_recorder_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$tavi_recorder_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "tavi-recorder did not start listening on port $port" >&2
  return 1
}

tavi_stop_recorder() {
  if [ -n "${tavi_recorder_pid:-}" ]; then kill "$tavi_recorder_pid" 2>/dev/null || true; fi
}
