#!/usr/bin/env bash
# Sets up a fresh machine, builds everything from scratch and runs every test: the Release
# build with all tests, the unit, audio and process tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test
bash scripts/node-deps.sh
# Each stage is a CMake preset (CMakePresets.json), so `cmake --preset NAME` reproduces it.
stage() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }
run_preset() {
  rm -rf "$2"
  cmake --preset "$1"
  cmake --build --preset "$1" -j"$(nproc)"
  ctest --preset "$1"
}

stage "Release build and all tests"
run_preset release build

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
run_preset asan build-asan

stage "ThreadSanitizer"
run_preset tsan build-tsan

# A smoke run of every target: the ten-minute runs recorded in docs/hardening.md happen
# outside CI.
stage "Fuzz targets, a short run each"
bash scripts/fuzz.sh 5

stage "Done"
