#!/bin/bash
# Installs the Debian packages mode13 needs, only those that are missing.
# Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

MODE13_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libopenmpt-dev libfreetype-dev fonts-dejavu-core libstb-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth xdotool x11-utils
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

# Node and the npm packages of the glTF checks (the validator the tests run,
# three.js for looking at exports), pinned by tests/gltf/package-lock.json and
# installed into the build tree. Node from Debian unless one is already there.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq nodejs npm
fi
mode13_root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode13_npm_gltf="$mode13_root/build/npm/gltf"
# The copy of the lock file in installed.lock says the last install finished.
if ! cmp -s "$mode13_root/tests/gltf/package-lock.json" "$mode13_npm_gltf/installed.lock"; then
  echo "setup: installing the npm packages of tests/gltf into build/npm/gltf"
  rm -f "$mode13_npm_gltf/installed.lock"
  mkdir -p "$mode13_npm_gltf"
  cp "$mode13_root/tests/gltf/package.json" "$mode13_root/tests/gltf/package-lock.json" "$mode13_npm_gltf/"
  (cd "$mode13_npm_gltf" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$mode13_root/tests/gltf/package-lock.json" "$mode13_npm_gltf/installed.lock"
fi
