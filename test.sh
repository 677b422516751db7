#!/bin/bash
# Installs what is missing, builds, and runs every test through ctest.
#   ./test.sh          the test suite
#   ./test.sh --full   also the sanitizer build's suite and the fuzz targets,
#                      and the web build with its browser test (CI)
# The web test runs wherever ./setup.sh --web has installed its tools.
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--full" ]; then ./setup.sh --web; else ./setup.sh; fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
if command -v emcmake >/dev/null && [ -f web/node_modules/chiptune3/chiptune3.js ]; then
  echo "== web build"
  web/build.sh
fi
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${1:-}" = "--full" ]; then
  if [ -x fuzz/run.sh ]; then
    echo "== fuzz targets"
    fuzz/run.sh "${MODE13_FUZZ_SECONDS:-60}"
  fi

  echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON \
        -DMODE13_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  # One real-window run under the sanitizers: the whole show to its end.
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -R '^e2e\.real_window_full$'
  # The other real-window run tests the window and keyboard under Xvfb, which
  # the first pass covers; every other test, the full headless show runs among
  # them, goes through the sanitizers.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -E '^e2e\.real_window|^web\.'
fi
