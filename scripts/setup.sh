#!/usr/bin/env bash
# Installs the Debian packages needed to build the helper and the module and to run the demo;
# with --test, also everything the tests, benchmarks, fuzzing and packaging need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

# Build and run: compilers, the libraries the shipped binaries link, the speech model, and
# the word list the speech backend takes its capitalised words from.
packages=(
  build-essential cmake pkg-config ninja-build
  libasio-dev nlohmann-json3-dev libicu-dev
  libpocketsphinx-dev pocketsphinx-en-us wamerican
  libpulse-dev libsndfile1-dev libsoxr-dev libwebrtc-audio-processing-dev
  libxcb1-dev libfido2-dev libssl-dev libpsl-dev publicsuffix libidn2-dev nodejs
  libcurl4-openssl-dev
)

# Tests, benchmarks, fuzzing, formatting and the package checks.
test_packages=(
  clang lld llvm libclang-rt-14-dev
  pocketsphinx pocketsphinx-testdata
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus
  sox libsox-fmt-all
  festival festvox-us-slt-hts
  espeak-ng
  libcbor-dev xvfb x11-utils binutils tmux pinentry-tty pinentry-curses
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-format time python3 dpkg-dev
)

case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# whisper.cpp, which Debian does not package: built once from a pinned release.
bash "$(dirname "$0")/whisper-cpp.sh"
