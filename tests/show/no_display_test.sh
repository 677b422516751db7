#!/bin/sh
# mode13 with its data in place but no display to open (no X or Wayland
# server, SDL left to choose its driver): one line saying so, exit code 1.
program=$1
dir=$(mktemp -d) || exit 1
cd "$dir" || exit 1
for name in logo demos code gfx music tavo rel punda miro ek dolan break credits1 credits2; do
  head -c 64778 /dev/zero > "$name.sci"
done
for name in temp1 temp2 temp3 phong home1 home2 home3; do
  head -c 66314 /dev/zero > "$name.raw"
done
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$program" 2>&1 >/dev/null </dev/null)
code=$?
cd / && rm -rf "$dir"
echo "exit $code: $err"
# Beside the music's own line (this folder has no song), exactly one line:
# the windowing libraries' own complaints are kept out.
others=$(printf '%s\n' "$err" | grep -v '^mode13: song.it: ')
[ "$code" -eq 1 ] && [ "$(printf '%s\n' "$others" | wc -l)" -eq 1 ] &&
  echo "$others" | grep -q '^mode13: cannot open a window: '
