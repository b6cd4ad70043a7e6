# Sourced by the real-pinentry tests: runs a command in a detached tmux session, types the
# PIN 4321 once its prompt is on the terminal, and prints what the command wrote.
#   type_pin_in_tmux HEIGHT COMMAND  (COMMAND is run by tmux's shell, quoted as it needs)
type_pin_in_tmux() {
  height=$1 command=$2
  work=$(mktemp -d)
  socket="larkspire-pin-$$"
  trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
  tmux -L "$socket" -f /dev/null new-session -d -x 100 -y "$height" \
    "$command > '$work/out' 2>&1; tmux -L '$socket' wait-for -S answered; sleep 600"
  # Wait for the prompt to be on the terminal before typing.
  until tmux -L "$socket" capture-pane -p | grep -q 'PIN:' || [ -s "$work/out" ]; do sleep 0.1; done
  tmux -L "$socket" send-keys '4321' Enter
  tmux -L "$socket" wait-for answered
  cat "$work/out"
}
