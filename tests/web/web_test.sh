#!/bin/bash
# The web build in headless Chromium, compared with the native show.
#   web_test.sh BIN_DIR SITE_DIR full       index.html?check gives the native
#                                           recorder's hash lines, all of them,
#                                           and its summary with 1936 screen copies;
#                                           the site holds at most 8 MB
#   web_test.sh BIN_DIR SITE_DIR escape_2d  the same with Escape from 50 s (the credits)
#   web_test.sh BIN_DIR SITE_DIR escape_3d  the same with Escape from 12 s (a 3D frame)
#   web_test.sh BIN_DIR SITE_DIR bad_data   a missing and a cut picture: the page shows
#                                           the native program's message, nothing runs
#   web_test.sh BIN_DIR SITE_DIR live       the show in real time: the poster, the click,
#                                           pictures and music, Escape held from 12 s
#                                           (the first 3D part) ends the show and the music
#   web_test.sh BIN_DIR SITE_DIR fit        the picture in windows of several sizes: the
#                                           largest 4:3 area that fits, crisp where a whole
#                                           factor fills 80% of it; again after a resize
#   web_test.sh BIN_DIR SITE_DIR phone      phones emulated (iPhone 13, Pixel 5, upright and
#                                           turned, touch): the picture, "tap to start", the
#                                           controls a tap brings up, stray taps, "Skip part"
#                                           and "End show"
#   web_test.sh BIN_DIR SITE_DIR keyboard   the start button has the focus; Enter starts
#                                           the show, and Space
#   web_test.sh BIN_DIR SITE_DIR escape_tap Escape pressed and released between two polls
#                                           (one task): seen in the logo part and in a 3D frame
# Exits 77 (skipped) without the site, node, chromium or puppeteer-core.
set -u
bin_dir=$(cd "$1" && pwd)
site=$2
mode=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
chromium=${CHROMIUM:-/usr/bin/chromium}

skip() { echo "skipped: $1"; exit 77; }
[ -f "$site/index.html" ] && [ -f "$site/mode13.wasm" ] || skip "no web build in $site (./run.sh --web --build-only)"
command -v node >/dev/null || skip "no node"
[ -x "$chromium" ] || skip "no chromium at $chromium"
[ -f "$root/web/node_modules/puppeteer-core/package.json" ] || skip "no puppeteer-core (./setup.sh --web)"

# $work, and serve SITE, which sets $url.
. "$here/site_server.sh"

# Runs the check page and the native recorder with the same arguments and
# the same data, and compares them.
compare() {
  local query=$1; shift
  "$bin_dir/mode13-record" --data "$site/data" --hashes "$work/native.txt" "$@" >"$work/record.txt" ||
    { echo "the native recorder failed"; exit 1; }
  serve "$site"
  node "$here/browse.mjs" check "${url}index.html?$query" "$work/web.txt" >"$work/browse.txt" 2>&1 ||
    { cat "$work/browse.txt"; echo "the browser run failed"; exit 1; }
  grep -v '^console: ok!$' "$work/browse.txt"
  native_summary=$(tail -1 "$work/record.txt")
  web_summary=$(tail -1 "$work/web.txt")
  echo "native: $native_summary"
  echo "web:    $web_summary"
  [ "$web_summary" = "$native_summary" ] || { echo "the summaries differ"; exit 1; }
  head -n -1 "$work/web.txt" >"$work/web_hashes.txt"
  lines=$(wc -l <"$work/native.txt")
  [ "$lines" -gt 100 ] || { echo "only $lines presentations"; exit 1; }
  if ! cmp -s "$work/native.txt" "$work/web_hashes.txt"; then
    first=$(diff <(cat -n "$work/native.txt") <(cat -n "$work/web_hashes.txt") | sed -n '2p')
    echo "the hash lines differ (native $lines lines, web $(wc -l <"$work/web_hashes.txt")); first: $first"
    exit 1
  fi
  echo "all $lines hash lines equal"
}

copies() { echo "$1" | sed -n 's/.*screen copies \([0-9]*\),.*/\1/p'; }

