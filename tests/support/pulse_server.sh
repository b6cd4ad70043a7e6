#!/usr/bin/env bash
# Starts and stops a private PulseAudio server for tests that capture audio.
#
#   pulse_server.sh start RUNTIME_DIR SINK_NAME [SINK_ARGUMENT...]
#       Starts `pulseaudio` with one null sink named SINK_NAME (extra module-null-sink
#       arguments such as rate=32000 channels=3 may follow) and the native protocol, using
#       RUNTIME_DIR (created if missing) as its XDG_RUNTIME_DIR, so that it never meets the
#       user's own server. Returns once the server answers; the sink's monitor is then the
#       default source. The server's pid is written to RUNTIME_DIR/pulseaudio.pid and its
#       log to RUNTIME_DIR/pulseaudio.log.
#   pulse_server.sh stop RUNTIME_DIR
#       Stops the server started with that RUNTIME_DIR, by its pid, and waits for it to end.
#
# Clients reach the server by running with the same XDG_RUNTIME_DIR, for example
#   XDG_RUNTIME_DIR=$dir paplay --device=SINK_NAME sound.wav
#   XDG_RUNTIME_DIR=$dir build/larkspire-dictation --locale en-US
set -euo pipefail
# shellcheck source=end_process.sh
source "$(dirname "$0")/end_process.sh"

usage() {
  echo "usage: $0 start RUNTIME_DIR SINK_NAME [SINK_ARGUMENT...] | stop RUNTIME_DIR" >&2
  exit 2
}

start() {
  local dir=$1 sink=$2
  shift 2
  mkdir -p "$dir"
  chmod 700 "$dir"
  dir=$(cd "$dir" && pwd)
  local sinkModule="module-null-sink sink_name=$sink"
  (($#)) && sinkModule+=" $*"
  # No configuration files, no idle exit; the private runtime folder holds the socket.
  XDG_RUNTIME_DIR="$dir" HOME="$dir" PULSE_SERVER= \
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no \
    --load="$sinkModule" --load=module-native-protocol-unix \
    >"$dir/pulseaudio.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pulseaudio.pid"
  for _ in $(seq 100); do
    if XDG_RUNTIME_DIR="$dir" HOME="$dir" pactl info >/dev/null 2>&1; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "pulseaudio ended at start:" >&2
      cat "$dir/pulseaudio.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "pulseaudio did not answer within 10 s" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}

stop() {
  local dir=$1
  [ -f "$dir/pulseaudio.pid" ] || return 0
  local pid
  pid=$(cat "$dir/pulseaudio.pid")
  rm -f "$dir/pulseaudio.pid"
  end_process "$pid"
}

case "${1:-}" in
  start) (($# >= 3)) || usage; shift; start "$@" ;;
  stop) (($# == 2)) || usage; stop "$2" ;;
  *) usage ;;
esac
