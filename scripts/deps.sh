#!/usr/bin/env bash
# Installs the Debian packages the engine, its tools and its tests build with.
set -euo pipefail
PKGS=(cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  libsdl2-dev libgtk-3-dev libfreetype-dev libfontconfig-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-droid-fallback fonts-dejavu-core fonts-dejavu-extra
  zlib1g-dev libsnappy-dev libpng-dev libjpeg62-turbo-dev libwebp-dev
  libvorbis-dev libogg-dev libtheora-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
  googletest libgtest-dev libbenchmark-dev libpixman-1-dev libgif-dev liblua5.4-dev libzip-dev
  libxtst-dev xvfb xauth x11-utils openbox python3)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
