#!/usr/bin/env bash
# ./run --demo: serves sample files over FTP on 127.0.0.1 while Quillon runs, with the site
# "Local demo" in Quillon's site list. The server stops when Quillon exits. Each transfer moves at
# most QUILLON_DEMO_RATE bytes a second (2 MiB; 0: no limit), so that the transfer queue can be
# watched, paused and resumed.
# Usage: demo.sh QUILLON [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$1
shift

demo_dir=$("$here/prepare.sh")
rm -f "$demo_dir/port"
# Debian's interpreter, where python3-pyftpdlib lives (another python3 may come first on PATH).
/usr/bin/python3 "$here/server.py" --root "$demo_dir/files" --password-file "$demo_dir/password" \
  --port "${QUILLON_DEMO_PORT:-2121}" --port-file "$demo_dir/port" --watch $$ \
  --rate "${QUILLON_DEMO_RATE:-2097152}" \
  >"$demo_dir/server.log" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 200); do
  [ -s "$demo_dir/port" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The demo FTP server did not start; see $demo_dir/server.log" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$demo_dir/port" ] || { echo "The demo FTP server did not start in time" >&2; exit 1; }
port=$(cat "$demo_dir/port")
echo "Demo FTP server on 127.0.0.1:$port, user demo, serving $demo_dir/files" >&2

# A store the program cannot read is reported by the program itself; the demo goes on.
QUILLON_SITE_PASSWORD=$(cat "$demo_dir/password") \
  "$app" --add-site-if-absent "Local demo" "127.0.0.1:$port" demo --plain-ftp ||
  echo "The site \"Local demo\" could not be added: connect to 127.0.0.1:$port as demo" >&2
"$app" "$@"
