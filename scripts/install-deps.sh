#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the programs need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev qt6-svg-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libjpeg62-turbo-dev
  libftp-dev
  libsodium-dev
  libasound2-dev
  libftdi1-dev
  fonts-liberation
  python3 python3-pyftpdlib
  locales
  xvfb xauth
  desktop-file-utils poppler-utils
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check that number texts keep "." under a locale whose decimal separator is ",".
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
