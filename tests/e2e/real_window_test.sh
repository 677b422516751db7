#!/bin/bash
# Runs the real show in a window under Xvfb with SDL's dummy audio and no
# terminal, in a fresh content pack folder.
#   real_window_test.sh BIN_DIR full     runs to the end: six "ok!", exit 0
#   real_window_test.sh BIN_DIR escape   Escape sent during the first 3D part: ends early, exit 0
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

# Escape: start the show in a private X server, wait for the first scene's load
# messages, then press Escape in its window.
cat >"$work/escape.sh" <<'INNER'
#!/bin/bash
bin_dir=$1; out=$2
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
for _ in 1 2 3 4 5; do
  kill -0 $pid 2>/dev/null || break
  [ -n "$window" ] && timeout 5 xdotool windowfocus "$window" 2>/dev/null
  xdotool keydown Escape
  sleep 0.3
  xdotool keyup Escape
  sleep 2
done
wait $pid
INNER
chmod +x "$work/escape.sh"
start=$(date +%s)
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/escape.sh" "$bin_dir" "$work/out.txt"
code=$?
elapsed=$(( $(date +%s) - start ))
oks=$(grep -c '^ok!$' "$work/out.txt")
echo "exit $code after ${elapsed}s, ok! lines $oks"
cat "$work/out.txt.err"
# The first scene prints two "ok!"; ending there leaves the last four unprinted.
[ "$code" -eq 0 ] && [ "$oks" -eq 2 ]
