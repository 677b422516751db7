#!/bin/bash
# Installs what is missing, builds, writes the content pack into build/content
# and runs the show there.
#   ./run.sh --web               the show in a web browser: builds build-web/site
#                                and serves it on http://127.0.0.1:8013/
#   ./run.sh --web --build-only  only builds the site
#   ./run.sh --deb               builds the Debian package build/mode13_VERSION_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"
web=0
build_only=0
deb=0
for arg in "$@"; do
  case "$arg" in
    --web) web=1 ;;
    --build-only) build_only=1 ;;
    --deb) deb=1 ;;
  esac
done
if [ "$web" = 1 ]; then ./setup.sh --web; else ./setup.sh; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ "$deb" = 1 ]; then
  (cd build && cpack -G DEB >/dev/null)
  ls build/mode13_*_amd64.deb
  exit 0
fi
if [ "$web" = 1 ]; then
  web/build.sh
  if [ "$build_only" = 1 ]; then exit 0; fi
  exec node web/serve.mjs build-web/site 8013
fi
build/bin/mode13-content build/content
cd build/content
exec ../bin/mode13
