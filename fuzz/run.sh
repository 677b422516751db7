#!/bin/bash
# Builds the scene reader fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds, seeded with
# the test fixtures and the real .3ds files found under /usr/share.
#   fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fuzz_scene_3ds fuzz_scene_scb); fi

build=build-fuzz
mkdir -p "$build/bin" "$build/obj"
# Compiled here, not through the project's CMake, so that the run does not
# depend on the rest of the tree building at this moment.
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -O1 -g -I. -fno-omit-frame-pointer
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
sources=(scene/*.cpp scene/math/*.cpp scene/io/*.cpp platform/files.cpp fuzz/scene_fuzz_driver.cpp)
objects=()
for source in "${sources[@]}"; do
  [ -e "$source" ] || continue
  object="$build/obj/$(echo "$source" | tr '/' '_').o"
  if [ ! -e "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find scene fuzz -name '*.h' -newer "$object" -print -quit)" ]; then
    "$cxx" "${flags[@]}" -c "$source" -o "$object"
  fi
  objects+=("$object")
done
for target in "${targets[@]}"; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/$target.cpp" "${objects[@]}" -o "$build/bin/$target"
done
"$cxx" -std=c++20 -O1 -I. fuzz/write_seeds.cpp tests/support/chunk_builder.cpp -o "$build/bin/fuzz_write_seeds"

seeds="$build/fuzz-seeds"
mkdir -p "$seeds/3ds" "$seeds/scb"
"$build/bin/fuzz_write_seeds" "$seeds/3ds" "$seeds/scb"
find /usr/share -iname '*.3ds' -size -200k -exec cp {} "$seeds/3ds/" \; 2>/dev/null || true

status=0
for target in "${targets[@]}"; do
  format=${target#fuzz_scene_}
  corpus="$build/fuzz-corpus/$format"
  mkdir -p "$corpus"
  echo "== $target for $seconds s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/$target-" "$corpus" "$seeds/$format" \
    || status=1
done
exit $status
