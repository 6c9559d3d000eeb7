#!/usr/bin/env bash
# Renders the logo and the window icon from our SVG sources in assets/images/.
# Needs rsvg-convert (Debian package librsvg2-bin) and the Roboto font (fonts-roboto).
set -euo pipefail
images=$(cd "$(dirname "$0")/../assets/images" && pwd)
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
# The word mark is drawn 250x100 on the splash and 180 wide on the forms: twice that size
# keeps it sharp on high-density screens.
rsvg-convert -w 500 -h 200 "$images/quorvel_logo.svg" -o "$images/quorvel_logo.png"
rsvg-convert -w 256 -h 256 "$images/quorvel_icon.svg" -o "$images/quorvel_icon.png"
echo "Wrote $images/quorvel_logo.png and $images/quorvel_icon.png"
