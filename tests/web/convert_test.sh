#!/bin/bash
# The converter page (convert.html) in headless Chromium, against the
# native scene tool on the same files.
#   convert_test.sh BIN_DIR SITE_DIR show FRAME SCENE [PICTURE...]
#       the page is given SCENE and its pictures through its file input: it
#       draws the scene (the picture of FRAME has the model in it, and is the
#       picture `mode13-scene render` makes of that frame), lists the same
#       lines as `mode13-scene info`, and its "Download .glb" gives the same
#       bytes as `mode13-scene export`; a drag orbits, the wheel and a pinch zoom and
#       the home button brings back the first view; it asks for nothing but
#       the site's own files
#   convert_test.sh BIN_DIR SITE_DIR formats
#       the same for a scene whose map is a PNG with alpha, a grey PNG, a
#       JPEG and two GIFs in turn (made by ffmpeg)
#   convert_test.sh BIN_DIR SITE_DIR folder
#       a folder of two scenes and the maps of one, given to the folder
#       picker and dropped on the page: the first scene is shown with the
#       native info and .glb, and both are offered
#   convert_test.sh BIN_DIR SITE_DIR bad
#       files that are not scenes (text, an empty one) and a real file cut
#       short (assimp's test1.3ds, where installed): the page
#       shows the native tool's message and draws nothing
# Exits 77 (skipped) without the site, node, chromium, puppeteer-core or
# the real files.
set -u
bin_dir=$(cd "$1" && pwd)
site=$2
mode=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
chromium=${CHROMIUM:-/usr/bin/chromium}

skip() { echo "skipped: $1"; exit 77; }
[ -f "$site/convert.html" ] && [ -f "$site/converter.wasm" ] || skip "no web build in $site (./run.sh --web --build-only)"
command -v node >/dev/null || skip "no node"
[ -x "$chromium" ] || skip "no chromium at $chromium"
[ -f "$root/web/node_modules/puppeteer-core/package.json" ] || skip "no puppeteer-core (./setup.sh --web)"

. "$here/site_server.sh"
serve "$site"

# Gives the files in $work/in to the page; its report in $work/page.txt.
browse() {
  local frame=$1; shift
  rm -rf "$work/out"
  mkdir -p "$work/out"
  node "$here/convert.mjs" "${url}convert.html" "$work/out" "$frame" "$@" >"$work/page.txt" 2>&1 ||
    { cat "$work/page.txt"; echo "the browser run failed"; exit 1; }
  grep -v '^console: ok!$' "$work/page.txt"
  if grep -q '^foreign request: ' "$work/page.txt"; then echo "the page asked for other files"; exit 1; fi
  # The watch saw the worker's own requests too (the worker fetches the program).
  if grep -q '^state: shown' "$work/page.txt" && ! grep -q '^requested: .*converter\.wasm' "$work/page.txt"; then
    echo "the worker's requests were not seen"
    exit 1
  fi
}

# The page against the native tool on SCENE and its pictures: FRAME's
# picture, the info lines, the .glb, the controls.
show_files() {
  local frame=$1 scene=$2
  shift 2
  rm -rf "$work/in" "$work/native.rgba"
  # The files side by side, as the page keeps them.
  mkdir -p "$work/in"
  cp "$scene" "$@" "$work/in/"
  name=$(basename "$scene")
  files=()
  for file in "$scene" "$@"; do files+=("$work/in/$(basename "$file")"); done
  (cd "$work/in" && "$bin_dir/mode13-scene" info "$name" >"$work/native_info.txt") ||
    { echo "native info failed"; exit 1; }
  (cd "$work/in" && "$bin_dir/mode13-scene" export "$name" --out "$work/native.glb") ||
    { echo "native export failed"; exit 1; }
  (cd "$work/in" && "$bin_dir/mode13-scene" render "$name" --frame "$frame" --out "$work/native.png" >/dev/null) ||
    { echo "native render failed"; exit 1; }
  browse "$frame" "${files[@]}"
  grep -qx 'state: shown' "$work/page.txt" || { echo "the page did not draw the scene"; exit 1; }
  # The model is in the picture: a good share of pixels, not all of one colour.
  read -r differ colours < <(sed -n 's/^picture: \([0-9]*\) pixels of \([0-9]*\) colours.*/\1 \2/p' "$work/page.txt")
  [ "${differ:-0}" -ge 1280 ] && [ "${colours:-0}" -ge 2 ] ||
    { echo "the picture shows too little: ${differ:-0} pixels, ${colours:-0} colours"; exit 1; }
  # The same picture as the native renderer's of that frame.
  ffmpeg -v error -i "$work/native.png" -f rawvideo -pix_fmt rgba "$work/native.rgba" ||
    { echo "ffmpeg cannot read the native picture"; exit 1; }
  node -e '
    const fs = require("fs");
    const a = fs.readFileSync(process.argv[1]), b = fs.readFileSync(process.argv[2]);
    let differ = 0;
    for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++differ;
    console.log(`pixels that differ from the native render: ${a.length === b.length ? differ : "sizes differ"}`);
    process.exit(a.length === b.length && differ === 0 ? 0 : 1);' "$work/native.rgba" "$work/out/picture.rgba" ||
    { echo "the page's picture is not the native render"; exit 1; }
  grep -qx 'controls: drag moves the view, wheel zooms, pinch zooms, home brings back the start' "$work/page.txt" ||
    { echo "the view's controls do not work"; exit 1; }
  printf '\n' >>"$work/out/info.txt"
  if ! cmp -s "$work/native_info.txt" "$work/out/info.txt"; then
    diff "$work/native_info.txt" "$work/out/info.txt" | head -20
    echo "the page's info differs from the native info"
    exit 1
  fi
  echo "info: $(wc -l <"$work/native_info.txt") lines as native"
  glb="$work/out/download/${name%.*}.glb"
  [ -f "$glb" ] || { echo "no .glb downloaded"; exit 1; }
  cmp "$work/native.glb" "$glb" || { echo "the downloaded .glb differs from the native export"; exit 1; }
  echo "download: $(stat -c %s "$glb") bytes, the same as the native export"
}

