#!/bin/bash
# Installs what is missing, builds, writes the content pack into build/content
# and runs the show there.
#   ./run.sh --web               the show in a web browser: builds build-web/site
#                                and serves it on http://127.0.0.1:8013/
#   ./run.sh --web --build-only  only builds the site
set -euo pipefail
cd "$(dirname "$0")"
web=0
build_only=0
for arg in "$@"; do
  case "$arg" in
    --web) web=1 ;;
    --build-only) build_only=1 ;;
  esac
done
if [ "$web" = 1 ]; then ./setup.sh --web; else ./setup.sh; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ "$web" = 1 ]; then
  web/build.sh
  if [ "$build_only" = 1 ]; then exit 0; fi
  exec node web/serve.mjs build-web/site 8013
fi
build/bin/mode13-content build/content
cd build/content
exec ../bin/mode13
