#!/usr/bin/env bash
# The adjustment tool's windows on a real display: Xvfb with Wine's X11
# driver in a prefix of its own (the test prefix keeps the null driver),
# against the virtual scanner; the wizard in English and in French from a
# test localisation file, the menus, the counter and Check Port dialogs.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$root/build/win/bin/atload
who=service
[ -x "$bin/tool_screens.exe" ] || { echo "service: build the Windows tree first"; exit 1; }
. "$root/scripts/screens.d/x11display.inc"
x11_display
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
  (cd "$tmp/$5" && VZ_UNATTENDED=1 VZ_SVC_WAIT_DIVISOR=4 \
    VZSIM_SCENARIO="Z:${tmp//\//\\}\\scenario-$2$3.txt" VZ_SCREENS_DIR="Z:${tmp//\//\\}" \
    timeout 300 "$loader" "$bin/tool_screens.exe" "$2" "$3" "$4" </dev/null) || rc=1
}
# Slow memory reads (each shading pass reads its white lines) keep the
# progress window up long enough to be seen.
shoot "$good
fault slow on=0x3B value=4 count=0" wizard -en 1033 en
shoot "$good
fault slow on=0x3B value=4 count=0" wizard -fr 1036 fr
shoot "$good
service dark=400" abort -en 1033 en
shoot "$good
service dark=400" abort -fr 1036 fr
shoot "$good" menus "" 1033 en
x11_pictures
[ $pictures -gt 0 ] && exit $rc
exit 1
