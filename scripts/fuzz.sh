#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a while on a copy of its
# seed corpus. Usage: scripts/fuzz.sh [seconds per target] [target name filter]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
filter=${2:-}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in build-fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$target")
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  corpus="$work/${name#fuzz_}"
  mkdir -p "$corpus"
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  [ ! -d "$seeds" ] || cp -r "$seeds/." "$corpus/"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
      >"$work/$name.log" 2>&1; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$')
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9a-zA-Z]*' "$work/$name.log" | tail -n1)
    echo "$name: clean for ${seconds}s ($runs runs; $coverage)"
  else
    echo "$name: FAILED"
    tail -n 40 "$work/$name.log"
    status=1
  fi
done
exit "$status"
