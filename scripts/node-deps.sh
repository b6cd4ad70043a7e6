#!/usr/bin/env bash
# Installs the npm packages the node tests need, exactly as locked. Safe to run again:
# nothing is done while the installed tree matches the lock file.
set -euo pipefail

cd "$(dirname "$0")/../tests/node"
if [ -f node_modules/.package-lock.json ] && cmp -s package-lock.json node_modules/.package-lock.json.source 2>/dev/null; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error >/dev/null
cp package-lock.json node_modules/.package-lock.json.source
