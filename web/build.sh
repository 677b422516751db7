#!/bin/bash
# Builds the web site into build-web/site: the native build's content pack
# writer makes the pack, emscripten builds the show.
#   web/build.sh    (after ./setup.sh --web and the native build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build/bin/mode13-content build/content
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMODE13_WEB_CONTENT="$PWD/build/content" >/dev/null
cmake --build build-web -j"$(nproc)"
size=$(du -sb build-web/site | cut -f1)
echo "web: build-web/site holds $size bytes"
