# Sourced by the web tests and benchmarks (after setting $root, the source
# tree): a scratch folder $work, removed at exit together with the server,
# and serve SITE, which (re)starts web/serve.mjs on a free loopback port over
# SITE and sets $url; when the server does not start it says so and exits
# with $server_failure (1 when unset).
work=$(mktemp -d)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  server_pid=
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

serve() {
  stop_server
  node "$root/web/serve.mjs" "$1" 0 >"$work/server.txt" 2>&1 &
  server_pid=$!
  url=
  for _ in $(seq 100); do
    url=$(sed -n 's/.* at \(http:[^ ]*\)$/\1/p' "$work/server.txt")
    [ -n "$url" ] && return 0
    sleep 0.05
  done
  echo "the server did not start: $(cat "$work/server.txt")"
  exit "${server_failure:-1}"
}
