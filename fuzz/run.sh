#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds:
#   fuzz_scene_3ds, fuzz_scene_scb  the scene readers, seeded with the test
#                                   fixtures and the real-file set (the .3ds
#                                   files under /usr/share and the generated ones)
#   fuzz_images                     the picture, head and texture parsers
#   fuzz_sound_check                the module check run before libopenmpt
#   fuzz_sound_play                 check, libopenmpt load and a few thousand frames
#   fuzz_maps                       the texture map path: decoding (libpng,
#                                   libjpeg-turbo, giflib and our TGA, BMP and
#                                   SGI readers), the viewer's page, the
#                                   export's picture; seeded with the maps of
#                                   the real-file set and small fixtures
# The last three are seeded with the content pack's pictures, textures and
# song and with small fixtures.
#   fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_scene_3ds fuzz_scene_scb fuzz_images fuzz_sound_check fuzz_sound_play fuzz_maps)
fi

build=build-fuzz
mkdir -p "$build/bin" "$build/obj" "$build/seed-obj"
# Compiled here, not through the project's CMake, so that the run does not
# depend on the rest of the tree building at this moment.
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -O1 -g -I. -fno-omit-frame-pointer
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
read -r -a openmpt_flags <<< "$(pkg-config --cflags libopenmpt)"
read -r -a openmpt_libs <<< "$(pkg-config --libs libopenmpt)"
# The map decoders' libraries (giflib has no pkg-config file).
read -r -a map_flags <<< "$(pkg-config --cflags libpng libjpeg)"
read -r -a map_libs <<< "$(pkg-config --libs libpng libjpeg) -lgif"

# compile OBJECT_DIR SOURCE FLAGS...: prints the object, rebuilt when the
# source or any header of ours is newer.
compile() {
  local dir=$1 source=$2
  shift 2
  local object="$dir/$(echo "$source" | tr '/' '_').o"
  if [ ! -e "$object" ] || [ "$source" -nt "$object" ] ||
     [ -n "$(find scene render fuzz show platform content maps tests/music tests/maps -name '*.h' -newer "$object" -print -quit)" ]; then
    "$cxx" "$@" -c "$source" -o "$object" >&2 || return 1
  fi
  echo "$object"
}

# objects VAR SOURCE...: the instrumented objects of the sources that exist.
objects() {
  local -n list=$1
  shift
  list=()
  local source
  for source in "$@"; do
    [ -e "$source" ] || continue
    list+=("$(compile "$build/obj" "$source" "${flags[@]}" "${openmpt_flags[@]}")")
  done
}

