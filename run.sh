#!/bin/bash
# Installs what is missing, builds, writes the content pack into build/content
# and runs the show there.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
build/bin/mode13-content build/content
cd build/content
exec ../bin/mode13
