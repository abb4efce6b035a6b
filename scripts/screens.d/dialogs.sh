#!/usr/bin/env bash
# The driver's dialogs on a real display: Xvfb with Wine's X11 driver in a
# prefix of its own (the test prefix keeps the null driver), every dialog
# opened by the layout test, which writes a picture of each, and the
# scan-area dialog with an application's preview image from the preview
# test, the image-processing chain dialog from its test and the About box of
# a stamped driver; the pictures become PNG files in docs/screens.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$root/build/win/bin
who=dialogs
[ -x "$bin/dialoglayout_e2e_test.exe" ] || { echo "dialogs: build the Windows tree first"; exit 1; }
. "$root/scripts/screens.d/x11display.inc"
x11_display
(
  cd "$bin" &&
    VZ_SCREENS_DIR="Z:${tmp//\//\\}" timeout 300 "$loader" dialoglayout_e2e_test.exe --gtest_brief=1 </dev/null
)
rc=$?
if [ -x "$bin/preview_e2e_test.exe" ]; then
  (
    cd "$bin" &&
      VZ_SCREENS_DIR="Z:${tmp//\//\\}" timeout 300 "$loader" preview_e2e_test.exe \
        --gtest_filter=PreviewTest.TheApplicationPaintsThePreview --gtest_brief=1 </dev/null
  )
  prc=$?
  echo "dialogs: preview test exit code $prc"
  [ $rc -eq 0 ] && rc=$prc
fi
if [ -x "$bin/ipdialog_test.exe" ]; then
  (
    cd "$bin" &&
      VZ_SCREENS_DIR="Z:${tmp//\//\\}" timeout 300 "$loader" ipdialog_test.exe \
        --gtest_filter=ChainDialog.ShowsTheComponentsFiltersAndTheChainWithNumberedNames --gtest_brief=1 </dev/null
  )
  crc=$?
  echo "dialogs: chain dialog test exit code $crc"
  [ $rc -eq 0 ] && rc=$crc
fi
if [ -x "$bin/certified_e2e_test.exe" ]; then
  (
    cd "$bin" &&
      VZ_SCREENS_DIR="Z:${tmp//\//\\}" timeout 300 "$loader" certified_e2e_test.exe \
        --gtest_filter=CertifiedAbout.AValidStampBeginningWith1ShowsTheAnimatedMark --gtest_brief=1 </dev/null
  )
  arc=$?
  echo "dialogs: stamped About test exit code $arc"
  [ $rc -eq 0 ] && rc=$arc
fi
x11_pictures lower
echo "dialogs: layout test exit code $rc"
[ $pictures -gt 0 ] && exit $rc
exit 1
