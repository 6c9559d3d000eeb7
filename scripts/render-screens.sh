#!/usr/bin/env bash
# Renders every screen in its states (loading, list, empty, error, running, dialogs) to PNG files,
# once with each renderer the program may use: OpenGL (here Mesa's llvmpipe) into opengl/ and Qt
# Quick's software renderer into software/, and both side by side into compare/ with the share of
# pixels that differ. Material draws correctly only on a real X server, so this starts a private
# Xvfb and renders through the xcb platform.
# Usage: scripts/render-screens.sh [output directory [scene name filter...]]   (default: <build>/screens)
# The environment chooses the rest: QUORVEL_RENDER_SIZE=360x740 sets the window's size,
# QT_SCALE_FACTOR=2 doubles every pixel, LANGUAGE=en_XA shows the pseudo translation, and
# QUORVEL_RENDERERS=software renders with one renderer only (no comparison then).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$build/screens}")
shift || true
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target quorvel_render_screens

runtime=$(mktemp -d /tmp/quorvel-render.XXXXXX)
chmod 700 "$runtime"
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
# -displayfd picks a free display number and writes it once the server is ready.
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$runtime/display" 2>"$runtime/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  sleep 0.1
done
[ -s "$runtime/display" ] || { echo "Xvfb did not start:" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }

render() { # renderer directory, environment assignments...
  local name=$1
  shift
  mkdir -p "$out/$name"
  env DISPLAY=":$(head -n1 "$runtime/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" \
    DBUS_SESSION_BUS_ADDRESS=disabled: "$@" \
    "$build/bin/quorvel_render_screens" ${QUORVEL_RENDER_SIZE:+--size="$QUORVEL_RENDER_SIZE"} "$out/$name" "${filters[@]}" >"$runtime/$name.log" 2>&1 || {
      echo "Rendering with $name failed:" >&2; cat "$runtime/$name.log" >&2; exit 1; }
}
filters=("$@")
renderers=${QUORVEL_RENDERERS:-opengl software}
[[ " $renderers " == *" opengl "* ]] && render opengl QSG_RHI_BACKEND=opengl LIBGL_ALWAYS_SOFTWARE=1
[[ " $renderers " == *" software "* ]] && render software QT_QUICK_BACKEND=software
if [[ " $renderers " == *" opengl "* && " $renderers " == *" software "* ]]; then
  QT_QPA_PLATFORM=offscreen "$build/bin/quorvel_render_screens" --compare "$out/opengl" "$out/software" "$out/compare"
  echo "Screens rendered to $out/opengl and $out/software, side by side in $out/compare"
else
  echo "Screens rendered to $out/$renderers"
fi
