# Sourced by the sound-server scripts. end_process TARGET: sends SIGTERM to TARGET (a pid, or
# -PGID for a whole process group), waits up to 5 s for it to end, then sends SIGKILL.
end_process() {
  local target=$1
  kill -TERM -- "$target" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 -- "$target" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "$target" 2>/dev/null || true
}
