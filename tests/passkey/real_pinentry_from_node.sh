#!/bin/sh
# Types a PIN into a real pinentry-curses that a node host started, in a detached tmux
# session, and checks that the key took it. Exits 77 (skipped) without tmux or the program.
#   $1: node (a copy carrying the entitlement)  $2: the test build of the module
#   $3: fixtures/curses-sign-in.mjs
set -eu
node=$1 module=$2 fixture=$3
command -v tmux >/dev/null 2>&1 || exit 77
pinentry=$(command -v pinentry-curses 2>/dev/null) || exit 77
. "$(dirname "$0")/type_pin_in_tmux.sh"

answer=$(type_pin_in_tmux 30 "env -u DISPLAY -u WAYLAND_DISPLAY XDG_SESSION_TYPE=wayland TERM=xterm \
  LARKSPIRE_PINENTRY='$pinentry' LARKSPIRE_PASSKEY_TEST_MODULE='$module' LD_BIND_NOW=1 \
  '$node' '$fixture'")
if [ "$answer" != "verified by PIN" ]; then
  echo "expected the key to take the typed PIN, got: $answer" >&2
  exit 1
fi
echo "pinentry-curses, started from node, passed the typed PIN to the key"
