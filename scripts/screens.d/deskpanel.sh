#!/usr/bin/env bash
# The panel program's tray icon and its panel dialog in each display state,
# drawn on an Xvfb display by Wine's X11 driver, into docs/screens.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$here/build/win/bin
out=$here/docs/screens
for f in deskpanel.exe stibridge.dll winshot.exe sti.dll; do
  [ -f "$bin/$f" ] || { echo "deskpanel screens: $bin/$f missing (build the Windows tree first)"; exit 1; }
done
root=$here
who="deskpanel screens"
. "$root/scripts/screens.d/x11display.inc"
x11_display
sleep 1

work=$tmp
# Slow reads keep the count scan on its sheet long enough to be seen.
printf 'model VZ-5280CII\nconnection usb\nrefill yes\nread-delay-us 300000\nsheet front=text size=a5 count=3\nstate %s\n' \
  "Z:${work//\//\\}\\state" > "$work/scenario.txt"
export VZSIM_SCENARIO="Z:${work//\//\\}\\scenario.txt" VZ_UNATTENDED=1
cd "$bin"
# The panel program where scripts/install put it.
panel='C:\Program Files\Zerin Electronics\Marquell\deskpanel.exe'
"$loader" explorer /desktop=Shots,1024x768 "$panel" /NoSplash >/dev/null 2>&1 &
shot() { VZ_SHOT_DESKTOP=Shots "$loader" winshot.exe "$@" 2>/dev/null | tr -d '\r'; }
for i in $(seq 1 60); do shot send KorvanPanel 0 0 0 >/dev/null && break; sleep 0.5; done
sleep 2
shot shot 'Z:'"${out//\//\\}"'\deskpanel-tray.png' Shell_TrayWnd
shot send KorvanPanel 0x8068 1 0 wait 1500
name() { printf 'Z:%s\\deskpanel-state-%s.png' "${out//\//\\}" "$1"; }
shot send KorvanPanel 0x8069 0 0 wait 700 shot "$(name 0-idle)" KORVANPANELDIALOG
shot send KorvanPanel 0x8069 1 0 wait 700 shot "$(name 1-driver-scanning)" KORVANPANELDIALOG
shot send KorvanPanel 0x8069 2 1 wait 700 shot "$(name 2-waiting-for-start)" KORVANPANELDIALOG
shot send KorvanPanel 0x8069 3 0 wait 700 shot "$(name 5-driver-status-3)" KORVANPANELDIALOG
shot send KorvanPanel 0x8069 4 0 wait 700 shot "$(name 6-driver-status-4)" KORVANPANELDIALOG
shot send KorvanPanel 0x8069 5 0 wait 700 shot "$(name 7-driver-status-5)" KORVANPANELDIALOG
shot send KorvanPanel 0x8069 0 0 wait 500 click KORVANPANELDIALOG 1018 click KORVANPANELDIALOG 1000 \
  wait 2500 shot "$(name 3-count-scan)" KORVANPANELDIALOG click KORVANPANELDIALOG 1001 wait 3000
shot send KorvanPanel 0x8066 0 0
sleep 2

# The prescan dialog with a skewed A4 sheet on the dark backing, in grey with
# deskew and crop, as a driver's prescan request (0x8067) opens it.
printf 'model VZ-5280CII\nconnection usb\nrefill yes\nsheet front=text size=a4 skew=3 count=3\nstate %s\n' \
  "Z:${work//\//\\}\\state" > "$work/scenario.txt"
"$loader" explorer /desktop=Shots,1024x768 "$panel" /NoSplash >/dev/null 2>&1 &
for i in $(seq 1 60); do shot send KorvanPanel 0 0 0 >/dev/null && break; sleep 0.5; done
sleep 2
# Grey (8 bits a sample, mode 3) as a driver sends it, with deskew on, then
# crop (second group). A mode without its bits would be loaded back as
# black and white (contrast automatic).
shot send KorvanPanel 0x8065 0x1000 8 send KorvanPanel 0x8065 0x800000 3 send KorvanPanel 0x8065 0x4000000 1 send KorvanPanel 0x8071 1 1 wait 300
shot send KorvanPanel 0x8067 0 0 wait 9000 shot "Z:${out//\//\\}\\deskpanel-prescan.png" PRESCANDIALOG
shot click PRESCANDIALOG 1001 wait 1000
shot send KorvanPanel 0x8066 0 0
sleep 2
# The panel with a message file that names a larger font: a copy of the
# program beside its libraries and the file, its texts those of the string
# table but for the font, showing its longest mode and resolution texts.
large="$work/large"
mkdir -p "$large"
cp "$bin/deskpanel.exe" "$bin/stibridge.dll" "$bin/panellink.dll" "$large/"
python3 - "$here/deskpanel/deskpanel.rc" "$large/msg0409.txt" <<'PY'
import re, sys
rc = open(sys.argv[1], encoding='latin-1').read()
texts = {}
for block in re.findall(r'STRINGTABLE\s*BEGIN(.*?)\nEND', rc, re.S):
    for m in re.finditer(r'^\s*(\d+)\s*,?\s*"((?:[^"]|"")*)"', block, re.M):
        texts[int(m.group(1))] = m.group(2).replace('""', '"')
texts[1] = 'Tahoma/14'
with open(sys.argv[2], 'w', newline='') as f:
    for k in sorted(texts):
        f.write('%d %s\r\n' % (k, texts[k]))
PY
printf 'model VZ-5280CII\nconnection usb\nrefill yes\nsheet front=text size=a5 count=3\nstate %s\n' \
  "Z:${work//\//\\}\\state" > "$work/scenario.txt"
"$loader" explorer /desktop=Shots,1024x768 "Z:${large//\//\\}\\deskpanel.exe" /NoSplash >/dev/null 2>&1 &
for i in $(seq 1 60); do shot send KorvanPanel 0 0 0 >/dev/null && break; sleep 0.5; done
sleep 2
shot send KorvanPanel 0x8065 0x800000 1 send KorvanPanel 0x8065 0x1 300 send KorvanPanel 0x8065 0x4 1 \
  send KorvanPanel 0x8068 1 0 wait 1500 shot "$(name large-font)" KORVANPANELDIALOG
# The stored settings back as the shots above expect them.
shot send KorvanPanel 0x8065 0x800000 0 send KorvanPanel 0x8065 0x1 200 send KorvanPanel 0x8065 0x4 0 wait 300
shot send KorvanPanel 0x8066 0 0
sleep 2
ls -la "$out"/deskpanel-*.png
# Every picture made and shown.
python3 "$root/scripts/screens.d/checkpictures.py" "$out"/deskpanel-*.png
