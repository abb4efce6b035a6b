// Duplex sheets read whole as one stream, their sides filtered on the filter
// threads while the page reader delivers them: every side byte for byte as
// the scan thread alone filters it, in order, the filters' log lines where
// the scan thread writes them, and a side the threads did not filter as the
// scan thread would now filtered on the scan thread instead.
#include "device/duplexfilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "device/pagereader.h"
#include "device/tests/filterfixture.h"
#include "device/tests/scriptedscanner.h"
#include "device/tests/testfilterlibs.h"
#include "isis/sdktype.h"
#include "platform/docimage/tests/pagegen.h"

namespace vzdev {
namespace {

using testing::FakeFilterHost;
using testing::TestFilterLibs;
using vz::testing::Bytes;

// Grey sides deskewed with their border removed; and 1-bit sides deskewed
// and binarised with the error diffusion that goes on from the side's last
// line (an odd page length flips the direction it starts in from page to
// page).
struct Filtering {
  const char* name;
  uint32_t mask;
  int32_t bitsPerSample;
  int32_t imageLength;
};
const Filtering kFilterings[] = {
    {"deskew and border removal", filter::kDeskew | filter::kBorderPaperBox, 8, 600},
    {"deskew and carried binarisation", filter::kDeskew | filter::kCarriedBinarize, 1, 601},
};
constexpr uint32_t kLag = 3;  // stream lines the back lags the front

// A grey duplex sheet as the scanner sends it: each stream line a front
// line, then a back line `kLag` lines behind; each side skewed its own way
// over a noisy dark backing, or a blank sheet of paper.
struct Sheet {
  Bytes stream;
  uint32_t stride = 0, lines = 0;
  int32_t width = 0;
};

docimage::testing::Page SidePage(double degrees, bool blank, unsigned seed) {
  docimage::testing::PageSpec spec;
  spec.dpi = 200;
  spec.widthInches = 2.5;
  spec.heightInches = 3.5;
  spec.marginX = spec.marginY = 24;
  spec.backing = 28;
  spec.backingNoise = 14;
  spec.samples = 1;
  spec.seed = seed;
  spec.angleDegrees = degrees;
  spec.text = !blank;
  return docimage::testing::MakePage(spec);
}

Sheet MakeSheet(double frontDegrees, double backDegrees, bool frontBlank, bool backBlank, unsigned seed) {
  const docimage::testing::Page front = SidePage(frontDegrees, frontBlank, seed);
  const docimage::testing::Page back = SidePage(backDegrees, backBlank, seed + 1);
  Sheet s;
  s.width = front.grey.width;
  s.lines = uint32_t(front.grey.height);
  s.stride = uint32_t(s.width + 3) / 4 * 4;
  const auto row = [&](const docimage::testing::Page& p, uint32_t y, uint8_t* dst) {
    std::memset(dst, 0x11, s.stride);
    if (y < s.lines && int32_t(y) < p.grey.height)
      std::memcpy(dst, &p.grey.pixels[size_t(y) * size_t(p.grey.width)],
                  std::min<size_t>(size_t(p.grey.width), s.stride));
  };
  s.stream.resize(size_t(s.lines + kLag) * 2 * s.stride);
  for (uint32_t i = 0; i < s.lines + kLag; ++i) {
    uint8_t* line = &s.stream[size_t(i) * 2 * s.stride];
    row(front, i, line);
    if (i >= kLag)
      row(back, i - kLag, line + s.stride);
    else
      std::memset(line + s.stride, 0x11, s.stride);
  }
  return s;
}

// The page reader's driver: the scanner scripted, the scan thread's own
// filters, and (when `ahead` is set) the sides handed to the filter threads
// and served from them. The reader's and the filters' log lines go to one
// log, as they go to the driver's.
struct DuplexHost : vz::testing::ScriptedHost {
  explicit DuplexHost(FakeFilterHost& f) : filterHost(f), scanFilters(f, TestFilterLibs()) {}
  FakeFilterHost& filterHost;
  CImageFilters scanFilters;
  DuplexSideFilters* ahead = nullptr;
  int32_t deskewThreshold = 50;
  int32_t bitsPerSample = 8;
  std::vector<std::string> events;

