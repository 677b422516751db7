#!/bin/bash
# Builds the web site into build-web/site: the native build's content pack
# writer makes the pack, emscripten builds the show.
#   web/build.sh    (after ./setup.sh --web and the native build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
# A folder of its own: build/content also holds the native build's files.
mkdir -p build-web
rm -rf build-web/pack
build/bin/mode13-content build-web/pack
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMODE13_WEB_CONTENT="$PWD/build-web/pack" >build-web/configure.log 2>&1 ||
  { cat build-web/configure.log; exit 1; }
cmake --build build-web -j"$(nproc)"
size=$(du -sb build-web/site | cut -f1)
echo "web: build-web/site holds $size bytes"
