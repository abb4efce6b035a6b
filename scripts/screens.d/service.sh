#!/usr/bin/env bash
# The adjustment tool's windows on a real display: Xvfb with Wine's X11
# driver in a prefix of its own (the test prefix keeps the null driver),
# against the virtual scanner; the wizard in English and in French from a
# test localisation file, the menus, the counter and Check Port dialogs.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$root/build/win/bin/atload
out=$root/docs/screens
prefix=$root/build/win/wineprefix-x11
command -v Xvfb >/dev/null || { echo "service: Xvfb is missing; no pictures"; exit 0; }
[ -x "$bin/tool_screens.exe" ] || { echo "service: build the Windows tree first"; exit 1; }
loader=$(command -v wine64 || true)
[ -x /usr/lib/wine/wine64 ] && loader=/usr/lib/wine/wine64
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="sti,wnaspi32=n,b;mscoree,mshtml="
[ -d "$prefix" ] || cp -a "$root/build/win/wineprefix" "$prefix"
"$loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
"$loader" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$loader" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1

display=
for n in $(seq 141 190); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "service: no free display"; exit 1; }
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
# The French localisation file, as the tool reads it: UTF-16 with its mark.
mkdir -p "$tmp/fr" "$tmp/en"
python3 -c 'import sys; t = open(sys.argv[1], encoding="utf-8").read().replace("\n", "\r\n"); open(sys.argv[2], "wb").write(b"\xff\xfe" + t.encode("utf-16-le"))' \
  "$root/service/tests/data/screens-fr.loc.txt" "$tmp/fr/VZ5280II.LOC"
good='model VZ-5280CII
firmware 3.12
counters 1520 340 338 7
service busy=2 port-ms=300 dip=0x5
sheet front=white'
rc=0
shoot() {  # scenario-lines what suffix language folder
  mkdir -p "$tmp/state-$2$3"
  printf '%s\nstate %s\n' "$1" "Z:${tmp//\//\\}\\state-$2$3" >"$tmp/scenario-$2$3.txt"
  (cd "$tmp/$5" && DISPLAY=:$display VZ_UNATTENDED=1 VZ_SVC_WAIT_DIVISOR=4 \
    VZSIM_SCENARIO="Z:${tmp//\//\\}\\scenario-$2$3.txt" VZ_SCREENS_DIR="Z:${tmp//\//\\}" \
    timeout 300 "$loader" "$bin/tool_screens.exe" "$2" "$3" "$4" </dev/null) || rc=1
}
shoot "$good" wizard -en 1033 en
shoot "$good" wizard -fr 1036 fr
shoot "$good
service dark=400" abort -en 1033 en
shoot "$good
service dark=400" abort -fr 1036 fr
shoot "$good" menus "" 1033 en
mkdir -p "$out"
n=0
for f in "$tmp"/*.bmp; do
  [ -e "$f" ] || continue
  python3 "$root/scripts/screens.d/bmp2png.py" "$f" "$out/$(basename "$f" .bmp).png" && n=$((n + 1))
done
echo "service: $n pictures in docs/screens"
[ $n -gt 0 ] && exit $rc
exit 1
