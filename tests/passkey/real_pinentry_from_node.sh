#!/bin/sh
# Types a PIN into a real pinentry-curses that a node host started, in a detached tmux
# session, and checks that the key took it. Exits 77 (skipped) without tmux or the program.
#   $1: node (a copy carrying the entitlement)  $2: the test build of the module
#   $3: fixtures/curses-sign-in.mjs
set -eu
node=$1 module=$2 fixture=$3
command -v tmux >/dev/null 2>&1 || exit 77
pinentry=$(command -v pinentry-curses 2>/dev/null) || exit 77

work=$(mktemp -d)
socket="larkspire-curses-$$"
cleanup() { tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 \
  "env -u DISPLAY -u WAYLAND_DISPLAY XDG_SESSION_TYPE=wayland TERM=xterm \
     LARKSPIRE_PINENTRY='$pinentry' LARKSPIRE_PASSKEY_TEST_MODULE='$module' LD_BIND_NOW=1 \
     '$node' '$fixture' > '$work/out' 2>&1; tmux -L '$socket' wait-for -S answered; sleep 600"
# Wait for the PIN prompt to be on the terminal before typing.
until tmux -L "$socket" capture-pane -p | grep -q 'PIN:' || [ -s "$work/out" ]; do sleep 0.1; done
tmux -L "$socket" send-keys '4321' Enter
tmux -L "$socket" wait-for answered
answer=$(cat "$work/out")
if [ "$answer" != "verified by PIN" ]; then
  echo "expected the key to take the typed PIN, got: $answer" >&2
  exit 1
fi
echo "pinentry-curses, started from node, passed the typed PIN to the key"
