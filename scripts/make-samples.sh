#!/usr/bin/env bash
# Regenerates the bundled speech sample: samples/dictation-sample.wav, 16 kHz mono 16-bit,
# spoken by Festival's slt voice from the text in samples/dictation-sample.txt.
# Needs festival, festvox-us-slt-hts and sox (scripts/setup.sh installs them).
set -euo pipefail

samples="$(cd "$(dirname "${BASH_SOURCE[0]}")/../samples" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text2wave -eval "(voice_cmu_us_slt_arctic_hts)" -o "$work/spoken.wav" \
  < "$samples/dictation-sample.txt"
sox "$work/spoken.wav" -r 16000 -c 1 -b 16 "$samples/dictation-sample.wav"
