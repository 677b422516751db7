#!/bin/bash
# The converter page against the native export on one scene file (by
# default the pack's home.3ds), in turn, ROUNDS times each:
#   native  `mode13-scene export FILE --out X.glb`: the process's CPU time
#           (user + system)
#   page    convert.html in a fresh headless Chromium given FILE: from the
#           Chromium trace, the CPU time of the page's main thread and of its
#           worker from the file given to the scene drawn (that span holds
#           the file's reading, info, the export and the viewer's opening),
#           and the page's own clock of its export step
# Prints the medians, the main thread's ratio to the native export, the
# core count and the load before and after.
#   bench/web/convert_vs_native.sh [BUILD_DIR] [SITE_DIR] [ROUNDS] [FILE]
# The goal: the page's main-thread CPU at most twice the native export's.
# Exit 0 when met, 1 when not, 2 when something is missing.
set -u
build=${1:-build}
site=${2:-build-web/site}
rounds=${3:-5}
file=${4:-$build/pack/home.3ds}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="$build/bin/mode13-scene"
[ -x "$tool" ] || { echo "no $tool (build first)"; exit 2; }
[ -f "$site/convert.html" ] || { echo "no converter page in $site (./run.sh --web --build-only)"; exit 2; }
[ -f "$file" ] || { echo "no $file"; exit 2; }

server_failure=2  # something missing, as above
. "$root/tests/web/site_server.sh"
serve "$site"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "file: $file; $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
TIMEFORMAT='%3U %3S'
for round in $(seq "$rounds"); do
  { time "$tool" export "$file" --out "$work/native.glb" >/dev/null 2>&1; } 2>"$work/time.txt"
  awk '{ printf "%.1f\n", ($1 + $2) * 1000 }' "$work/time.txt" >>"$work/native.txt"
  rm -rf "$work/out"
  mkdir -p "$work/out"
  TRACE=1 node "$root/tests/web/convert.mjs" "${url}convert.html" "$work/out" 0 "$file" >"$work/page.txt" 2>&1 ||
    { cat "$work/page.txt"; echo "the page run failed"; exit 2; }
  sed -n 's/^thread CPU: .*CrRendererMain \([0-9.]*\) ms.*/\1/p' "$work/page.txt" >>"$work/main.txt"
  sed -n 's/^thread CPU: .*DedicatedWorker thread \([0-9.]*\) ms.*/\1/p' "$work/page.txt" >>"$work/worker.txt"
  sed -n 's/^timings: .*export \([0-9.]*\).*/\1/p' "$work/page.txt" >>"$work/export.txt"
done
native=$(median <"$work/native.txt")
main=$(median <"$work/main.txt")
worker=$(median <"$work/worker.txt")
export_ms=$(median <"$work/export.txt")
echo "native export: CPU $native ms (median of $rounds)"
echo "page: main thread CPU $main ms, worker CPU $worker ms, the export step $export_ms ms (medians)"
ratio=$(awk -v a="$main" -v b="$native" 'BEGIN { printf "%.2f", a / b }')
echo "main thread / native export: $ratio; load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }'
