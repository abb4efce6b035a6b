// While a batch runs, the geometry inputs the area tags read are kept between
// reads. Two drivers take the same writes, one scanning (the inputs kept) and
// one idle (read afresh each time): every area value must agree after each
// write, so a write the kept inputs miss shows as a stale value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tags/tests/catalog_fixture.h"

namespace {

struct Area {
  long xPosition, yPosition, imageWidth, imageLength;
  SDKRationalC widthInch, lengthInch;
  bool operator==(const Area&) const = default;
};

Area Read(ScanningDriver& d) {
  return {d.xPosition.GetLong(0),   d.yPosition.GetLong(0),          d.imageWidth.GetLong(0),
          d.imageLength.GetLong(0), d.imageWidthInch.GetRational(0), d.imageLengthInch.GetRational(0)};
}

std::string Text(const Area& a) {
  return std::to_string(a.xPosition) + "," + std::to_string(a.yPosition) + " " + std::to_string(a.imageWidth) + "x" +
         std::to_string(a.imageLength);
}

TEST(GeometryKeptWhileScanning, FollowsEveryWriteLikeAFreshRead) {
  struct Step {
    const char* what;
    std::function<void(ScanningDriver&)> write;
  };
  // Window 0 writes both windows through the Window tag; the steps work on
  // one window first so that each write stands alone.
  const Step steps[] = {
      {"front window", [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"resolution 300", [](ScanningDriver& d) { d.xResolution.SetRational(0, SDKRationalC(300)); }},
      {"y resolution 150", [](ScanningDriver& d) { d.yResolution.SetRational(0, SDKRationalC(150)); }},
      {"x position", [](ScanningDriver& d) { d.xPosition.SetLong(0, 150); }},
      {"width", [](ScanningDriver& d) { d.imageWidth.SetLong(0, 1200); }},
      {"length in inches", [](ScanningDriver& d) { d.imageLengthInch.SetRational(0, SDKRationalC(7)); }},
      {"data orientation", [](ScanningDriver& d) { d.dataOrientation.SetLong(0, 2); }},
      {"saved and restored",
       [](ScanningDriver& d) {
         d.imageWidthInch.SaveValue();
         d.imageWidthInch.SetRational(0, SDKRationalC(3));
         d.imageWidthInch.RestoreValue();
       }},
      {"back window", [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"back position", [](ScanningDriver& d) { d.yPosition.SetLong(0, 40); }},
      // Each window's inputs are kept apart: going back and forth must show
      // each window's own area, and a change in one window the other's anew.
      {"front window again", [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"back window again", [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"back width", [](ScanningDriver& d) { d.imageWidth.SetLong(0, 900); }},
      {"back width as it is", [](ScanningDriver& d) { d.imageWidth.SetLong(0, 900); }},
      {"front window after the back's change", [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"front resolution", [](ScanningDriver& d) { d.xResolution.SetRational(0, SDKRationalC(200)); }},
      {"back window after the front's change", [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"both windows", [](ScanningDriver& d) { d.window.SetLong(0, 0); }},
      {"page size", [](ScanningDriver& d) { d.pageSize.SetAscii("A4 - 210 x 297 mm"); }},
      {"front length", [](ScanningDriver& d) { d.imageLength.SetLong(0, 800); }},
      {"legal page", [](ScanningDriver& d) { d.pageSize.SetAscii("Legal - 8.5 x 14 in"); }},
  };
  // One driver at a time: reads of the idle one would drop what the other
  // keeps.
  auto run = [&](bool scanning) {
    ScanningDriver d;
    d.Start();
    d.scanning = scanning;
    std::vector<Area> areas{Read(d)};
    for (const Step& s : steps) {
      s.write(d);
      areas.push_back(Read(d));
    }
    return areas;
  };
  const std::vector<Area> kept = run(true), fresh = run(false);
  ASSERT_EQ(kept.size(), fresh.size());
  int changed = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const char* what = i == 0 ? "start" : steps[i - 1].what;
    EXPECT_EQ(kept[i], fresh[i]) << what << ": kept " << Text(kept[i]) << ", fresh " << Text(fresh[i]);
    if (i > 0 && !(kept[i] == kept[i - 1])) ++changed;
  }
  // The steps must move the area, or the comparison shows nothing.
  EXPECT_GE(changed, 14);
}

// While a batch runs the scan thread reads its own copy of the values and
// the application sets its own between the pages. Writes on either side;
// after each, the area the scan thread reads (kept) must equal the area it
// reads afresh, and the same for the application: a write the scan thread's
// kept inputs miss, or one the application's miss, shows as a stale value.
TEST(GeometryKeptWhileScanning, EachSideFollowsTheWritesItCanSee) {
  enum Side { App, Scan };
  struct Step {
    const char* what;
    Side side;
    std::function<void(ScanningDriver&)> write;
  };
  const Step steps[] = {
      {"front window, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"front window, application", App, [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"application resolution 300", App, [](ScanningDriver& d) { d.xResolution.SetRational(0, SDKRationalC(300)); }},
      {"application width", App, [](ScanningDriver& d) { d.imageWidth.SetLong(0, 1200); }},
      {"application photometric", App, [](ScanningDriver& d) { d.photoMetric.SetLong(0, 1); }},
      {"application last page side", App, [](ScanningDriver& d) { d.members.m_LastPageSide.SetLong(0, 1); }},
      {"scan side resolution 300", Scan, [](ScanningDriver& d) { d.xResolution.SetRational(0, SDKRationalC(300)); }},
      {"scan side width", Scan, [](ScanningDriver& d) { d.imageWidth.SetLong(0, 1000); }},
      {"scan side x position", Scan, [](ScanningDriver& d) { d.xPosition.SetLong(0, 150); }},
      // The driver stores some values directly, without a checked write.
      {"scan side resolution stored", Scan,
       [](ScanningDriver& d) { d.xResolution.SetStoredRational(0, SDKRationalC(200)); }},
      {"application x resolution stored", App,
       [](ScanningDriver& d) { d.xResolution.SetStoredRational(0, SDKRationalC(200)); }},
      {"back window, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"scan side back position", Scan, [](ScanningDriver& d) { d.yPosition.SetLong(0, 40); }},
      {"back window, application", App, [](ScanningDriver& d) { d.window.SetLong(0, -1); }},
      {"application back length", App, [](ScanningDriver& d) { d.imageLength.SetLong(0, 800); }},
      {"front window again, scan side", Scan, [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"scan side length in inches", Scan,
       [](ScanningDriver& d) { d.imageLengthInch.SetRational(0, SDKRationalC(7)); }},
      {"application data orientation", App, [](ScanningDriver& d) { d.dataOrientation.SetLong(0, 2); }},
      {"scan side saved and restored", Scan,
       [](ScanningDriver& d) {
         d.imageWidthInch.SaveValue();
         d.imageWidthInch.SetRational(0, SDKRationalC(3));
         d.imageWidthInch.RestoreValue();
       }},
      {"the application's values copied for the next page", App, [](ScanningDriver& d) { d.CopyAllScanValues(); }},
      {"front window, application again", App, [](ScanningDriver& d) { d.window.SetLong(0, 1); }},
      {"application page size", App, [](ScanningDriver& d) { d.pageSize.SetAscii("Legal - 8.5 x 14 in"); }},
      {"scan side page size", Scan, [](ScanningDriver& d) { d.pageSize.SetAscii("A4 - 210 x 297 mm"); }},
      {"application photometric back", App, [](ScanningDriver& d) { d.photoMetric.SetLong(0, 0); }},
      {"application colour", App, [](ScanningDriver& d) { d.samplesPerPixel.SetLong(0, 3); }},
      {"application planar configuration", App, [](ScanningDriver& d) { d.planarConfiguration.SetLong(0, 2); }},
      {"scan side data orientation", Scan, [](ScanningDriver& d) { d.dataOrientation.SetLong(0, 2); }},
  };
  struct Areas {
    Area scan, app;
  };
  // A fresh read moves the generations first, so that nothing kept matches.
  auto run = [&](bool kept) {
    ScanningDriver d;
    d.Start();
    d.CopyAllScanValues();
    d.scanning = true;
    auto read = [&] {
      Areas a;
      for (Side side : {Scan, App}) {
        if (!kept) d.NoteValueChange();
        d.scanThread = side == Scan;
        (side == Scan ? a.scan : a.app) = Read(d);
      }
      return a;
    };
    std::vector<Areas> areas{read()};
    for (const Step& s : steps) {
      d.scanThread = s.side == Scan;
      s.write(d);
      areas.push_back(read());
    }
    return areas;
  };
  const std::vector<Areas> kept = run(true), fresh = run(false);
  ASSERT_EQ(kept.size(), fresh.size());
  int scanMoved = 0, appOnly = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const char* what = i == 0 ? "start" : steps[i - 1].what;
    EXPECT_EQ(kept[i].scan, fresh[i].scan)
        << what << ": scan side kept " << Text(kept[i].scan) << ", fresh " << Text(fresh[i].scan);
    EXPECT_EQ(kept[i].app, fresh[i].app) << what << ": application kept " << Text(kept[i].app) << ", fresh "
                                         << Text(fresh[i].app);
    if (i == 0) continue;
    const bool scanChanged = !(fresh[i].scan == fresh[i - 1].scan), appChanged = !(fresh[i].app == fresh[i - 1].app);
    scanMoved += scanChanged ? 1 : 0;
    appOnly += appChanged && !scanChanged ? 1 : 0;
  }
  // The steps must move the scan side's area, and move the application's
  // alone, or the comparison shows nothing.
  EXPECT_GE(scanMoved, 8);
  EXPECT_GE(appOnly, 4);
}

// The kept inputs belong to one driver: a second driver scanning on the
// same thread reads its own.
TEST(GeometryKeptWhileScanning, EachDriverReadsItsOwn) {
  ScanningDriver a, b;
  a.Start();
  b.Start();
  a.scanning = b.scanning = true;
  a.pageSize.SetAscii("Letter - 8.5 x 11 in");
  b.pageSize.SetAscii("Legal - 8.5 x 14 in");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a.imageLength.GetLong(0), 2200);
    EXPECT_EQ(b.imageLength.GetLong(0), 2800);
  }
}

}  // namespace
