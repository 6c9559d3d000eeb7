#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the reference server with
# demo data on 127.0.0.1, prints what to type into Quorvel, then starts Quorvel. Closing Quorvel
# stops the server this script started.
#
# The demo organisation is created once, in the server's data directory, and kept between runs.
# Its generated password is printed by "quorvel-server demo" only once, so this script keeps that
# output in demo-credentials.txt (mode 0600) in the data directory to show it again next time.
#
# Environment: QUORVEL_SERVER_DATA (data directory, default $XDG_DATA_HOME/quorvel-server),
# QUORVEL_SERVER_PORT (default 8470), QUORVEL_BUILD_DIR (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
data=${QUORVEL_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quorvel-server}
port=${QUORVEL_SERVER_PORT:-8470}
server_bin=$build/bin/quorvel-server
app_bin=$build/bin/quorvel
credentials=$data/demo-credentials.txt

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

mkdir -p "$data"
chmod 700 "$data"
if [ ! -s "$credentials" ]; then
  echo "Creating the demo organisation in $data ..."
  if ! (umask 077 && "$server_bin" --data "$data" demo > "$credentials.new"); then
    rm -f "$credentials.new"
    echo "The data directory already holds users but no saved demo password." >&2
    echo "Set a new one with: $server_bin --data '$data' set-password demo" >&2
    echo "then keep it in $credentials as a line 'password: ...', or choose another QUORVEL_SERVER_DATA." >&2
    exit 1
  fi
  mv "$credentials.new" "$credentials"
fi
chmod 600 "$credentials"
field() { sed -n "s/^$1: //p" "$credentials" | head -n 1; }

log=$data/server.log
"$server_bin" --data "$data" --listen "127.0.0.1:$port" > "$log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2> /dev/null; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Wait until the server accepts connections (at most 15 s).
for _ in $(seq 1 150); do
  if ! kill -0 "$server_pid" 2> /dev/null; then
    echo "quorvel-server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
    break
  fi
  sleep 0.1
done

cat <<INFO

Quorvel's tracking server is running (log: $log).
Type this into Quorvel:
  Server address:  http://127.0.0.1:$port
  User name:       $(field login)
  Password:        $(field password)
  (Quorvel reads the database name, "$(field database)", from the server.)
The demo password is kept in $credentials (readable by you only).
Closing Quorvel stops the server.

INFO

status=0
"$app_bin" || status=$?
exit "$status"
