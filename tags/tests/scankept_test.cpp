// The scan thread keeps the values it reads of tags that are worked out from
// tag values only. Two drivers take the same steps, one keeping and one
// whose every read is made afresh: the values the scan thread reads must
// agree after each step, so a change that a kept value misses (a write on
// either side, a window switch, a change of a tag it depends on, a dialog's
// flags, the model) shows as a stale value.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tags/tests/catalog_fixture.h"

namespace {

// What the scan thread reads of the tags that keep their values.
struct ScanValues {
  long samples, bits, scanOrientation, dataOrientation, detect, detectEx, compression;
  long brightness, contrast, brightnessAuto, brightnessManual, contrastAuto, contrastManual;
  SDKRationalC xResolution, yResolution;
  std::string pageSize;
  bool operator==(const ScanValues& o) const {
    auto same = [](const SDKRationalC& a, const SDKRationalC& b) { return a.Num() == b.Num() && a.Den() == b.Den(); };
    return samples == o.samples && bits == o.bits && scanOrientation == o.scanOrientation &&
           dataOrientation == o.dataOrientation && detect == o.detect && detectEx == o.detectEx &&
           compression == o.compression && brightness == o.brightness && contrast == o.contrast &&
           brightnessAuto == o.brightnessAuto && brightnessManual == o.brightnessManual &&
           contrastAuto == o.contrastAuto && contrastManual == o.contrastManual && same(xResolution, o.xResolution) &&
           same(yResolution, o.yResolution) && pageSize == o.pageSize;
  }
};

ScanValues ReadScanValues(ScanningDriver& d) {
  ScanValues v;
  v.samples = d.samplesPerPixel.GetLong(0);
  v.bits = d.bitsPerSample.GetLong(0);
  v.scanOrientation = d.scanOrientation.GetLong(0);
  v.dataOrientation = d.dataOrientation.GetLong(0);
  v.detect = d.members.m_DetectPageSize.GetLong(0);
  v.detectEx = d.members.m_DetectPageSizeEx.GetLong(0);
  v.compression = d.compression.GetLong(0);
  v.brightness = d.brightness.GetLong(0);
  v.contrast = d.contrast.GetLong(0);
  v.brightnessAuto = d.brightnessAuto.GetLong(0);
  v.brightnessManual = d.brightnessManual.GetLong(0);
  v.contrastAuto = d.contrastAuto.GetLong(0);
  v.contrastManual = d.contrastManual.GetLong(0);
  v.xResolution = d.xResolution.GetRational(0);
  v.yResolution = d.yResolution.GetRational(0);
  v.pageSize = d.pageSize.GetAscii();
  return v;
}

std::string Text(const ScanValues& v) {
  std::ostringstream s;
  s << "spp " << v.samples << " bps " << v.bits << " orientation " << v.scanOrientation << "/" << v.dataOrientation
    << " detect " << v.detect << "/" << v.detectEx << " compression " << v.compression << " brightness " << v.brightness
    << " (" << v.brightnessAuto << "," << v.brightnessManual << ") contrast " << v.contrast << " (" << v.contrastAuto
    << "," << v.contrastManual << ") resolution " << v.xResolution.Num() << "/" << v.xResolution.Den() << " "
    << v.yResolution.Num() << "/" << v.yResolution.Den() << " page \"" << v.pageSize << "\"";
  return s.str();
}

TEST(ScanThreadKeptValues, FollowEveryChangeLikeAFreshRead) {
  enum Side { App, Scan };
  struct Step {
    const char* what;
    Side side;
    std::function<void(ScanningDriver&)> change;
  };
  const Step steps[] = {
      {"front window, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"scan side grey", Scan, [](ScanningDriver& d) { d.bitsPerSample.SetLong(0, 8); }},
      {"scan side brightness", Scan, [](ScanningDriver& d) { d.brightness.SetLong(0, 90); }},
      {"scan side contrast", Scan, [](ScanningDriver& d) { d.contrast.SetLong(0, 40); }},
      {"scan side colour", Scan, [](ScanningDriver& d) { d.samplesPerPixel.SetLong(0, 3); }},
      {"scan side resolution 300", Scan, [](ScanningDriver& d) { d.xResolution.SetRational(0, SDKRationalC(300)); }},
      {"scan side automatic brightness", Scan, [](ScanningDriver& d) { d.brightness.SetLong(0, -3); }},
      // The application's own values, while the scan thread holds its copy.
      {"application black and white", App, [](ScanningDriver& d) { d.bitsPerSample.SetLong(0, 1); }},
      {"application resolution 150", App, [](ScanningDriver& d) { d.xResolution.SetRational(0, SDKRationalC(150)); }},
      {"application page size", App, [](ScanningDriver& d) { d.pageSize.SetAscii("Auto-detection"); }},
      // Stores the driver makes without a checked write.
      {"scan side bits stored", Scan, [](ScanningDriver& d) { d.bitsPerSample.SetStoredLong(0, 4); }},
      {"scan side samples stored", Scan, [](ScanningDriver& d) { d.samplesPerPixel.SetStoredLong(0, 1); }},
      {"scan side page size stored", Scan, [](ScanningDriver& d) { d.pageSize.SetStoredAscii("Auto-detection"); }},
      {"scan side detection switch", Scan, [](ScanningDriver& d) { d.members.m_DetectPageSizeEx.SetLong(0, 1); }},
      {"scan side page size", Scan, [](ScanningDriver& d) { d.pageSize.SetAscii("Legal - 8.5 x 14 in"); }},
      {"scan side landscape", Scan, [](ScanningDriver& d) { d.scanOrientation.SetLong(0, 2); }},
      {"scan side data orientation", Scan, [](ScanningDriver& d) { d.dataOrientation.SetLong(0, 2); }},
      // Tags the kept values depend on, not read by the test themselves.
      {"scan side mode limit", Scan, [](ScanningDriver& d) { d.modeLimit.SetLong(0, 0x80); }},
      {"scan side mode limit off", Scan, [](ScanningDriver& d) { d.modeLimit.SetLong(0, 0); }},
      {"scan side photometric palette", Scan, [](ScanningDriver& d) { d.photoMetric.SetStoredLong(0, 3); }},
      {"scan side grey again", Scan, [](ScanningDriver& d) { d.bitsPerSample.SetStoredLong(0, 8); }},
      {"scan side photometric grey", Scan, [](ScanningDriver& d) { d.photoMetric.SetStoredLong(0, 0); }},
      // What the choices read besides the tags.
      {"a dialog for black and white", App,
       [](ScanningDriver& d) {
         d.dialogActive = true;
         d.dialogFlags = 0x1;
       }},
      {"the dialog ends", App, [](ScanningDriver& d) { d.dialogActive = false; }},
      {"scan side colour again", Scan, [](ScanningDriver& d) { d.samplesPerPixel.SetStoredLong(0, 3); }},
      {"a model without colour", App, [](ScanningDriver& d) { d.SetModelNumber(0); }},
      {"the model again", App, [](ScanningDriver& d) { d.SetModelNumber(150); }},
      {"every tag available", App, [](ScanningDriver& d) { d.m_bIgnoreAvailable = true; }},
      {"availability again", App, [](ScanningDriver& d) { d.m_bIgnoreAvailable = false; }},
      // A page size the list lacks reads as the list's default, which the
      // settings file's default page size moves.
      {"scan side page size not listed", Scan, [](ScanningDriver& d) { d.pageSize.SetStoredAscii("Napkin"); }},
      {"another default page size", App,
       [](ScanningDriver& d) {
         d.ini["DefaultPageSize"] = "Legal - 8.5 x 14 in";
         SDKChoicePtrC c;
         d.defaultPageSizeTag.GetChoice(c);
       }},
      // Each window keeps its own values.
      {"back window, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"scan side back black and white", Scan, [](ScanningDriver& d) { d.bitsPerSample.SetLong(0, 1); }},
      {"scan side back samples stored", Scan, [](ScanningDriver& d) { d.samplesPerPixel.SetStoredLong(0, 1); }},
      {"front window again, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"back window again, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"both windows, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, 0); }},
      {"the application's values copied for the next page", App, [](ScanningDriver& d) { d.CopyAllScanValues(); }},
      {"scan side saved and restored", Scan,
       [](ScanningDriver& d) {
         d.bitsPerSample.SaveValue();
         d.bitsPerSample.SetStoredLong(0, 8);
         d.bitsPerSample.RestoreValue();
       }},
      {"the copy freed: the application's values", App,
       [](ScanningDriver& d) {
         d.FreeAllScanValues();
         d.scanning = false;
       }},
      {"application grey, no copy held", App, [](ScanningDriver& d) { d.bitsPerSample.SetLong(0, 8); }},
  };
  // A fresh read moves the generations first, so that nothing kept matches.
  auto run = [&](bool kept) {
    ScanningDriver d;
    d.Start();
    d.CopyAllScanValues();
    d.scanning = true;
    auto read = [&] {
      if (!kept) d.NoteValueChange();
      d.scanThread = true;
      ScanValues v = ReadScanValues(d);
      d.scanThread = false;
      return v;
    };
    std::vector<ScanValues> values{read()};
    for (const Step& s : steps) {
      d.scanThread = s.side == Scan;
      try {
        s.change(d);
        values.push_back(read());
      } catch (const SDKErrorC& e) {
        ADD_FAILURE() << s.what << ": error " << e.code;
        values.push_back(values.back());
      }
    }
    return values;
  };
  const std::vector<ScanValues> kept = run(true), fresh = run(false);
  ASSERT_EQ(kept.size(), fresh.size());
  int moved = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const char* what = i == 0 ? "start" : steps[i - 1].what;
    EXPECT_EQ(kept[i], fresh[i]) << what << ":\n kept  " << Text(kept[i]) << "\n fresh " << Text(fresh[i]);
    if (i > 0 && !(fresh[i] == fresh[i - 1])) ++moved;
  }
  // The steps must move what the scan thread reads, or the comparison shows
  // nothing.
  EXPECT_GE(moved, 15);
}

}  // namespace
