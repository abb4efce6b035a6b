#!/usr/bin/env bash
# The driver's dialogs on a real display: Xvfb with Wine's X11 driver in a
# prefix of its own (the test prefix keeps the null driver), every dialog
# opened by the layout test, which writes a picture of each; the pictures
# become PNG files in docs/screens.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$root/build/win/bin
out=$root/docs/screens
prefix=$root/build/win/wineprefix-x11
command -v Xvfb >/dev/null || { echo "dialogs: Xvfb is missing; no pictures"; exit 0; }
[ -x "$bin/dialoglayout_e2e_test.exe" ] || { echo "dialogs: build the Windows tree first"; exit 1; }
loader=$(command -v wine64 || true)
[ -x /usr/lib/wine/wine64 ] && loader=/usr/lib/wine/wine64
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="sti,wnaspi32=n,b;mscoree,mshtml="
if [ ! -d "$prefix" ]; then
  cp -a "$root/build/win/wineprefix" "$prefix"
fi
# Drawn by X11, inside a virtual desktop that gives the dialogs a screen.
"$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
"$loader" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$loader" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1

display=
for n in $(seq 91 140); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "dialogs: no free display"; exit 1; }
Xvfb :$display -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
tmp=$(mktemp -d)
cleanup() {
  "$(dirname "$loader")/wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
sleep 1
(
  cd "$bin" &&
    DISPLAY=:$display VZ_SCREENS_DIR="Z:${tmp//\//\\}" timeout 300 "$loader" dialoglayout_e2e_test.exe \
      --gtest_brief=1 </dev/null
)
rc=$?
mkdir -p "$out"
n=0
for f in "$tmp"/*.bmp; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .bmp)
  python3 "$root/scripts/screens.d/bmp2png.py" "$f" "$out/$(echo "$name" | tr "A-Z" "a-z").png" && n=$((n + 1))
done
echo "dialogs: $n pictures in docs/screens (layout test exit code $rc)"
[ $n -gt 0 ] && exit $rc
exit 1
