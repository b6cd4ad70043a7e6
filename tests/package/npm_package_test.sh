#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that only the shipped files are there,
# packs the module folder with npm and installs the tarball into a new project, which loads it
# by name. Usage: npm_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
if ! diff -u "$here/installed-files.txt" <(cd "$work/prefix" && find . ! -type d | sed 's#^\./##' | sort); then
  echo "the install holds other files than the shipped ones" >&2
  exit 1
fi

(cd "$work/prefix/lib/node_modules/larkspire-passkey" &&
  npm pack --pack-destination "$work" --silent >/dev/null)
tarball=$(echo "$work"/larkspire-passkey-*.tgz)
diff -u <(printf 'package/%s\n' index.d.ts index.js larkspire-passkey.node package.json) \
  <(tar tzf "$tarball" | sort)

mkdir "$work/app"
cd "$work/app"
echo '{ "name": "host-app", "version": "1.0.0", "private": true }' > package.json
# Offline: the module has no dependencies.
npm install --offline --no-audit --no-fund --loglevel=error "$tarball" >/dev/null
cp "$here/load-module.js" .
LD_BIND_NOW=1 node load-module.js
