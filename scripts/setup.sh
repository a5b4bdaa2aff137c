#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
  cmake g++ pkg-config
  libssl-dev libcpprest-dev
  libboost-filesystem-dev libboost-system-dev libboost-date-time-dev
  libboost-serialization-dev libboost-regex-dev
  libminizip-dev zlib1g-dev
  libpcsclite-dev pcscd vsmartcard-vpcd pcsc-tools
  libgtest-dev libgmock-dev
  libgtk-3-dev xvfb xdotool
  libnss3-tools chromium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg -s "$package" >/dev/null 2>&1; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
