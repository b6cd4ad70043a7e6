#!/bin/sh
# Types a PIN into a real terminal pinentry (pinentry-tty) running in a detached tmux
# session and checks that the PIN comes back. Exits 77 (skipped) without tmux or the
# program.  $1: the ask_pin program.
set -eu
ask_pin=$1
command -v tmux >/dev/null 2>&1 || exit 77
pinentry=$(command -v pinentry-tty 2>/dev/null) || exit 77
. "$(dirname "$0")/type_pin_in_tmux.sh"

answer=$(type_pin_in_tmux 20 "LARKSPIRE_PINENTRY=$pinentry TERM=xterm '$ask_pin'")
if [ "$answer" != "4321" ]; then
  echo "expected the typed PIN back, got: $answer" >&2
  exit 1
fi
echo "pinentry-tty returned the typed PIN"