case "$mode" in
  full)
    size=$(du -sb "$site" | cut -f1)
    echo "the site holds $size bytes"
    [ "$size" -le 8000000 ] || { echo "the site is larger than 8 MB"; exit 1; }
    compare check
    [ "$(copies "$web_summary")" = 1936 ] || { echo "not 1936 screen copies"; exit 1; }
    [ "$lines" = 4305 ] || { echo "expected 4305 presentations"; exit 1; }
    ;;
  escape_2d)
    # Held from the credits on: that part ends, the show ends normally.
    compare "check&escape-at=50" --escape-at 50
    c=$(copies "$web_summary")
    [ "$c" -gt 1400 ] && [ "$c" -lt 1936 ] || { echo "ended at copy $c"; exit 1; }
    ;;
  escape_3d)
    # Held from 12 s, in a frame of the first 3D part (its 500 frames follow
    # copy 51): the renderer's poll ends the show in that frame.
    compare "check&escape-at=12" --escape-at 12
    c=$(copies "$web_summary")
    [ "$c" -gt 51 ] && [ "$c" -lt 551 ] || { echo "ended at copy $c"; exit 1; }
    ;;
  bad_data)
    for case in missing short; do
      rm -rf "$work/site"
      cp -r "$site" "$work/site"
      if [ "$case" = missing ]; then
        rm "$work/site/data/gfx.sci"
      else
        head -c 5000 "$site/data/temp2.raw" >"$work/site/data/temp2.raw"
      fi
      expected=$(cd "$work/site/data" && "$bin_dir/mode13" 2>&1 </dev/null)
      [ -n "$expected" ] || { echo "the native program said nothing"; exit 1; }
      serve "$work/site"
      node "$here/browse.mjs" message "${url}index.html" >"$work/browse.txt" 2>&1 ||
        { cat "$work/browse.txt"; echo "the browser run failed"; exit 1; }
      echo "$case: native \"$expected\""
      echo "$case: page   \"$(sed -n 's/^notice: //p' "$work/browse.txt")\""
      grep -qx "state: failed" "$work/browse.txt" || { cat "$work/browse.txt"; echo "the show ran"; exit 1; }
      grep -qxF "notice: $expected" "$work/browse.txt" || { echo "another message"; exit 1; }
    done
    ;;
  live)
    serve "$site"
    node "$here/browse.mjs" live "${url}index.html" "$work" --escape >"$work/browse.txt" 2>&1 ||
      { cat "$work/browse.txt"; echo "the browser run failed"; exit 1; }
    grep -v '^console: ok!$' "$work/browse.txt"
    grep -qx 'state before the click: poster' "$work/browse.txt" || { echo "no poster"; exit 1; }
    grep -q '^first picture [0-9]* ms after the click$' "$work/browse.txt" || { echo "no picture"; exit 1; }
    # Music: some of the four readings in the first seconds are far from silence.
    sed -n 's/^music RMS at 1..4 s: //p' "$work/browse.txt" | tr ' ' '\n' |
      awk '$1 > 0.005 { loud++ } END { exit !(loud >= 2) }' || { echo "no music"; exit 1; }
    grep -q '^after Escape at 12 s: state ended, notice "The show has ended\..*", audio suspended$' \
      "$work/browse.txt" || { echo "Escape did not end the show and its music"; exit 1; }
    ;;
  fit)
    serve "$site"
    node "$here/browse.mjs" fit "${url}index.html" "$work" >"$work/browse.txt" 2>&1 ||
      { cat "$work/browse.txt"; echo "the browser run failed"; exit 1; }
    cat "$work/browse.txt"
    expect() { grep -qF "$1" "$work/browse.txt" || { echo "expected: $1"; exit 1; }; }
    # A narrow window gets the whole width at 4:3; a whole factor where it
    # fills enough; no window leaves the picture outside it.
    expect "window: viewport 600x800 at 1, picture 600.0x450.0"
    expect "window: viewport 1280x960 at 1, picture 1280.0x960.0 (device 1280x960, aspect 1.3333), 100.0% of the 4:3 area that fits, crisp 4"
    expect "window: viewport 1000x700 at 1, picture 933.0x700.0"
    expect "window: viewport 700x540 at 2, picture 640.0x480.0 (device 1280x960, aspect 1.3333), 83.6% of the 4:3 area that fits, crisp 4"
    expect "resized: viewport 600x800 at 1, picture 600.0x450.0"
    ! grep -q "NOT INSIDE" "$work/browse.txt" || { echo "a picture reaches outside its window"; exit 1; }
    ;;
  phone)
    serve "$site"
    node "$here/browse.mjs" phone "${url}index.html" "$work" >"$work/browse.txt" 2>&1
    code=$?
    grep -v '^console: ok!$' "$work/browse.txt"
    [ "$code" -eq 0 ] || { echo "the phone checks failed"; exit 1; }
    [ "$(grep -c '^ok: ' "$work/browse.txt")" -eq 76 ] || { echo "checks missing"; exit 1; }
    ;;
  keyboard)
    serve "$site"
    node "$here/browse.mjs" keyboard "${url}index.html" >"$work/browse.txt" 2>&1 ||
      { cat "$work/browse.txt"; echo "the browser run failed"; exit 1; }
    cat "$work/browse.txt"
    [ "$(grep -c '^focus on the poster: button#start "click to start", found by its name: true$' "$work/browse.txt")" -eq 2 ] ||
      { echo "the start button does not have the focus"; exit 1; }
    for key in Enter Space; do
      grep -q "^after $key: state running, screen copies [1-9]" "$work/browse.txt" ||
        { echo "$key did not start the show"; exit 1; }
    done
    ;;
  escape_tap)
    serve "$site"
    node "$here/browse.mjs" escape_tap "${url}index.html" >"$work/browse.txt" 2>&1 ||
      { cat "$work/browse.txt"; echo "the browser run failed"; exit 1; }
    grep -v '^console: ok!$' "$work/browse.txt"
    # Both events come in one task of the page, so between two polls of the
    # program whatever the gap their time stamps show (under a millisecond
    # on an idle machine). Pressed at copy T of the logo part's 50: it ends
    # within a few frames.
    tapped=$(sed -n 's/^logo part: Escape keydown keyup, \([0-9.]*\) ms apart at copy \([0-9]*\)$/\2/p' "$work/browse.txt")
    ended=$(sed -n 's/^logo part ended at copy \(-*[0-9]*\)$/\1/p' "$work/browse.txt")
    [ -n "$tapped" ] && [ -n "$ended" ] || { echo "no tap in the logo part"; exit 1; }
    [ "$ended" -gt 0 ] && [ "$ended" -le $((tapped + 4)) ] || { echo "the tap did not end the logo part"; exit 1; }
    grep -q '^3D part: Escape keydown keyup, ' "$work/browse.txt" || { echo "no quick tap in the 3D part"; exit 1; }
    grep -q '^after it: state ended' "$work/browse.txt" || { echo "the tap in a 3D frame did not end the show"; exit 1; }
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
