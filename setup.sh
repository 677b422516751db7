#!/bin/bash
# Installs the Debian packages mode13 needs, only those that are missing.
# Sourced by run.sh and test.sh; safe to run again.
#   ./setup.sh --web   also what the web build and its test need: emscripten,
#                      node with npm, chromium, and the pinned npm packages
set -euo pipefail
cd "$(dirname "$0")"

mode13_web=0
for arg in "$@"; do
  if [ "$arg" = "--web" ]; then mode13_web=1; fi
done

MODE13_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libopenmpt-dev libfreetype-dev fonts-dejavu-core libstb-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth xdotool x11-utils openbox x11-apps dpkg-dev
  lib3ds-dev libassimp-dev assimp-utils assimp-testmodels gl-117-data
  # Every other Debian package that ships .3ds files: the real-file set of
  # the reader tests and load benchmarks (about 75 MB to fetch in all).
  s3d-data stormbaancoureur-data glmark2-data sumo-tools libqglviewer-doc libirrlicht-doc
  # Other programs' 3DS writers: the build converts assimp-testmodels'
  # models with them into more of the real-file set.
  assimp-utils openctm-tools openscenegraph
  clang libclang-rt-14-dev
)
if [ "$mode13_web" = 1 ]; then
  # emscripten's JavaScript optimizer needs acorn from Debian's node modules.
  MODE13_PACKAGES+=(emscripten node-acorn chromium)
fi
# Node with npm runs the glTF validator of the tests (and the web build). A
# node of another origin may already bring npm along.
command -v node >/dev/null || MODE13_PACKAGES+=(nodejs)
command -v npm >/dev/null || MODE13_PACKAGES+=(npm)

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

# The npm packages of the glTF checks (the validator the tests run, three.js
# for looking at exports), pinned by tests/gltf/package-lock.json and
# installed into the build tree; installed.lock, a copy of the lock file,
# says the last install finished.
mode13_npm_gltf=build/npm/gltf
if ! cmp -s tests/gltf/package-lock.json "$mode13_npm_gltf/installed.lock"; then
  echo "setup: installing the npm packages of tests/gltf into $mode13_npm_gltf"
  rm -f "$mode13_npm_gltf/installed.lock"
  mkdir -p "$mode13_npm_gltf"
  cp tests/gltf/package.json tests/gltf/package-lock.json "$mode13_npm_gltf/"
  (cd "$mode13_npm_gltf" && npm ci --no-audit --no-fund --loglevel=error </dev/null >/dev/null)
  cp tests/gltf/package-lock.json "$mode13_npm_gltf/installed.lock"
fi

# The web build's npm packages, as pinned in web/package-lock.json.
if [ "$mode13_web" = 1 ] &&
   { [ ! -f web/node_modules/.package-lock.json ] ||
     [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; }; then
  echo "setup: installing the web build's npm packages"
  npm ci --prefix web --no-audit --no-fund --loglevel=error </dev/null
fi
