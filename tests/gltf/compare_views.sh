#!/bin/bash
# Puts three.js's view of an export beside the engine's own picture of the
# same frame, for the content pack's temp.3ds and home.3ds at two frames
# each, with the show's textures. Not part of the test suite: it needs
# Debian's chromium (./setup.sh --web installs it) and writes PNGs to look at.
#
#   tests/gltf/compare_views.sh [OUT_DIR]      (default build/gltf-views)
#
# For each scene and frame: SCENE-FRAME-three.png (640x480),
# SCENE-FRAME-engine.png (mode13-scene render, 320x200 at 4:3 shown as
# 640x480) and SCENE-FRAME-both.png with the two side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-build/gltf-views}
bin=build/bin
modules=build/npm/gltf/node_modules
pack=$(mktemp -d)
trap 'rm -rf "$pack"' EXIT
mkdir -p "$out"
"$bin/mode13-content" "$pack" >/dev/null

textures() {  # the show's slot plan of a scene, as --texture options
  case "$1" in
    temp) echo "--texture 0=$pack/temp2.raw --texture 1=$pack/temp2.raw"
          for k in $(seq 2 13); do echo "--texture $k=$pack/temp3.raw"; done ;;
    home) echo "--texture 1=$pack/home1.raw --texture 2=$pack/home1.raw"
          for k in 5 6 7; do echo "--texture $k=$pack/home3.raw"; done
          for k in $(seq 8 26); do echo "--texture $k=$pack/home2.raw"; done
          for k in $(seq 27 69); do echo "--texture $k=$pack/home1.raw"; done ;;
  esac
}
# The show draws these environment-mapped; glTF has no such mapping, so the
# export shows them in their plain colour.
env_slots() {
  case "$1" in
    temp) for k in $(seq 14 19); do echo "--texture $k=$pack/temp1.raw --env $k"; done ;;
    home) echo "--texture 0=$pack/phong.raw --env 0"
          for k in 3 4; do echo "--texture $k=$pack/phong.raw --env $k"; done ;;
  esac
}

for scene in temp home; do
  case "$scene" in temp) frames="100 600" ;; home) frames="300 900" ;; esac
  # shellcheck disable=SC2046
  "$bin/mode13-scene" export "$pack/$scene.3ds" --out "$out/$scene.glb" $(textures $scene)
  node tests/gltf/view.js "$modules" "$out/$scene.glb" "$out/$scene" $frames >/dev/null
  for f in $frames; do
    mv "$out/$scene-$f.png" "$out/$scene-$f-three.png"
    # shellcheck disable=SC2046
    "$bin/mode13-scene" render "$pack/$scene.3ds" --frame "$f" --out "$out/$scene-$f-engine.png" \
        --scale 2 $(textures $scene) $(env_slots $scene) >/dev/null
    ffmpeg -loglevel error -y -i "$out/$scene-$f-three.png" -i "$out/$scene-$f-engine.png" \
        -filter_complex "[0]format=rgb24[a];[1]scale=640:480:flags=neighbor,format=rgb24[b];[a][b]hstack" \
        "$out/$scene-$f-both.png"
    echo "$out/$scene-$f-both.png"
  done
done
