#!/usr/bin/env bash
# Sets up a fresh machine, builds the helper and dictates the bundled speech sample with the
# default engine and model, printing the event stream.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Tests and benchmarks need the test packages, which the demo does not install.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLARKSPIRE_TESTS=OFF -DLARKSPIRE_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target larkspire-dictation >/dev/null

sample=samples/dictation-sample.wav
echo "\$ build/larkspire-dictation --locale en-US --check"
LANG=en_US.UTF-8 build/larkspire-dictation --locale en-US --check
echo "\$ build/larkspire-dictation --locale en-US --file $sample"
status=0
LANG=en_US.UTF-8 build/larkspire-dictation --locale en-US --file "$sample" || status=$?
[ ! -f samples/dictation-sample.txt ] || echo "(the sample says: $(cat samples/dictation-sample.txt))"
exit "$status"
