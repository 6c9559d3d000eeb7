#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs every test with ctest.
# Tests start their own fixtures (X servers, D-Bus, HTTP servers) per test, so they run in parallel.
# Extra arguments go to ctest (for example: scripts/test.sh -L x11).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
runtime=$(mktemp -d /tmp/quorvel-runtime.XXXXXX)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
cd "$build"
ctest -j "$(nproc)" -LE bench --output-on-failure --timeout 300 "$@"
