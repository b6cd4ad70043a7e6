#!/usr/bin/env bash
# Sets up a fresh machine, builds everything from scratch and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
if [ -f scripts/node-deps.sh ]; then bash scripts/node-deps.sh; fi

rm -rf build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure --timeout 600 -j2
