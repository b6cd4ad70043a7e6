#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, runs the installed helper's probe and a
# file dictation, loads the installed module in node, then removes the package. Whatever
# happens, the machine is left with the package not installed, as it was found.
# Usage: deb_package_test.sh BUILD_DIR SAMPLE_WAV. Exits 77 (skipped) without root.
set -euo pipefail
build=$(cd "$1" && pwd)
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here="$(cd "$(dirname "$0")" && pwd)"
helper=/usr/libexec/larkspire/larkspire-dictation
modules=/usr/lib/node_modules

if [ "$(id -u)" -ne 0 ]; then
  echo "installing a package needs root: skipped"
  exit 77
fi
is_known() { dpkg-query -W -f='${Status}' larkspire 2>/dev/null | grep -qv 'not-installed'; }
if is_known; then
  echo "a larkspire package is already on this machine; it is left alone: skipped"
  exit 77
fi

work=$(mktemp -d)
# apt-get reads the package as its own unprivileged user.
chmod 755 "$work"
cleanup() {
  if is_known; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq larkspire >/dev/null 2>&1 ||
      dpkg --purge --force-all larkspire >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(echo "$work"/larkspire_*.deb)
chmod 644 "$deb"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libstdc++6 libpocketsphinx3 libpulse0 libsndfile1 libsoxr0 pocketsphinx-en-us \
    libfido2-1 libpsl5 libidn2-0 publicsuffix; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || { echo "Depends lacks $needed" >&2; exit 1; }
done
diff -u "$here/installed-files.txt" \
  <(dpkg-deb --fsys-tarfile "$deb" | tar t | grep -v '/$' | sed 's#^\./usr/##' | sort)

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb" >/dev/null

run_helper() {
  env -u LC_ALL -u LC_MESSAGES -u LARKSPIRE_SPEECH_MODELS LANG=en_US.UTF-8 "$helper" "$@"
}
probe=$(run_helper --check --locale en-US)
[ "$probe" = '{"available":true,"engine":"speechAnalyzer"}' ] || { echo "probe: $probe" >&2; exit 1; }
run_helper --locale en-US --file "$sample" | python3 -c '
import json, re, sys
events = [json.loads(line) for line in sys.stdin]
assert events[-1]["type"] == "final", events
heard = set(re.findall(r"[a-z\x27]+", events[-1]["text"].lower()))
expected = {"call", "tomorrow", "morning", "meet", "station", "noon"}
assert len(heard & expected) >= 4, events[-1]
print("installed helper heard:", events[-1]["text"])'

NODE_PATH=$modules LD_BIND_NOW=1 node "$here/load-module.js"

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq larkspire >/dev/null
if is_known || [ -e "$helper" ] || [ -e "$modules/larkspire-passkey" ]; then
  echo "the package was not removed cleanly" >&2
  exit 1
fi
