#!/bin/bash
# Installs the Debian packages mode13 needs, only those that are missing.
# Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

MODE13_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libopenmpt-dev libfreetype-dev fonts-dejavu-core libstb-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth xdotool x11-utils openbox x11-apps dpkg-dev
  lib3ds-dev libassimp-dev assimp-testmodels gl-117-data
  # Every other Debian package that ships .3ds files: the real-file set of
  # the reader tests and load benchmarks (about 75 MB to fetch in all).
  s3d-data stormbaancoureur-data glmark2-data sumo-tools libqglviewer-doc libirrlicht-doc
  clang libclang-rt-14-dev
)

mode13_missing_packages() {
  local missing=()
  for package in "${MODE13_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  echo "${missing[@]:-}"
}

missing=$(mode13_missing_packages)
if [ -n "$missing" ]; then
  echo "setup: installing $missing"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq $missing
fi
