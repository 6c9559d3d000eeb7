#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the reference server with
# demo data on 127.0.0.1, prints what to type into Quorvel, then starts Quorvel. Closing Quorvel
# stops the server this script started.
#
# The demo organisation is created once, in the server's data directory, and kept between runs.
# Its password is never written to disk: the first run prints the one "quorvel-server demo"
# generated, and every later run sets a fresh random password for the demo user and prints that.
# Sessions already signed in stay valid.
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
account=$data/demo-account.txt   # login and database name only, never the password

"$root/scripts/install-deps.sh"
# Only what runs: the program (which pulls in libpixvane) and the server; tests, benchmarks and
# sanitizer builds are scripts/test.sh's.
"$root/scripts/build.sh" quorvel pixvane quorvel-server

mkdir -p "$data"
chmod 700 "$data"
field() { sed -n "s/^$1: //p" "$account" | head -n 1; }
if [ ! -s "$account" ]; then
  echo "Creating the demo organisation in $data ..."
  if ! seeded=$("$server_bin" --data "$data" demo); then
    echo "The data directory already holds users but no demo account record." >&2
    echo "Choose another QUORVEL_SERVER_DATA, or set a password with: $server_bin --data '$data' set-password LOGIN" >&2
    exit 1
  fi
  password=$(sed -n 's/^password: //p' <<< "$seeded")
  (umask 077 && grep -E '^(database|login): ' <<< "$seeded" > "$account")
else
  password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  password=${password:0:16}
  # --keep-sessions: a Quorvel already signed in as the demo user stays signed in.
  printf '%s\n' "$password" | "$server_bin" --data "$data" --keep-sessions set-password "$(field login)" > /dev/null
fi

log=$data/server.log
# The server creates its log for its owner only (it names logins and addresses).
"$server_bin" --data "$data" --listen "127.0.0.1:$port" --log "$log" &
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
    cat "$log" >&2 2> /dev/null || true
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
  Password:        $password
  (Quorvel reads the database name, "$(field database)", from the server.)
The password is not stored anywhere: the next run prints a new one.
Closing Quorvel stops the server.

INFO

status=0
"$app_bin" || status=$?
exit "$status"
