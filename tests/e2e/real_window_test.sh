#!/bin/bash
# Runs the real show in a window under Xvfb with SDL's dummy audio and no
# terminal, in a fresh content pack folder.
#   real_window_test.sh BIN_DIR full     runs to the end: six "ok!", exit 0
#   real_window_test.sh BIN_DIR escape   Escape sent during the first 3D part: ends early, exit 0
#   real_window_test.sh BIN_DIR tap      the same with Escape pressed and released at once
#                                        (one xdotool command without delays: well under a millisecond apart)
#   real_window_test.sh BIN_DIR fullscreen bare|wm
#                                        F11 in the first 3D part, on an X server without a
#                                        window manager or under openbox: the window covers the
#                                        display and the picture is drawn for all of it; F11
#                                        again brings the window back
set -u
bin_dir=$(cd "$1" && pwd)
mode=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin_dir/mode13-content" "$work/content" || { echo "content pack not written"; exit 1; }
cd "$work/content"

export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER

if [ "$mode" = full ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin_dir/mode13" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  oks=$(grep -c '^ok!$' "$work/out.txt")
  echo "exit $code, ok! lines $oks"
  cat "$work/err.txt"
  [ "$code" -eq 0 ] && [ "$oks" -eq 6 ]
  exit $?
fi

if [ "$mode" = fullscreen ]; then
  wm=${3:-bare}
  if [ "$wm" = wm ] && ! command -v openbox >/dev/null; then echo "openbox missing"; exit 1; fi
  cat >"$work/fullscreen.sh" <<'INNER'
#!/bin/bash
bin_dir=$1; out=$2; wm=$3; shots=$4
if [ "$wm" = wm ]; then
  openbox >/dev/null 2>&1 &
  sleep 1
fi
"$bin_dir/mode13" </dev/null >"$out" 2>"$out.err" &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^ok!$' "$out" 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
sleep 1
window=$(timeout 20 xdotool search --sync --name "^mode13$" 2>/dev/null | head -1)
size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
echo "window $(size)"
timeout 5 xdotool windowfocus "$window" 2>/dev/null
xdotool key F11
sleep 2
echo "fullscreen $(size)"
xwd -root -silent >"$shots/fullscreen.xwd"
timeout 5 xdotool windowfocus "$window" 2>/dev/null
xdotool key F11
sleep 2
echo "windowed $(size)"
kill $pid
wait $pid 2>/dev/null
INNER
  chmod +x "$work/fullscreen.sh"
  xvfb-run -a -s "-screen 0 2560x1440x24" "$work/fullscreen.sh" "$bin_dir" "$work/out.txt" "$wm" "$work" \
    >"$work/sizes.txt"
  cat "$work/sizes.txt" "$work/out.txt.err"
  grep -qx "window 1280x960" "$work/sizes.txt" || { echo "the window did not open at 1280x960"; exit 1; }
  grep -qx "fullscreen 2560x1440" "$work/sizes.txt" || { echo "F11 left the window short of the display"; exit 1; }
  grep -qx "windowed 1280x960" "$work/sizes.txt" || { echo "F11 again did not bring the window back"; exit 1; }
  # The picture at 4:3 and a whole factor: 1920x1440 in the middle of the
  # display, black bars of 320 columns on either side. Both halves of the
  # picture show something; the bars are black.
  lit() {  # non-black pixels of a w:h:x:y part of the screenshot
    ffmpeg -loglevel error -i "$work/fullscreen.xwd" -vf "crop=$1" -f rawvideo -pix_fmt gray - |
      tr -d '\000' | wc -c
  }
  left=$(lit 960:1440:320:0); right=$(lit 960:1440:1280:0); bars=$(( $(lit 300:1440:0:0) + $(lit 300:1440:2260:0) ))
  echo "lit pixels: left half $left, right half $right, bars $bars"
  [ "$left" -gt 10000 ] && [ "$right" -gt 10000 ] && [ "$bars" -eq 0 ]
  exit $?
fi

# Escape: start the show in a private X server, wait for the first scene's load
# messages, then press Escape in its window (held 0.3 s, or tapped).
cat >"$work/escape.sh" <<'INNER'
#!/bin/bash
bin_dir=$1; out=$2; mode=$3
"$bin_dir/mode13" </dev/null >"$out" 2>"$out.err" &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^ok!$' "$out" 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
sleep 1
window=$(timeout 20 xdotool search --sync --name "^mode13$" 2>/dev/null | head -1)
# A press can be lost while the window is still settling on a busy machine:
# press again while the show runs, up to five times. Each press during the
# scene must end the show, so more than two "ok!" still fails the test.
# A tap is sent once, after the window has the focus: a tap that the show
# loses is the fault looked for.
tries="1 2 3 4 5"
if [ "$mode" = tap ]; then
  tries=1
  for _ in $(seq 1 50); do
    [ -n "$window" ] && timeout 5 xdotool windowfocus "$window" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    sleep 0.1
  done
  sleep 0.5
fi
for _ in $tries; do
  kill -0 $pid 2>/dev/null || break
  [ -n "$window" ] && timeout 5 xdotool windowfocus "$window" 2>/dev/null
  if [ "$mode" = tap ]; then
    xdotool keydown --delay 0 Escape keyup --delay 0 Escape
  else
    xdotool keydown Escape
    sleep 0.3
    xdotool keyup Escape
  fi
  echo "Escape sent" >>"$out.sent"
  sleep 2
done
wait $pid
INNER
chmod +x "$work/escape.sh"
start=$(date +%s)
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/escape.sh" "$bin_dir" "$work/out.txt" "$mode"
code=$?
elapsed=$(( $(date +%s) - start ))
oks=$(grep -c '^ok!$' "$work/out.txt")
sent=$(grep -c . "$work/out.txt.sent" 2>/dev/null)
echo "exit $code after ${elapsed}s, ok! lines $oks, Escape sent ${sent:-0} times"
cat "$work/out.txt.err"
# The first scene prints two "ok!"; ending there leaves the last four unprinted.
[ "$code" -eq 0 ] && [ "$oks" -eq 2 ]
