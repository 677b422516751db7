#!/bin/sh
# mode13 started in an empty folder: one line naming the first missing file,
# exit code 1.
program=$1
dir=$(mktemp -d) || exit 1
cd "$dir" || exit 1
out=$("$program" 2>&1 </dev/null)
code=$?
cd / && rm -rf "$dir"
echo "exit $code: $out"
[ "$code" -eq 1 ] && [ "$out" = "mode13: logo.sci: missing (run ./run.sh to build the content pack)" ]
