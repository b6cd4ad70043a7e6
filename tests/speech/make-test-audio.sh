#!/usr/bin/env bash
# Makes the speech files the real-backend tests decode, with their reference texts, in the
# folder given: sentences spoken by Festival's slt voice, converted with sox to other rates,
# channel counts and formats, plus read speech from pocketsphinx-testdata.
# Usage: make-test-audio.sh OUTPUT_FOLDER
set -euo pipefail

out=${1:?usage: make-test-audio.sh OUTPUT_FOLDER}
stamp="$out/.complete"
# Made once per build folder; a changed script makes them again.
if [[ -f "$stamp" && "$stamp" -nt "${BASH_SOURCE[0]}" ]]; then exit 0; fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

speak() {  # speak TEXT FILE: Festival's native output, 16-bit mono
  printf '%s\n' "$1" | text2wave -eval "(voice_cmu_us_slt_arctic_hts)" -o "$2"
}

# name|text|sox output options|extension
while IFS='|' read -r name text options extension; do
  speak "$text" "$work/$name.wav"
  sox "$work/$name.wav" $options "$out/$name.$extension"
  printf '%s\n' "$text" > "$out/$name.txt"
done <<'LIST'
weather-16k-mono|the weather is nice today|-r 16000 -c 1 -b 16|wav
coffee-8k-mono|i would like a cup of coffee|-r 8000 -c 1 -b 16|wav
station-44k-stereo|we will meet at the station at noon|-r 44100 -c 2 -b 24|flac
morning-48k-stereo|please call me tomorrow morning|-r 48000 -c 2|ogg
LIST

# Three sentences with pauses between them, at 22.05 kHz.
sentences=("the weather is nice today" "please call me tomorrow morning" "we will meet at the station at noon")
parts=()
for i in "${!sentences[@]}"; do
  speak "${sentences[$i]}" "$work/sentence-$i.wav"
  sox "$work/sentence-$i.wav" -r 22050 "$work/sentence-$i-22k.wav"
  parts+=("$work/sentence-$i-22k.wav")
  if ((i + 1 < ${#sentences[@]})); then
    sox -n -r 22050 -c 1 -b 16 "$work/pause-$i.wav" trim 0 1.5
    parts+=("$work/pause-$i.wav")
  fi
done
sox "${parts[@]}" "$out/three-sentences-22k.wav"
printf '%s\n' "${sentences[@]}" > "$out/three-sentences-22k.txt"
# The same at the analyzer's own rate, for live input.
sox "$out/three-sentences-22k.wav" -r 16000 "$out/three-sentences-16k.wav"
cp "$out/three-sentences-22k.txt" "$out/three-sentences-16k.txt"

# The three sentences spoken as one passage with three other talkers behind it, 15 dB down
# over the whole file: the same voice shifted in pitch and tempo, each looped and starting at
# another point. sox's -R makes its dither the same on every run.
rms() { sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'; }
speak "the weather is nice today. please call me tomorrow morning. we will meet at the station at noon." \
  "$work/passage-native.wav"
sox -R "$work/passage-native.wav" -r 16000 "$work/passage.wav"
length=$(soxi -D "$work/passage.wav")
others=()
i=0
while IFS='|' read -r text effects; do
  speak "$text" "$work/other-$i-native.wav"
  sox -R "$work/other-$i-native.wav" -r 16000 "$work/other-$i.wav" $effects
  repeats=$(awk -v whole="$length" -v one="$(soxi -D "$work/other-$i.wav")" \
    'BEGIN {print int(whole / one) + 1}')
  start=$(awk -v i="$i" 'BEGIN {print 0.7 * i}')
  sox -R "$work/other-$i.wav" "$work/other-$i-looped.wav" repeat "$repeats" trim "$start" "$length"
  others+=("$work/other-$i-looped.wav")
  i=$((i + 1))
done <<'LIST'
the elevator on the north side has been broken since monday|pitch -500 tempo 1.1
has anyone seen the keys to the storage room downstairs|pitch 300 tempo 0.95
i think the bus was late again because of the snow|pitch -250 tempo 1.05
LIST
sox -R -m "${others[@]}" "$work/babble.wav"
gain=$(awk -v passage="$(rms "$work/passage.wav")" -v babble="$(rms "$work/babble.wav")" \
  'BEGIN {print passage / babble / 10 ^ (15 / 20)}')
sox -R -m -v 1 "$work/passage.wav" -v "$gain" "$work/babble.wav" "$out/passage-babble15.wav"
echo "${sentences[*]}" > "$out/passage-babble15.txt"

# A passage under key clicks at 15 dB, as a typist beside the microphone; it was heard with a
# rude word that the bare tool does not write ("fucking" for "thinking from").
speak "After dinner we walked down to the river with the dog. The water was high after the storm. Two boys were fishing from the old stone bridge." \
  "$work/typed-native.wav"
sox -R "$work/typed-native.wav" -r 16000 -c 1 -b 16 "$work/typed.wav"
length=$(soxi -D "$work/typed.wav")
sox -R -n -r 16000 -c 1 -b 16 "$work/click.wav" synth 0.012 whitenoise highpass 1500 \
  fade 0 0.012 0.01 gain -n -3
keys=()
i=0
for gap in 0.11 0.19 0.14 0.32 0.09 0.17 0.55 0.13 0.21 0.16 0.12 0.8; do
  sox -R "$work/click.wav" "$work/key-$i.wav" pad 0 "$gap" vol "$(awk -v i="$i" 'BEGIN {print 0.6 + 0.04 * (i % 5)}')"
  keys+=("$work/key-$i.wav")
  i=$((i + 1))
done
sox -R "${keys[@]}" "$work/keys.wav"
repeats=$(awk -v whole="$length" -v one="$(soxi -D "$work/keys.wav")" 'BEGIN {print int(whole / one) + 1}')
sox -R "$work/keys.wav" "$work/typing.wav" repeat "$repeats" trim 0 "$length"
gain=$(awk -v passage="$(rms "$work/typed.wav")" -v keys="$(rms "$work/typing.wav")" \
  'BEGIN {print passage / keys / 10 ^ (15 / 20)}')
sox -R -m -v 1 "$work/typed.wav" -v "$gain" "$work/typing.wav" "$out/passage-typing15.wav"

# Read speech with reference transcripts.
librivox=/usr/share/pocketsphinx/test/data/librivox
sed -e 's/^<s> //' -e 's| </s> (\(.*\))$||' "$librivox/transcription" > "$work/transcripts"
paste -d '|' "$librivox/fileids" "$work/transcripts" | while IFS='|' read -r id text; do
  cp "$librivox/$id.wav" "$out/$id.wav"
  printf '%s\n' "$text" > "$out/$id.txt"
done
# All of it in one long file, for cancelling mid-way.
sox $(sed "s|^|$librivox/|; s|\$|.wav|" "$librivox/fileids") "$out/librivox-all.wav"

printf 'This is plain text, not sound.\n' > "$out/not-audio.wav"
touch "$stamp"
