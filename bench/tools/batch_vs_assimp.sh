#!/bin/bash
# Converting the whole real-file set to .glb: one `mode13-scene export
# FOLDERS --out-dir DIR` (with the default workers, and with --jobs 1)
# against `assimp export FILE OUT.glb` run file by file, in the same run and
# on the same files, each timed ROUNDS times in turn so that all three see
# the same load. Prints the median of each, the ratios, the core count and
# the machine's load before and after.
#   bench/tools/batch_vs_assimp.sh [BUILD_DIR] [ROUNDS]
# The goals: the default workers at least 5 times faster than assimp on a
# machine of 8 cores or more, --jobs 1 not slower. Exit 0 when met, 1 when
# not, 2 when something is missing.
set -u
build=${1:-build}
rounds=${2:-5}
tool="$build/bin/mode13-scene"
[ -x "$tool" ] || { echo "no $tool (build first)"; exit 2; }
command -v assimp >/dev/null || { echo "no assimp (./setup.sh installs assimp-utils)"; exit 2; }

# The real-file set: the folders tests/support/real_files.cpp walks.
folders=()
for f in /usr/share/assimp /usr/share/games/gl-117 /usr/share/s3d /usr/share/games/stormbaancoureur \
         /usr/share/glmark2 /usr/share/sumo/tools/game /usr/share/doc/libqglviewer-doc/examples \
         "$build"/real-files/{libirrlicht-doc,pack-orders,small,lib3ds,assimp-export,ctmconv,osgconv}; do
  [ -d "$f" ] && folders+=("$f")
done
[ ${#folders[@]} -gt 0 ] || { echo "no real files (./setup.sh, then build)"; exit 2; }
mapfile -t files < <(find "${folders[@]}" -type f -iname '*.3ds' | sort)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print ($1) }"; }
run_assimp() {
  rm -rf "$work/assimp" && mkdir -p "$work/assimp"
  local i=0
  for f in "${files[@]}"; do
    i=$((i + 1))
    assimp export "$f" "$work/assimp/$i.glb" >/dev/null 2>&1
  done
}
run_ours() {  # extra arguments: --jobs N
  rm -rf "$work/ours"
  "$tool" export "${folders[@]}" --out-dir "$work/ours" --report "$work/report.json" "$@" >/dev/null
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cores=$(nproc)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Once untimed: the files in the page cache, the programs loaded.
run_assimp
run_ours
converted_assimp=$(ls "$work/assimp" | wc -l)
converted_ours=$(grep -c '"status": "converted"' "$work/report.json")
listed_ours=$(grep -c '"file": ' "$work/report.json")

t_assimp=() t_default=() t_one=()
for ((r = 0; r < rounds; r++)); do
  a=$(now); run_assimp; b=$(now); t_assimp+=("$(calc "$b - $a")")
  a=$(now); run_ours; b=$(now); t_default+=("$(calc "$b - $a")")
  a=$(now); run_ours --jobs 1; b=$(now); t_one+=("$(calc "$b - $a")")
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
m_assimp=$(median "${t_assimp[@]}")
m_default=$(median "${t_default[@]}")
m_one=$(median "${t_one[@]}")
x_default=$(calc "$m_assimp / $m_default")
x_one=$(calc "$m_assimp / $m_one")

printf 'files: %d .3ds (%d listed by mode13-scene, %d converted; %d .glb written by assimp)\n' \
  "${#files[@]}" "$listed_ours" "$converted_ours" "$converted_assimp"
printf 'cores: %d, load average before %s, after %s; %d rounds, medians:\n' "$cores" "$load_before" "$load_after" "$rounds"
printf '  assimp export, file by file       %8.3f s\n' "$m_assimp"
printf '  mode13-scene export (default jobs) %8.3f s  %6.2fx faster\n' "$m_default" "$x_default"
printf '  mode13-scene export --jobs 1       %8.3f s  %6.2fx faster\n' "$m_one" "$x_one"
ok=1
if [ "$cores" -ge 8 ] && [ "$(calc "$x_default < 5")" = 1 ]; then ok=0; echo "goal missed: default jobs under 5x"; fi
if [ "$(calc "$x_one < 1")" = 1 ]; then ok=0; echo "goal missed: --jobs 1 slower than assimp"; fi
[ "$cores" -ge 8 ] || echo "(fewer than 8 cores: the 5x goal is not judged here)"
[ $ok = 1 ] && echo "goals met" && exit 0
exit 1
