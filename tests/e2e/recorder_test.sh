#!/bin/bash
# The recorder on a fresh content pack.
#   recorder_test.sh BIN_DIR stills   two runs of stills are identical, the summary counts 1936 copies
#   recorder_test.sh BIN_DIR video    an MP4 with 70 fps video and audio of the same length
#   recorder_test.sh BIN_DIR escape   Escape held from 10 s, in the first 3D part, ends the show there
#   recorder_test.sh BIN_DIR hashes   one hash line per presentation, the same beside stills, and
#                                     the same up to the Escape of a run that ends early
set -u
bin_dir=$(cd "$1" && pwd)
mode=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin_dir/mode13-content" "$work/content" || { echo "content pack not written"; exit 1; }

summary() { tail -1 "$1"; }

case "$mode" in
  stills)
    for run in 1 2; do
      "$bin_dir/mode13-record" --data "$work/content" --stills "$work/stills$run" --every 35 \
        >"$work/out$run.txt" || { echo "run $run failed"; exit 1; }
    done
    echo "summary: $(summary "$work/out1.txt")"
    summary "$work/out1.txt" | grep -q '^presents [0-9]*, screen copies 1936, show time [0-9.]* s$' ||
      { echo "unexpected summary"; exit 1; }
    [ "$(grep -c '^ok!$' "$work/out1.txt")" -eq 6 ] || { echo "expected six ok!"; exit 1; }
    count=$(ls "$work/stills1" | wc -l)
    [ "$count" -gt 100 ] || { echo "only $count stills"; exit 1; }
    (cd "$work/stills1" && sha256sum *.png) >"$work/h1"
    (cd "$work/stills2" && sha256sum *.png) >"$work/h2"
    diff -q "$work/h1" "$work/h2" || { echo "the two recordings differ"; exit 1; }
    echo "$count stills, identical in both runs"
    ;;
  video)
    command -v ffprobe >/dev/null || { echo "ffprobe missing"; exit 1; }
    "$bin_dir/mode13-record" --data "$work/content" --video "$work/show.mp4" >"$work/out.txt" ||
      { echo "recording failed"; exit 1; }
    echo "summary: $(summary "$work/out.txt")"
    show_time=$(summary "$work/out.txt" | sed -n 's/.*show time \([0-9.]*\) s$/\1/p')
    ffprobe -v error -show_entries stream=codec_type,r_frame_rate,duration -of csv=p=0 \
      "$work/show.mp4" >"$work/streams.txt"
    cat "$work/streams.txt"
    video=$(grep ',video,\|^video' "$work/streams.txt" || true)
    grep -q '^video,70/1,' "$work/streams.txt" || { echo "no 70 fps video stream"; exit 1; }
    audio_duration=$(sed -n 's/^audio,[^,]*,\([0-9.]*\)$/\1/p' "$work/streams.txt")
    video_duration=$(sed -n 's/^video,[^,]*,\([0-9.]*\)$/\1/p' "$work/streams.txt")
    [ -n "$audio_duration" ] || { echo "no audio stream"; exit 1; }
    awk -v a="$audio_duration" -v v="$video_duration" -v t="$show_time" \
      'BEGIN { d1 = a - v; d2 = v - t; if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2;
               exit !(d1 < 0.1 && d2 < 0.1) }' ||
      { echo "lengths differ: audio $audio_duration, video $video_duration, show $show_time"; exit 1; }
    ;;
  escape)
    "$bin_dir/mode13-record" --data "$work/content" --escape-at 10 >"$work/out.txt" ||
      { echo "recording failed"; exit 1; }
    echo "summary: $(summary "$work/out.txt")"
    [ "$(grep -c '^ok!$' "$work/out.txt")" -eq 2 ] || { echo "expected the first scene only"; exit 1; }
    copies=$(summary "$work/out.txt" | sed -n 's/.*screen copies \([0-9]*\),.*/\1/p')
    # Parts A, B and C up to 10 s: about 50 + 1 + 150 copies.
    [ "$copies" -gt 100 ] && [ "$copies" -lt 400 ] || { echo "ended at copy $copies"; exit 1; }
    ;;
  hashes)
    "$bin_dir/mode13-record" --data "$work/content" --hashes "$work/alone.txt" >"$work/out.txt" ||
      { echo "recording failed"; exit 1; }
    echo "summary: $(summary "$work/out.txt")"
    presents=$(summary "$work/out.txt" | sed -n 's/^presents \([0-9]*\),.*/\1/p')
    [ "$(wc -l <"$work/alone.txt")" -eq "$presents" ] || { echo "not one line per presentation"; exit 1; }
    [ "$(grep -cv '^[0-9a-f]\{16\}$' "$work/alone.txt")" -eq 0 ] || { echo "a line is not a hash"; exit 1; }
    [ "$(sort -u "$work/alone.txt" | wc -l)" -gt 1000 ] || { echo "too few different pictures"; exit 1; }
    "$bin_dir/mode13-record" --data "$work/content" --stills "$work/stills" --every 500 \
      --hashes "$work/beside.txt" >/dev/null || { echo "recording with stills failed"; exit 1; }
    cmp -s "$work/alone.txt" "$work/beside.txt" || { echo "hashes differ beside stills"; exit 1; }
    # Escape from 10 s: the 700 presentations before it are the full show's.
    "$bin_dir/mode13-record" --data "$work/content" --escape-at 10 --hashes "$work/escape.txt" \
      >/dev/null || { echo "recording with Escape failed"; exit 1; }
    lines=$(wc -l <"$work/escape.txt")
    [ "$lines" -gt 700 ] && [ "$lines" -lt "$presents" ] || { echo "$lines lines with Escape"; exit 1; }
    cmp -s <(head -700 "$work/alone.txt") <(head -700 "$work/escape.txt") ||
      { echo "the run with Escape differs before it"; exit 1; }
    # A file that cannot be written stops the recorder before the show.
    if "$bin_dir/mode13-record" --data "$work/content" --hashes "$work/no/such/folder" \
         >"$work/bad.txt" 2>&1; then echo "unwritable file accepted"; exit 1; fi
    grep -q '^mode13-record: .*no/such/folder: ' "$work/bad.txt" || { echo "no message"; exit 1; }
    ;;
esac
