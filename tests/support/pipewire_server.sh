#!/usr/bin/env bash
# Starts and stops a private PipeWire sound server with its PulseAudio protocol server, as
# current desktops run them, for tests that capture audio. Same use as pulse_server.sh:
#
#   pipewire_server.sh start RUNTIME_DIR SINK_NAME [SINK_ARGUMENT...]
#       Starts `pipewire`, `wireplumber` and `pipewire-pulse` in a D-Bus session of their own,
#       using RUNTIME_DIR (created if missing) as XDG_RUNTIME_DIR, adds one null sink named
#       SINK_NAME and makes its monitor the default source. Returns once that is so. The
#       session's process group is written to RUNTIME_DIR/pipewire.pgid and its log to
#       RUNTIME_DIR/pipewire.log.
#   pipewire_server.sh stop RUNTIME_DIR
#       Stops every process of that session and waits for them to end.
#
# Clients reach the server by running with the same XDG_RUNTIME_DIR.
set -euo pipefail
# shellcheck source=end_process.sh
source "$(dirname "$0")/end_process.sh"

usage() {
  echo "usage: $0 start RUNTIME_DIR SINK_NAME [SINK_ARGUMENT...] | stop RUNTIME_DIR" >&2
  exit 2
}

in_session() { env -u PULSE_SERVER XDG_RUNTIME_DIR="$dir" HOME="$dir" "$@"; }

start() {
  dir=$1
  local sink=$2
  shift 2
  mkdir -p "$dir"
  chmod 700 "$dir"
  dir=$(cd "$dir" && pwd)
  # A session of its own, so that stopping it reaches every server it started.
  env -u PULSE_SERVER XDG_RUNTIME_DIR="$dir" HOME="$dir" setsid \
    dbus-run-session -- bash -c 'pipewire & wireplumber & pipewire-pulse & wait' \
    >"$dir/pipewire.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pipewire.pgid"
  local answered=""
  for _ in $(seq 150); do
    if in_session pactl info >/dev/null 2>&1; then answered=yes; break; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the PipeWire session ended at start:" >&2
      cat "$dir/pipewire.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [ -z "$answered" ]; then
    echo "pipewire-pulse did not answer within 15 s" >&2
    stop "$dir"
    exit 1
  fi
  local sinkArguments="sink_name=$sink"
  (($#)) && sinkArguments+=" $*"
  # shellcheck disable=SC2086 # the sink's arguments are separate words
  in_session pactl load-module module-null-sink $sinkArguments >/dev/null
  # The session manager picks its defaults on its own schedule: set the source until it holds.
  for _ in $(seq 100); do
    in_session pactl set-default-source "$sink.monitor" 2>/dev/null || true
    if in_session pactl get-default-source 2>/dev/null | grep -qx "$sink.monitor"; then return 0; fi
    sleep 0.1
  done
  echo "the monitor of $sink did not become the default source" >&2
  stop "$dir"
  exit 1
}

stop() {
  local dir=$1
  [ -f "$dir/pipewire.pgid" ] || return 0
  local pgid
  pgid=$(cat "$dir/pipewire.pgid")
  rm -f "$dir/pipewire.pgid"
  end_process "-$pgid"
}

case "${1:-}" in
  start) (($# >= 3)) || usage; shift; start "$@" ;;
  stop) (($# == 2)) || usage; stop "$2" ;;
  *) usage ;;
esac
