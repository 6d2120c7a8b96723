#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent; run as root on Debian 12.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtscript5-dev libqt5svg5-dev
  libopencv-dev libopencv-contrib-dev
  liblcms2-dev libboost-dev libeigen3-dev
  libsuitesparse-dev libmetis-dev libopenblas-pthread-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libtiff-dev libpng-dev libjpeg62-turbo-dev libx11-dev libxinerama-dev xvfb x11-utils openssl fonts-open-sans
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