  DuplexSideCall CallNow(const vz::FilterCall& c) {
    DuplexSideCall call;
    call.mask = c.mask;
    call.width = c.width;
    call.lines = c.lines;
    call.bytesPerLine = c.bytesPerLine;
    call.extra = deskewThreshold;
    call.bitsPerSample = bitsPerSample;
    call.settings = filterHost.FilterSettingsNow();
    return call;
  }
  uint64_t RunFilters(const vz::FilterCall& c) override {
    events.push_back(c.front ? "filtered here F" : "filtered here B");
    const DuplexSideCall call = CallNow(c);
    FilterOutput out;
    scanFilters.FilterProc(c.mask, c.front, c.data, c.width, int32_t(c.lines), call.samplesPerPixel, call.bitsPerSample,
                           int32_t(c.bytesPerLine), call.brightness, call.contrast, call.extra, &out);
    return out.length > 0 && out.bytesPerWidth > 0 ? uint64_t(out.length) * uint64_t(out.bytesPerWidth) : 0;
  }
  uint64_t FilterSidesAhead(const vz::FilterCall& call, uint64_t sideBytes,
                            const std::function<void(bool, uint8_t*)>& split) override {
    if (!ahead) return 0;
    events.push_back("hand over");
    FrozenFilterHost::Frozen frozen;
    frozen.settings = filterHost.FilterSettingsNow();
    return ahead->HandOver(2, filterHost, CallNow(call), TestFilterLibs(), frozen, scanFilters.BinariseStateNow(),
                           sideBytes, split);
  }
  std::optional<std::span<const uint8_t>> SideFilteredAhead(uint64_t ticket, const vz::FilterCall& call) override {
    const DuplexFilteredSide* side = ahead ? ahead->Take(ticket, call.front, CallNow(call), scanFilters) : nullptr;
    if (!side) {
      events.push_back("not as handed over");
      return std::nullopt;
    }
    events.push_back(call.front ? "served F" : "served B");
    return std::span<const uint8_t>(side->data.data(), size_t(side->bytes));
  }
  void Log(const char* text) override { filterHost.log.emplace_back(text); }
  bool LogOn() override { return true; }
};

enum class Then { BothSides, Jam, FrontOnly, BatchEnds, NewThresholdForTheBack };

struct Row {
  const char* name;
  bool frontBlank, backBlank;
  Then then;
  const char* threadEvents;  // what the threaded run must show
};

const Row kRows[] = {
    {"both sides written", false, false, Then::BothSides, "hand over|served F|served B"},
    {"blank front", true, false, Then::BothSides, "hand over|served F|served B"},
    {"blank back", false, true, Then::BothSides, "hand over|served F|served B"},
    {"a jam mid-sheet", false, false, Then::Jam, ""},
    {"the front only: its back left on the threads", false, false, Then::FrontOnly, "hand over|served F"},
    {"both sides after sides left out", false, false, Then::BothSides, "hand over|served F|served B"},
    {"the batch ends with the back on the threads", false, false, Then::BatchEnds, "hand over|served F"},
    {"both sides in the next batch", false, false, Then::BothSides, "hand over|served F|served B"},
    {"the back's threshold changed after the hand-over", false, false, Then::NewThresholdForTheBack,
     "hand over|served F|not as handed over|filtered here B"},
};

std::string Joined(const std::vector<std::string>& events) {
  std::string s;
  for (const std::string& e : events) s += (s.empty() ? "" : "|") + e;
  return s;
}

// What one run of the rows delivered.
struct Delivered {
  std::vector<Bytes> sides;              // in the order they went out
  std::vector<std::string> log;          // the driver log
  std::vector<std::string> events;       // per row
  std::vector<int32_t> codes;            // per row: the code a failed sheet threw
  std::vector<int32_t> deskewedLengths;  // per side served: what the deskew measured
};

Delivered ReadRows(const std::vector<Sheet>& sheets, const Filtering& filtering, bool threaded) {
  FakeFilterHost filterHost;
  filterHost.settings.xResolution = filterHost.settings.yResolution = 200;
  filterHost.settings.imageWidth = 450;
  filterHost.settings.imageLength = filtering.imageLength;
  DuplexSideFilters threads;
  Bytes page(8u << 20), side(4u << 20);
  DuplexHost host(filterHost);
  host.bitsPerSample = filtering.bitsPerSample;
  if (threaded) host.ahead = &threads;
  vz::PageReader reader(host, page, side);
  Delivered run;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const Row& r = kRows[i];
    const Sheet& s = sheets[i];
    vz::PageReadSetup setup;
    setup.bytesPerTransferWidth = 2 * s.stride;
    setup.bytesPerTransfer = 8 * setup.bytesPerTransferWidth;
    setup.maxTransferLength = 16 * setup.bytesPerTransferWidth;
    setup.filterBytesPerWidth = uint32_t(((int64_t(s.width) * filtering.bitsPerSample + 7) / 8 + 3) / 4 * 4);
    setup.filterWidth = s.width;
    setup.filterType = filtering.mask;
    setup.samplesPerPixel = 1;
    setup.duplexRead = true;
    setup.wholePage = true;
    setup.backLineOffset = int32_t(kLag);
    host.stream = s.stream;
    host.pos = 0;
    host.reads = 0;
    host.failAtRead = r.then == Then::Jam ? 2 : -1;
    host.deskewThreshold = 50;
    host.events.clear();
    int32_t code = 0;
    try {
      reader.BeginSheet(setup);
      run.sides.push_back(host.Side(reader));
      run.deskewedLengths.push_back(host.scanFilters.m_nDeskewedLengthSide[0]);
      if (r.then == Then::BatchEnds && host.ahead) host.ahead->Cancel();
      if (r.then == Then::BothSides || r.then == Then::NewThresholdForTheBack) {
        if (r.then == Then::NewThresholdForTheBack) host.deskewThreshold = 128;
        reader.BeginBack();
        run.sides.push_back(host.Side(reader));
        run.deskewedLengths.push_back(host.scanFilters.m_nDeskewedLengthSide[1]);
      }
    } catch (const SDKErrorC& e) {
      code = e.code;
    }
    run.codes.push_back(code);
    run.events.push_back(Joined(host.events));
  }
  // Buffer addresses differ from run to run.
  const std::regex address("0x[0-9a-fA-F]+");
  for (const std::string& line : filterHost.log) run.log.push_back(std::regex_replace(line, address, "0x?"));
  return run;
}

TEST(DuplexSideFilters, SidesFilteredOnTheThreadsEqualTheScanThreadsInOrder) {
  std::vector<Sheet> sheets;
  for (size_t i = 0; i < std::size(kRows); ++i)
    sheets.push_back(MakeSheet(-0.9 - 0.35 * double(i), 0.7 + 0.3 * double(i), kRows[i].frontBlank, kRows[i].backBlank,
                               61 + 2 * unsigned(i)));

  for (const Filtering& filtering : kFilterings) {
    SCOPED_TRACE(filtering.name);
    const Delivered serial = ReadRows(sheets, filtering, false);
    const Delivered threaded = ReadRows(sheets, filtering, true);

    for (size_t i = 0; i < std::size(kRows); ++i) {
      SCOPED_TRACE(kRows[i].name);
      EXPECT_EQ(threaded.events[i], kRows[i].threadEvents);
      EXPECT_EQ(threaded.codes[i], serial.codes[i]);
      EXPECT_EQ(serial.codes[i], kRows[i].then == Then::Jam ? PIX_ERR_FEEDINGJAM : 0);
    }
    ASSERT_EQ(threaded.sides.size(), serial.sides.size());
    for (size_t i = 0; i < serial.sides.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "side " << i);
      ASSERT_FALSE(serial.sides[i].empty());
      EXPECT_TRUE(threaded.sides[i] == serial.sides[i]);
      EXPECT_EQ(threaded.deskewedLengths[i], serial.deskewedLengths[i]);
    }
    // The log: the same lines in the same order.
    EXPECT_EQ(threaded.log, serial.log);
    EXPECT_TRUE(std::any_of(serial.log.begin(), serial.log.end(),
                            [](const std::string& l) { return l.rfind("FilterProc; FilterType", 0) == 0; }));
  }
}

}  // namespace
}  // namespace vzdev
