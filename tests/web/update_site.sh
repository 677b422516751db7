#!/bin/bash
# Brings an existing web build up to date, so that the web tests never
# compare a stale program with the native one. Nothing to do without one.
#   update_site.sh WEB_BUILD_DIR
set -u
if [ ! -f "$1/CMakeCache.txt" ]; then
  echo "no web build in $1: the web tests skip (./run.sh --web --build-only makes one)"
  exit 0
fi
cmake --build "$1" 2>&1 | tail -3
exit "${PIPESTATUS[0]}"