case "$mode" in
  show)
    frame=$4
    scene=$5
    shift 5
    for file in "$scene" "$@"; do [ -f "$file" ] || skip "no $file"; done
    show_files "$frame" "$scene" "$@"
    ;;
  formats)
    # One scene, its map TEST.PNG in every kind the browser decodes for the
    # program, the kind told by the bytes: the same picture and .glb as
    # native, which for a GIF (written again as PNG) means the same pixels.
    real=/usr/share/assimp/models/3DS/cube_with_diffuse_texture.3DS
    [ -f "$real" ] || skip "no $real"
    command -v ffmpeg >/dev/null || skip "no ffmpeg"
    mkdir -p "$work/pictures"
    (cd "$work/pictures" &&
      ffmpeg -v error -f lavfi -i nullsrc=s=96x80 \
        -vf "format=rgba,geq=r='X*2':g='Y*3':b='200':a='min(255,(X+Y)*2)'" -frames:v 1 alpha.png &&
      ffmpeg -v error -f lavfi -i testsrc=s=120x90 -frames:v 1 -pix_fmt gray grey.png &&
      ffmpeg -v error -f lavfi -i testsrc=s=120x90 -frames:v 1 photo.jpg &&
      ffmpeg -v error -f lavfi -i testsrc=s=100x75 -frames:v 1 -f gif plain.gif &&
      ffmpeg -v error -f lavfi -i nullsrc=s=64x64 \
        -vf "format=rgba,geq=r='X*4':g='Y*4':b='0':a='if(gt(X,32),255,0)'" -frames:v 1 -f gif clear.gif) ||
      { echo "ffmpeg cannot make the pictures"; exit 1; }
    for picture in alpha.png grey.png photo.jpg plain.gif clear.gif; do
      mkdir -p "$work/case/$picture"
      cp "$real" "$work/case/$picture/"
      cp "$work/pictures/$picture" "$work/case/$picture/test.png"
      echo "== $picture as test.png"
      show_files 10 "$work/case/$picture/$(basename "$real")" "$work/case/$picture/test.png"
    done
    ;;
  folder)
    # A folder with two scenes, the maps of one in a folder of their own,
    # given to the folder picker: the page opens the first scene, finds its
    # maps, and offers both.
    real=/usr/share/assimp/models/3DS
    for file in "$real/test1.3ds" "$real/IMAGE1.jpg" "$real/IMAGE2.jpg" "$real/CWALL02.jpg" \
                "$real/RotatingCube.3DS"; do
      [ -f "$file" ] || skip "no $file"
    done
    mkdir -p "$work/in/models/maps" "$work/in/more"
    cp "$real/test1.3ds" "$work/in/models/"
    cp "$real/IMAGE1.jpg" "$real/IMAGE2.jpg" "$real/CWALL02.jpg" "$work/in/models/maps/"
    cp "$real/RotatingCube.3DS" "$work/in/more/"
    scene=in/models/test1.3ds
    (cd "$work" && "$bin_dir/mode13-scene" info "$scene" >"$work/native_info.txt" &&
      "$bin_dir/mode13-scene" export "$scene" --out "$work/native.glb") || { echo "native tool failed"; exit 1; }
    for way in FOLDER DROP; do
      echo "== the folder by $([ $way = FOLDER ] && echo "the folder picker" || echo "a drop")"
      if [ "$way" = FOLDER ]; then FOLDER=1 browse 0 "$work/in"; else DROP=1 browse 0 "$work/in"; fi
      grep -qx 'state: shown' "$work/page.txt" || { echo "the page did not draw the scene"; exit 1; }
      printf '\n' >>"$work/out/info.txt"
      cmp -s "$work/native_info.txt" "$work/out/info.txt" ||
        { diff "$work/native_info.txt" "$work/out/info.txt" | head; echo "not the info of $scene"; exit 1; }
      cmp "$work/native.glb" "$work/out/download/test1.glb" || { echo "not the native export"; exit 1; }
      grep -qx 'scenes: in/models/test1.3ds, in/more/RotatingCube.3DS' "$work/page.txt" ||
        { echo "the page does not offer both scenes"; exit 1; }
      echo "the first of the folder's scenes shown, its info and .glb as native"
    done
    ;;
  bad)
    mkdir -p "$work/in"
    echo "a note, not a scene" >"$work/in/notes.3ds"
    : >"$work/in/empty.3ds"
    head -c 3000 "$root/tests/web/convert.mjs" >"$work/in/text.scb"
    names=(notes.3ds empty.3ds text.scb)
    real=/usr/share/assimp/models/3DS/test1.3ds
    if [ -f "$real" ]; then
      head -c 2000 "$real" >"$work/in/cut.3ds"
      names+=(cut.3ds)
    fi
    for name in "${names[@]}"; do
      expected=$(cd "$work/in" && "$bin_dir/mode13-scene" info "$name" 2>&1 >/dev/null)
      [ -n "$expected" ] || { echo "the native tool said nothing about $name"; exit 1; }
      browse 0 "$work/in/$name"
      echo "$name: native \"$expected\""
      grep -qx 'state: failed' "$work/page.txt" || { echo "the page drew $name"; exit 1; }
      grep -qxF "message: $expected" "$work/page.txt" || { echo "another message"; exit 1; }
    done
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
