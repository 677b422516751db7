#!/bin/bash
# Installs the build into a scratch prefix and uses it as a user would:
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION [EXTRA_FLAGS]
# EXTRA_FLAGS go to the outside builds: a sanitized tree's libraries need
# the sanitizer runtimes that its own compile flags bring.
# every installed program answers --help and --version and names an unknown
# option; the files land where they belong; the programs find the installed
# pack from an empty folder; an outside CMake project and a pkg-config build
# compile against the installed tree, load a scene and update it a frame,
# and convert one to glTF with the same bytes as mode13-scene export.
set -u
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
extra_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failed=0
bad() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

for program in mode13 mode13-content mode13-scene mode13-record; do
  exe="$prefix/bin/$program"
  [ -x "$exe" ] || { bad "$program not installed"; continue; }
  out=$("$exe" --help </dev/null 2>&1); code=$?
  [ "$code" -eq 0 ] && [ "${out#usage:}" != "$out" ] || bad "$program --help: exit $code: $out"
  out=$("$exe" --version </dev/null 2>&1); code=$?
  [ "$code" -eq 0 ] && [ "$out" = "$program $version" ] || bad "$program --version: exit $code: $out"
  out=$("$exe" --frobnicate </dev/null 2>&1); code=$?
  [ "$code" -eq 1 ] && [ "$out" = "$program: unknown option '--frobnicate' (try --help)" ] ||
    bad "$program --frobnicate: exit $code: $out"
  echo "$program: --help, --version ($version) and an unknown option answered"
done

for file in share/mode13/logo.sci share/mode13/home.3ds share/mode13/song.it \
            share/man/man6/mode13.6 share/man/man1/mode13-content.1 share/man/man1/mode13-scene.1 \
            share/man/man1/mode13-record.1 share/applications/mode13.desktop \
            share/icons/hicolor/256x256/apps/mode13.png include/mode13/scene/scene.h \
            include/mode13/render/render.h include/mode13/version.h include/mode13/gltf.h \
            lib/cmake/mode13/mode13Config.cmake lib/pkgconfig/mode13-scene.pc lib/pkgconfig/mode13-gltf.pc; do
  [ -s "$prefix/$file" ] || bad "$file not installed"
done
# The pack installed is the one mode13-content writes.
"$build/bin/mode13-content" "$work/fresh" && diff -r "$work/fresh" "$prefix/share/mode13" >/dev/null ||
  bad "the installed pack differs from a fresh one"
# Public headers include each other as <mode13/...> only.
if grep -rn '#include "\(scene\|render\|platform\|gltf\|maps\)/' "$prefix/include/mode13"; then bad "a header includes outside mode13/"; fi
# The converter's header needs nothing beyond the installed tree.
if grep -n 'nlohmann' "$prefix/include/mode13/gltf.h"; then bad "mode13/gltf.h names a build-only library"; fi

# From an empty folder the installed programs find the installed pack.
mkdir "$work/empty"
cd "$work/empty"
out=$("$prefix/bin/mode13-record" --escape-at 1 --hashes "$work/hashes.txt" </dev/null 2>&1); code=$?
echo "installed mode13-record from an empty folder: $(echo "$out" | tail -1)"
[ "$code" -eq 0 ] && echo "$out" | tail -1 | grep -q '^presents [0-9]*, screen copies [0-9]*, show time' ||
  bad "installed mode13-record: exit $code: $out"
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$prefix/bin/mode13" --no-sound \
      2>&1 >/dev/null </dev/null); code=$?
[ "$code" -eq 1 ] && [ "$err" = "${err#*missing}" ] && echo "$err" | grep -q '^mode13: cannot open a window: ' ||
  bad "installed mode13 without a display: exit $code: $err"
# With the installed pack gone, the message fits an installed program.
mv "$prefix/share/mode13" "$work/pack"
err=$("$prefix/bin/mode13" 2>&1 </dev/null); code=$?
echo "installed mode13 without its pack: $err"
[ "$code" -eq 1 ] && [ "$err" = "${err#*run.sh}" ] && echo "$err" | grep -q 'give --data DIR' ||
  bad "installed mode13 without its pack: exit $code: $err"
mv "$work/pack" "$prefix/share/mode13"
cd "$work"

# An outside CMake project.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$extra_flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; bad "outside project did not build"; }
if [ -x "$work/consumer/draw_scene" ]; then
  out=$("$work/consumer/draw_scene" "$prefix/share/mode13/home.3ds" 30 2>&1); code=$?
  echo "outside project: $(echo "$out" | tail -1)"
  [ "$code" -eq 0 ] && echo "$out" | tail -1 |
    grep -q "^mode13 $version: objects [1-9][0-9]*, vertices [1-9][0-9]*, frames .*, drawn [1-9][0-9]* pixels$" ||
    bad "draw_scene: exit $code: $out"
fi

# The converter in the outside project: the same bytes as the installed tool.
if [ -x "$work/consumer/export_scene" ]; then
  out=$("$work/consumer/export_scene" "$prefix/share/mode13/home.3ds" "$work/home_lib.glb" 2>&1); code=$?
  echo "outside project, glTF: $out"
  [ "$code" -eq 0 ] && echo "$out" | grep -q '^glb [1-9][0-9]* bytes, meshes [1-9][0-9]*, faces [1-9][0-9]*, frames [1-9]' ||
    bad "export_scene: exit $code: $out"
  "$prefix/bin/mode13-scene" export "$prefix/share/mode13/home.3ds" --out "$work/home_tool.glb" ||
    bad "installed mode13-scene export failed"
  cmp -s "$work/home_lib.glb" "$work/home_tool.glb" || bad "the library's home.glb differs from mode13-scene export's"
fi

# The engine alone through pkg-config.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs mode13-scene) || bad "pkg-config knows no mode13-scene"
c++ -std=c++17 -Wall -Wextra -o "$work/scene_only" "$source/tests/install/scene_only.cpp" $flags $extra_flags 2>&1 ||
  bad "pkg-config build failed"
if [ -x "$work/scene_only" ]; then
  out=$("$work/scene_only" "$prefix/share/mode13/temp.3ds" 2>&1); code=$?
  echo "pkg-config build: $out"
  [ "$code" -eq 0 ] && echo "$out" | grep -q '^objects [1-9]' || bad "scene_only: exit $code: $out"
fi

# The converter through pkg-config.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs mode13-gltf) || bad "pkg-config knows no mode13-gltf"
c++ -std=c++17 -Wall -Wextra -o "$work/export_pc" "$source/tests/install/consumer/export_scene.cpp" $flags $extra_flags 2>&1 ||
  bad "pkg-config build of the converter failed"
if [ -x "$work/export_pc" ]; then
  out=$("$work/export_pc" "$prefix/share/mode13/temp.3ds" "$work/temp_pc.glb" 2>&1); code=$?
  echo "pkg-config build, glTF: $out"
  [ "$code" -eq 0 ] && echo "$out" | grep -q '^glb [1-9]' || bad "export_scene (pkg-config): exit $code: $out"
fi

exit $failed
