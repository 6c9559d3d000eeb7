#!/usr/bin/env bash
# Checks the .deb packages as built: what they hold, that the desktop files and the unit pass their
# validators, that lintian finds neither errors nor warnings, and that `cmake --install` lays out
# the same files. Usage: check_packages.sh BUILD_DIR
set -uo pipefail
build=$1
packages=$build/packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

program_deb=$(ls "$packages"/quorvel_*.deb 2> /dev/null | head -n 1)
server_deb=$(ls "$packages"/quorvel-server_*.deb 2> /dev/null | head -n 1)
[ -n "$program_deb" ] && [ -n "$server_deb" ] || { echo "FAIL: no packages in $packages"; exit 1; }

root=$work/root
dpkg-deb -x "$program_deb" "$root" && dpkg-deb -x "$server_deb" "$root" || fail "dpkg-deb -x"

# The private directory and the link in bin/.
app=$root/usr/lib/quorvel
for f in quorvel lib/libpixvane.so data/quorvel_assets/assets/images/quorvel_icon.png \
         data/quorvel_assets/assets/images/quorvel_logo.png data/quorvel_assets/assets/sounds/camera_shutter.wav; do
  [ -f "$app/$f" ] || fail "missing /usr/lib/quorvel/$f"
done
[ -x "$app/quorvel" ] || fail "/usr/lib/quorvel/quorvel is not executable"
link=$(readlink "$root/usr/bin/quorvel")
[ "$link" = "../lib/quorvel/quorvel" ] || fail "/usr/bin/quorvel links to '$link', not ../lib/quorvel/quorvel"
# No build-tree paths survive into the installed program.
if readelf -d "$app/quorvel" | grep -qE 'RPATH|RUNPATH'; then fail "the installed program keeps an RPATH"; fi

# Desktop entry, icons, metainfo.
desktop=$root/usr/share/applications/quorvel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'StartupWMClass=quorvel' "$desktop" || fail "desktop entry lacks StartupWMClass=quorvel"
grep -qx 'Icon=quorvel' "$desktop" || fail "desktop entry lacks Icon=quorvel"
# KWin's screenshot interface answers the program whose /proc/PID/exe is the entry's Exec, resolved.
grep -qx 'Exec=/usr/bin/quorvel' "$desktop" || fail "desktop entry's Exec is not /usr/bin/quorvel"
[ "$(realpath "$root/usr/bin/quorvel")" = "$(realpath "$app/quorvel")" ] || fail "/usr/bin/quorvel does not resolve to the program"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$desktop" \
  || fail "desktop entry does not ask for KWin's screenshot interface"
for size in 16 22 24 32 48 64 128 256 512; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png
  got=$(identify -format '%wx%h' "$png" 2> /dev/null)
  [ "$got" = "${size}x${size}" ] || fail "icon ${size}x${size}: '$got'"
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/quorvel.svg" ] || fail "missing scalable icon"
for metainfo in "$root"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
  grep -q '<launchable type="desktop-id">quorvel.desktop</launchable>' "$metainfo" || fail "metainfo does not launch quorvel.desktop"
done

# The server's unit: the installed program, a dynamic user, and hardening rated "OK" or better.
unit=$root/usr/lib/systemd/system/quorvel-server.service
exec_path=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ "$exec_path" = "/usr/bin/quorvel-server" ] && [ -x "$root$exec_path" ] || fail "ExecStart names '$exec_path'"
grep -qx 'DynamicUser=yes' "$unit" || fail "unit lacks DynamicUser=yes"
grep -qx 'StateDirectory=quorvel-server' "$unit" || fail "unit lacks StateDirectory=quorvel-server"
systemd-analyze security --offline=true --threshold=20 "$unit" > "$work/security.txt" 2>&1 \
  || { cat "$work/security.txt"; fail "systemd-analyze security rates the unit above 2.0"; }
tail -n 1 "$work/security.txt"

# Dependencies found by dpkg-shlibdeps (the program's Qt, the library's X11 and Wayland) and the ones added by hand.
program_depends=$(dpkg-deb -f "$program_deb" Depends)
server_depends=$(dpkg-deb -f "$server_deb" Depends)
for dep in libqt6quick6 libx11-6 libxrandr2 libpng16-16 libwayland-client0 libdbus-1-3 libpixman-1-0 qml6-module-qtquick-controls qt6-qpa-plugins; do
  grep -q "\b$dep\b" <<< "$program_depends" || fail "quorvel does not depend on $dep"
done
# The shutter sound is played by aplay, paplay or pw-play: one of them must come with the program.
grep -q 'alsa-utils | pulseaudio-utils | pipewire-bin' <<< "$program_depends" || fail "quorvel depends on no sound player"
for dep in libqt6network6 libqt6sql6-sqlite; do
  grep -q "\b$dep\b" <<< "$server_depends" || fail "quorvel-server does not depend on $dep"
done

lintian --fail-on error,warning "$program_deb" "$server_deb" || fail "lintian"

# `cmake --install` gives the same files as the packages.
for component in program server; do
  cmake --install "$build" --component "$component" --prefix "$work/prefix" > /dev/null || fail "cmake --install $component"
done
(cd "$root/usr" && find . ! -type d | sort) > "$work/deb.txt"
(cd "$work/prefix" && find . ! -type d | sort) > "$work/install.txt"
diff -u "$work/deb.txt" "$work/install.txt" || fail "cmake --install and the packages differ"
unit_exec=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$work/prefix/lib/systemd/system/quorvel-server.service")
[ "$unit_exec" = "$work/prefix/bin/quorvel-server" ] || fail "installed unit names '$unit_exec', not the prefix's server"

[ "$failures" -eq 0 ] && echo "packages OK" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
