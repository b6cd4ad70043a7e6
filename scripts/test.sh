#!/usr/bin/env bash
# Sets up a fresh machine, builds everything from scratch and runs every test: the Release
# build with all tests, the unit, audio and process tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test
bash scripts/node-deps.sh
jobs=$(nproc)
# Sanitized builds keep line tables only: full debug information made them three times slower
# to compile for the same reports. AddressSanitizer builds at -O1; ThreadSanitizer at -O2,
# since at -O1 without AddressSanitizer g++ 12 reports a false -Warray-bounds in libstdc++.
sanitized_build() {
  local dir=$1 sanitizers=$2 level=$3
  shift 3
  rm -rf "$dir"
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPIRE_BENCHMARKS=OFF \
    -DLARKSPIRE_SANITIZE="$sanitizers" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$level -g1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$level -g1 -DNDEBUG" "$@"
}

stage() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

stage "Release build and all tests"
rm -rf build
cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --timeout 600 -j2

sanitized_targets=(dictation_tests engine_tests speech_written_tests speech_scripted_tests
  speech_front_end_tests passkey_unit_tests audio_tests
  passkey_authenticator_tests passkey_soft_key_tests passkey_soft_key_touch_tests
  passkey_prompt_tests ask_pin)

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
sanitized_build build-asan address,undefined -O1
cmake --build build-asan -j"$jobs" --target "${sanitized_targets[@]}" larkspire-dictation
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure --timeout 600 -j2 -L 'unit|concurrency|audio|process'

stage "ThreadSanitizer"
# Without precompiled headers: with them g++ 12 warns falsely about string copies here.
sanitized_build build-tsan thread -O2 -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
cmake --build build-tsan -j"$jobs" --target "${sanitized_targets[@]}"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure --timeout 600 -j2 -L 'unit|concurrency|audio'

stage "Fuzz targets, a short run each"
bash scripts/fuzz.sh 10

stage "Done"
