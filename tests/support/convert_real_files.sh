#!/bin/sh
# Writes .3ds files with the 3DS writers of other programs that Debian ships,
# from the models of assimp-testmodels, for the real-file set:
#   OUT/assimp-export/   assimp export IN OUT.3ds   (assimp-utils)
#   OUT/ctmconv/         ctmconv IN OUT.3ds         (openctm-tools)
#   OUT/osgconv/         osgconv IN OUT.3ds         (openscenegraph)
# A writer that is not installed is skipped; a model a writer cannot convert
# (it fails, times out or writes nothing) leaves no file. The models are
# taken in sorted order and every writer gives the same bytes for the same
# model, so the set is the same on every machine with the same packages.
#   convert_real_files.sh MODELS_DIR OUT
set -u

# Each conversion alone: bounded in time and memory (some models are made to
# exhaust a reader).
convert() {
  tool=$1 in=$2 dest=$3
  tmp="$dest.part.3ds"
  rm -f "$tmp"
  (
    ulimit -v 4000000 2>/dev/null
    case $tool in
      assimp) exec timeout 120 assimp export "$in" "$tmp" ;;
      ctmconv) exec timeout 120 ctmconv "$in" "$tmp" ;;
      osgconv) exec timeout 120 osgconv "$in" "$tmp" ;;
    esac
  ) </dev/null >/dev/null 2>&1
  if [ $? -eq 0 ] && [ -s "$tmp" ]; then mv "$tmp" "$dest"; else rm -f "$tmp"; fi
}

# The models each writer reads, by extension; the folder of models made to
# break readers is left out.
inputs() {
  find "$models" -type f ! -path '*/invalid/*' | LC_ALL=C sort | grep -iE "\.($1)\$"
}

# One model (the script runs itself for each, four at a time).
if [ "${1:-}" = --one ]; then
  tool=$2 models=$3 dest=$4 model=$5
  # The model's path below the models folder, one name without spaces.
  name=$(printf '%s' "${model#"$models"/}" | sed 's|[/ ()]|_|g')
  convert "$tool" "$model" "$dest/$name.3ds"
  exit 0
fi

models=$1
out=$2
[ -d "$models" ] || exit 0
self=$(command -v "$0" || echo "$0")

run() {
  tool=$1 formats=$2 folder=$3
  command -v "$tool" >/dev/null 2>&1 || return 0
  rm -rf "$out/$folder"
  mkdir -p "$out/$folder"
  inputs "$formats" | tr '\n' '\0' | xargs -0 -P 4 -n 1 sh "$self" --one "$tool" "$models" "$out/$folder" 2>/dev/null
}

run assimp '3ds|obj|dae|fbx|blend|lwo|lws|ase|x|ac|ply|stl|off|nff|irr|irrmesh|mdl|md2|md3|md5mesh|ms3d|cob|smd|q3o|q3s|raw|xgl|zgl|ogex|m3d|b3d|ter|hmp|mesh|3d|csm|bvh|dxf|gltf|glb|amf|3mf|x3d|ifc|ndo|sib|mot|pk3|bsp|lxo|scn' assimp-export
run ctmconv '3ds|obj|dae|ply|stl|lwo|off|ctm' ctmconv
run osgconv '3ds|obj|ply|stl|lwo|ac|x|dxf|off|lws|md2|osg|osgt' osgconv
exit 0
