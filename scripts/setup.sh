#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang lld llvm
  libasio-dev nlohmann-json3-dev libicu-dev
  libpocketsphinx-dev pocketsphinx pocketsphinx-en-us pocketsphinx-testdata
  libpulse-dev pulseaudio pulseaudio-utils
  libsndfile1-dev libsoxr-dev sox libsox-fmt-all
  festival festvox-us-slt-hts
  libxcb1-dev libssl-dev libfido2-dev libcbor-dev xvfb x11-utils binutils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs clang-format time
  tmux pinentry-tty
)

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