objects scene_objects scene/*.cpp scene/math/*.cpp scene/io/*.cpp platform/files.cpp fuzz/scene_fuzz_driver.cpp
# The texture loader writes palette registers, so the parsers come with the
# screen over the headless platform, and the texture slots they fill.
objects image_objects show/images.cpp show/screen.cpp render/textures.cpp platform/platform_headless.cpp platform/vga_clock.cpp platform/files.cpp
objects sound_objects platform/sound_check.cpp platform/sound_module.cpp platform/files.cpp
# The map path with the desktop backend, and the colour helpers of its page.
objects map_objects maps/maps.cpp maps/map_tga.cpp maps/map_bmp.cpp maps/map_sgi.cpp maps/map_codecs_libs.cpp \
  content/palettes.cpp platform/files.cpp

for target in "${targets[@]}"; do
  case $target in
    fuzz_scene_*) "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/$target.cpp" "${scene_objects[@]}" -o "$build/bin/$target" ;;
    fuzz_images) "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/$target.cpp" "${image_objects[@]}" -o "$build/bin/$target" ;;
    fuzz_sound_*) "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/$target.cpp" "${sound_objects[@]}" "${openmpt_libs[@]}" -o "$build/bin/$target" ;;
    fuzz_maps) "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/$target.cpp" "${map_objects[@]}" "${map_libs[@]}" -o "$build/bin/$target" ;;
    *) echo "fuzz/run.sh: unknown target $target" >&2; exit 2 ;;
  esac
done

seeds="$build/fuzz-seeds"
mkdir -p "$seeds/3ds" "$seeds/scb" "$seeds/images" "$seeds/modules" "$seeds/maps"
"$cxx" -std=c++20 -O1 -I. fuzz/write_seeds.cpp tests/support/chunk_builder.cpp tests/support/image_files.cpp -o "$build/bin/fuzz_write_seeds"
"$build/bin/fuzz_write_seeds" "$seeds/3ds" "$seeds/scb"
# The real-file set (tests/support/real_files.h): the .3ds files of Debian's
# data packages under /usr/share, and its generated part (the content pack's
# scenes in other writers' chunk orders, small scenes, files saved by
# lib3ds, written by the set's own generator built plainly; the files that
# assimp export, ctmconv and osgconv write from assimp-testmodels' models).
find /usr/share -iname '*.3ds' -size -200k -exec cp --backup=numbered {} "$seeds/3ds/" \; 2>/dev/null || true
room=/usr/share/doc/libirrlicht-dev/media/room.3ds.gz
if [ -e "$room" ]; then gzip -dc "$room" > "$seeds/3ds/irrlicht-room.3ds" || true; fi
real_seeds() {
  local list=() source
  for source in content/*.cpp; do
    [ "$source" = content/main.cpp ] && continue
    list+=("$(compile "$build/seed-obj" "$source" -std=c++20 -O2 -I. $(pkg-config --cflags freetype2))") || return 1
  done
  local lib3ds_flags=() lib3ds_libs=()
  if [ -e /usr/include/lib3ds/file.h ]; then lib3ds_flags=(-DMODE13_HAVE_LIB3DS=1); lib3ds_libs=(-l3ds); fi
  "$cxx" -std=c++20 -O2 -I. "${lib3ds_flags[@]}" tests/support/write_real_files.cpp "${list[@]}" \
    $(pkg-config --libs freetype2) "${lib3ds_libs[@]}" -o "$build/bin/write_real_files" || return 1
  rm -rf "$build/real-files"
  "$build/bin/write_real_files" "$build/real-files" || return 1
  # What other programs' 3DS writers make of assimp-testmodels' models.
  sh tests/support/convert_real_files.sh /usr/share/assimp "$build/real-files" || true
  local file
  while IFS= read -r -d '' file; do
    cp "$file" "$seeds/3ds/generated-$(echo "${file#"$build/real-files/"}" | tr '/' '-')"
  done < <(find "$build/real-files" -iname '*.3ds' -size -200k -print0)
}
for target in "${targets[@]}"; do
  if [ "$target" = fuzz_scene_3ds ]; then
    real_seeds || echo "fuzz/run.sh: no generated real files this time" >&2
  fi
done

# The media seeds need the content pack's writers, built plainly (no
# instrumentation). Should that part of the tree not build at this moment,
# the targets still run, on whatever seeds and corpus they have.
media_seeds() {
  local list=() source
  for source in content/*.cpp tests/music/it_fixture.cpp; do
    [ "$source" = content/main.cpp ] && continue
    list+=("$(compile "$build/seed-obj" "$source" -std=c++20 -O2 -I. $(pkg-config --cflags freetype2))") || return 1
  done
  "$cxx" -std=c++20 -O2 -I. fuzz/write_media_seeds.cpp platform/files.cpp tests/support/image_files.cpp "${list[@]}" \
    $(pkg-config --libs freetype2) -o "$build/bin/fuzz_write_media_seeds" || return 1
  mkdir -p "$build/content-pack"
  "$build/bin/fuzz_write_media_seeds" "$seeds/images" "$seeds/modules" "$build/content-pack"
}
for target in "${targets[@]}"; do
  if [ "$target" != "${target#fuzz_scene_}" ] || [ "$target" = fuzz_maps ]; then continue; fi
  media_seeds || echo "fuzz/run.sh: no media seeds from the content pack this time" >&2
  break
done

# The map seeds: the pictures beside the real-file set's scenes (every
# format the viewer reads), the pictures that once broke a decoder, and
# small files of every kind written by the map tests' writers.
map_seeds() {
  find /usr/share/assimp /usr/share/games/gl-117 /usr/share/s3d /usr/share/games/stormbaancoureur \
       /usr/share/glmark2 /usr/share/sumo/tools/game /usr/share/doc/libqglviewer-doc/examples -type f \
       \( -iname '*.tga' -o -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.bmp' \
          -o -iname '*.gif' -o -iname '*.rgb' -o -iname '*.sgi' \) -size -64k \
       -exec cp --backup=numbered {} "$seeds/maps/" \; 2>/dev/null || true
  cp tests/maps/fixtures/* "$seeds/maps/" 2>/dev/null || true
  if [ -e fuzz/write_map_seeds.cpp ]; then
    "$cxx" -std=c++20 -O1 -I. "${map_flags[@]}" fuzz/write_map_seeds.cpp tests/maps/map_writers.cpp \
      "${map_libs[@]}" -lz -o "$build/bin/fuzz_write_map_seeds" && "$build/bin/fuzz_write_map_seeds" "$seeds/maps"
  fi
}
for target in "${targets[@]}"; do
  if [ "$target" = fuzz_maps ]; then
    map_seeds || echo "fuzz/run.sh: no written map seeds this time" >&2
  fi
done

status=0
for target in "${targets[@]}"; do
  case $target in
    fuzz_scene_*) seed_dir=${target#fuzz_scene_} ;;
    fuzz_images) seed_dir=images ;;
    fuzz_sound_*) seed_dir=modules ;;
    fuzz_maps) seed_dir=maps ;;
  esac
  name=${target#fuzz_scene_}
  corpus="$build/fuzz-corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  echo "== $target for $seconds s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/$target-" "$corpus" "$seeds/$seed_dir" \
    || status=1
done
exit $status
