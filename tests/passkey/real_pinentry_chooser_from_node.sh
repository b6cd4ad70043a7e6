#!/bin/sh
# Chooses the second of three accounts in a real pinentry-curses that a node host started,
# in a detached tmux session: "Another account" on the first, "Sign in" on the second, and
# checks that the second account signed. Exits 77 (skipped) without tmux or the program.
#   $1: node (a copy carrying the entitlement)  $2: the test build of the module
#   $3: fixtures/curses-choose-account.mjs
set -eu
node=$1 module=$2 fixture=$3
command -v tmux >/dev/null 2>&1 || exit 77
pinentry=$(command -v pinentry-curses 2>/dev/null) || exit 77

work=$(mktemp -d)
socket="larkspire-chooser-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 30 \
  "env -u DISPLAY -u WAYLAND_DISPLAY XDG_SESSION_TYPE=wayland TERM=xterm \
   LARKSPIRE_PINENTRY='$pinentry' LARKSPIRE_PASSKEY_TEST_MODULE='$module' LD_BIND_NOW=1 \
   '$node' '$fixture' > '$work/out' 2>&1; tmux -L '$socket' wait-for -S answered; sleep 600"

# Waits for `text` on the terminal; gives up when the host has already answered.
wait_for() {
  until tmux -L "$socket" capture-pane -p | grep -q "$1" || [ -s "$work/out" ]; do sleep 0.1; done
}
wait_for 'Account 1 of 3'
# The first button has the focus: Tab moves it to "Another account".
tmux -L "$socket" send-keys Tab Enter
wait_for 'Account 2 of 3'
tmux -L "$socket" send-keys Enter
tmux -L "$socket" wait-for answered
answer=$(cat "$work/out")
if [ "$answer" != "signed in as grace" ]; then
  echo "expected the second account to sign, got: $answer" >&2
  exit 1
fi
echo "pinentry-curses, started from node, let the person choose the second account"
