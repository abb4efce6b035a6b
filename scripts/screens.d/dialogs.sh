#!/usr/bin/env bash
# The driver's dialogs on a real display: Xvfb with Wine's X11 driver in a
# prefix of its own (the test prefix keeps the null driver), every dialog
# opened by the layout test, which writes a picture of each, and the
# scan-area dialog with an application's preview image from the preview
# test, the image-processing chain dialog from its test, the About box of
# a stamped driver and SETDIALOG in German beside the English one; the
# pictures become PNG files in docs/screens.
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
# One test of a program that takes its own screenshot; its failure is the
# script's when nothing failed before.
shoot() {
  local exe=$1 filter=$2 label=$3 code
  [ -x "$bin/$exe" ] || return 0
  (
    cd "$bin" &&
      VZ_SCREENS_DIR="Z:${tmp//\//\\}" timeout 300 "$loader" "$exe" \
        --gtest_filter="$filter" --gtest_brief=1 </dev/null
  )
  code=$?
  echo "dialogs: $label exit code $code"
  [ $rc -eq 0 ] && rc=$code
  return 0
}
shoot preview_e2e_test.exe PreviewTest.TheApplicationPaintsThePreview "preview test"
shoot ipdialog_test.exe ChainDialog.ShowsTheComponentsFiltersAndTheChainWithNumberedNames "chain dialog test"
shoot certified_e2e_test.exe CertifiedAbout.AValidStampBeginningWith1ShowsTheAnimatedMark "stamped About test"
shoot dialoglang_e2e_test.exe DialogLanguage.EveryLabelButtonAndCaptionIsTranslated "German dialogs test"
x11_pictures lower
echo "dialogs: layout test exit code $rc"
[ $pictures -gt 0 ] && exit $rc
exit 1
