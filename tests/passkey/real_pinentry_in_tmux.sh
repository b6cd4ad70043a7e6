#!/bin/sh
# Types a PIN into a real terminal pinentry (pinentry-tty) running in a detached tmux
# session and checks that the PIN comes back. Exits 77 (skipped) without tmux or the
# program.  $1: the ask_pin program.
set -eu
ask_pin=$1
command -v tmux >/dev/null 2>&1 || exit 77
pinentry=$(command -v pinentry-tty 2>/dev/null) || exit 77

work=$(mktemp -d)
socket="larkspire-pinentry-$$"
cleanup() { tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 20 \
  "LARKSPIRE_PINENTRY=$pinentry TERM=xterm '$ask_pin' > '$work/out' 2>&1; tmux -L '$socket' wait-for -S answered; sleep 600"
# Wait for the prompt to be on the terminal before typing.
until tmux -L "$socket" capture-pane -p | grep -q 'PIN:' || [ -s "$work/out" ]; do sleep 0.1; done
tmux -L "$socket" send-keys '4321' Enter
tmux -L "$socket" wait-for answered
answer=$(cat "$work/out")
if [ "$answer" != "4321" ]; then
  echo "expected the typed PIN back, got: $answer" >&2
  exit 1
fi
echo "pinentry-tty returned the typed PIN"
