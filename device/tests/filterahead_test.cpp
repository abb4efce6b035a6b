// The filter threads: sides handed back in the order given whatever order
// they finish in, byte for byte as the scan thread's own filters leave them,
// and a batch cancelled or ended half-way loses no side it handed back and
// hands back none twice; a sheet read whole goes to the threads before its
// sides are tested, and its sides are served in order, a blank one passed
// over, nothing of one sheet served as the next's.
#include "device/filterahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "device/sheetreader.h"
#include "device/tests/filterfixture.h"
#include "device/tests/scriptedscanner.h"
#include "device/tests/testfilterlibs.h"
#include "isis/sdktype.h"
#include "platform/docimage/tests/pagegen.h"

namespace vzdev {
namespace {

using namespace std::chrono_literals;
using testing::FakeFilterHost;
using testing::TestFilterLibs;

// ---- the order of hand-back -------------------------------------------------

TEST(OrderedWorkers, SlowJobFirstStillComesBackFirst) {
  // Finishing times of the jobs: the first by far the slowest.
  const std::chrono::milliseconds delays[] = {150ms, 0ms, 5ms, 0ms, 20ms, 0ms, 1ms};
  OrderedWorkers<int> workers(3);
  std::atomic<int> runs[std::size(delays)] = {};
  for (int i = 0; i < int(std::size(delays)); ++i)
    workers.Submit([&, i](int) {
      std::this_thread::sleep_for(delays[i]);
      ++runs[i];
      return i;
    });
  for (int i = 0; i < int(std::size(delays)); ++i) {
    const std::optional<int> got = workers.Take();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, i);
  }
  EXPECT_FALSE(workers.Take().has_value());
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(OrderedWorkers, AFailedJobThrowsInItsOwnPlace) {
  OrderedWorkers<int> workers(2);
  for (int i = 0; i < 3; ++i)
    workers.Submit([i](int) {
      if (i == 1) SDKThrow(PIX_ERR_SOFTWARE);
      return i;
    });
  EXPECT_EQ(workers.Take(), 0);
  try {
    workers.Take();
    ADD_FAILURE() << "the failed job did not throw";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_SOFTWARE);
  }
  EXPECT_EQ(workers.Take(), 2);
}

TEST(OrderedWorkers, CancelOrEndMidBatchLosesAndRepeatsNothing) {
  for (const bool end : {false, true}) {
    SCOPED_TRACE(end ? "ended" : "cancelled");
    constexpr int kJobs = 12;
    std::atomic<int> started[kJobs] = {}, ended[kJobs] = {};
    auto workers = std::make_unique<OrderedWorkers<int>>(3);
    for (int i = 0; i < kJobs; ++i)
      workers->Submit([&, i](int) {
        ++started[i];
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 30 : 2));
        ++ended[i];
        return i;
      });
    for (int i = 0; i < 4; ++i) EXPECT_EQ(workers->Take(), i);
    if (end) {
      workers.reset();  // the driver ends with sides in flight
    } else {
      workers->Cancel();
      EXPECT_FALSE(workers->Pending());
      EXPECT_FALSE(workers->Take().has_value());
    }
    // Nothing runs once the cancel or end has returned: what the jobs read
    // may go.
    for (int i = 0; i < kJobs; ++i) {
      EXPECT_EQ(started[i].load(), ended[i].load()) << "job " << i;
      EXPECT_LE(started[i].load(), 1) << "job " << i;
    }
    const auto settled = [&] {
      int n = 0;
      for (const auto& s : started) n += s.load();
      return n;
    }();
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(started[i].load(), 1) << "taken job " << i;
    int later = 0;
    for (const auto& s : started) later += s.load();
    EXPECT_EQ(later, settled) << "a dropped job ran after the cancel";
    if (!end) {
      // The next batch gets its own sides only.
      for (int i = 100; i < 103; ++i) workers->Submit([i](int) { return i; });
      for (int i = 100; i < 103; ++i) EXPECT_EQ(workers->Take(), i);
    }
  }
}

// ---- the sides as the scan thread would filter them --------------------------

// `lines` rows of `stride` bytes, the page's pixels at their top left.
std::vector<uint8_t> GreyRows(const docimage::testing::Page& page, int32_t stride, int32_t lines) {
  std::vector<uint8_t> rows(size_t(stride) * size_t(lines), 255);
  for (int y = 0; y < std::min(lines, page.grey.height); ++y)
    std::memcpy(&rows[size_t(y) * size_t(stride)], &page.grey.pixels[size_t(y) * size_t(page.grey.width)],
                size_t(std::min(stride, page.grey.width)));
  return rows;
}

// A duplex sheet held whole: each stream line a front line, then a back
// line, the two sides skewed each its own way over a noisy backing.
struct Sheet {
  std::vector<uint8_t> stream;
  vz::HeldSheet held;
  int32_t width = 0, lines = 0;
};

Sheet MakeSheet(double inches, double frontDegrees, double backDegrees, unsigned seed) {
  Sheet s;
  docimage::testing::PageSpec spec;
  spec.dpi = 200;
  spec.widthInches = inches;
  spec.heightInches = inches * 1.4;
  spec.marginX = spec.marginY = 24;
  spec.backing = 28;
  spec.backingNoise = 14;
  spec.samples = 1;
  spec.seed = seed;
  spec.angleDegrees = frontDegrees;
  const docimage::testing::Page front = docimage::testing::MakePage(spec);
  spec.angleDegrees = backDegrees;
  spec.seed = seed + 1;
  const docimage::testing::Page back = docimage::testing::MakePage(spec);
  s.width = front.grey.width;
  s.lines = front.grey.height;
  const int32_t stride = (s.width + 3) / 4 * 4;
  const std::vector<uint8_t> f = GreyRows(front, stride, s.lines), b = GreyRows(back, stride, s.lines);
  s.stream.resize(f.size() * 2);
  for (int32_t y = 0; y < s.lines; ++y) {
    std::memcpy(&s.stream[size_t(2 * y) * stride], &f[size_t(y) * stride], size_t(stride));
    std::memcpy(&s.stream[size_t(2 * y + 1) * stride], &b[size_t(y) * stride], size_t(stride));
  }
  s.held.data = s.stream.data();
  s.held.bytes = uint32_t(s.stream.size());
  s.held.streamLine = uint32_t(2 * stride);
  s.held.sideLine = uint32_t(stride);
  s.held.interleaved = true;
  return s;
}

HeldSideJob JobFor(const Sheet& s, bool front, FakeFilterHost& host) {
  HeldSideJob job;
  job.sheet = s.held;
  job.front = front;
  job.libs = TestFilterLibs();
  job.frozen.settings = host.FilterSettingsNow();
  job.frozen.limitImageWidth = [](int32_t w) { return w; };
  job.frozen.xPositionWithMargin = [](int32_t) { return 0; };
  job.mask = filter::kDeskew | filter::kBorderPaperBox;
  job.width = s.width;
  job.bytesPerWidth = int32_t(s.held.sideLine);
  return job;
}

TEST(SideFilterThreads, SidesComeBackInOrderAndEqualToTheScanThreadsOwn) {
  FakeFilterHost host;
  host.logOn = false;
  host.settings.xResolution = host.settings.yResolution = 200;
  host.settings.imageWidth = 450;  // the window, within every sheet below
  host.settings.imageLength = 600;
  // A large sheet first, then small ones that finish long before it.
  std::vector<Sheet> sheets;
  sheets.push_back(MakeSheet(6.0, 2.3, -1.7, 11));
  for (unsigned i = 0; i < 3; ++i) sheets.push_back(MakeSheet(2.5, -0.8 - i, 0.6 + i, 21 + 2 * i));

  // The scan thread's own filters, one side after the other.
  std::vector<FilteredSide> serial;
  {
    CImageFilters filters(host, TestFilterLibs());
    for (const Sheet& s : sheets)
      for (const bool front : {true, false}) {
        const HeldSideJob job = JobFor(s, front, host);
        serial.push_back(FilterHeldSide(job, filters, {}));
      }
  }

  SideFilterThreads threads(3, host);
  std::vector<uint8_t> reused(16);  // a buffer handed in is grown, not trusted
  for (const Sheet& s : sheets)
    for (const bool front : {true, false}) threads.Submit(JobFor(s, front, host), std::move(reused));
  for (size_t i = 0; i < serial.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "sheet " << i / 2 << (i % 2 ? " back" : " front"));
    std::optional<FilteredSide> got = threads.Take();
    ASSERT_TRUE(got.has_value());
    const FilteredSide& want = serial[i];
    EXPECT_EQ(got->front, want.front);
    EXPECT_EQ(got->result, want.result);
    EXPECT_EQ(got->out.width, want.out.width);
    EXPECT_EQ(got->out.length, want.out.length);
    ASSERT_EQ(got->bytes, want.bytes);
    ASSERT_GT(want.bytes, 0u);
    EXPECT_EQ(std::memcmp(got->data.data(), want.data.data(), size_t(want.bytes)), 0);
    EXPECT_EQ(got->deskewedWidthSide, want.deskewedWidthSide);
    EXPECT_EQ(got->skewAngle, want.skewAngle);
  }
  EXPECT_FALSE(threads.Take().has_value());
}

// ---- a held sheet handed over before its tests, served from the threads -----

constexpr uint8_t kWhite = 0xF0;

// One side of the sheet made white, as a blank side is scanned.
void MakeBlank(Sheet& s, bool front) {
  const uint32_t half = s.held.sideLine;
  for (size_t line = 0; line < s.stream.size() / s.held.streamLine; ++line)
    std::memset(&s.stream[line * s.held.streamLine + (front ? 0 : half)], kWhite, half);
}

// The sheet reader's driver: the sheet from a scripted scanner, a blank test
// that finds a white side blank, and the held sides on the filter threads as
// the driver hands them over and serves them. `events` records the order of
// the hand-over, the tests and the sides served.
struct ThreadedSheetHost : vz::SheetReadHost {
  ThreadedSheetHost(vz::SheetReader& r, FakeFilterHost& f) : reader(r), filterHost(f) {}
  vz::SheetReader& reader;
  FakeFilterHost& filterHost;
  const Sheet* shape = nullptr;  // the sheet's width and lines
  vz::testing::ScriptedHost scanner;
  HeldSideFilters threads;
  std::vector<std::string> events;

  vz::PageReadHost& Reading() override { return scanner; }
  int32_t FilterSide(const vz::SideFilter&, vz::SideFiltered*) override { return 0; }
  void ResetBinarisation() override {}
  bool IsBlank(bool front, const ImageRecord& r, int32_t, int32_t) override {
    events.push_back(front ? "test F" : "test B");
    for (int32_t y = r.y_pos; y < r.y_pos + r.height; ++y)
      for (int32_t x = r.x_pos; x < r.x_pos + r.width; ++x)
        if (r.image[size_t(y) * uint32_t(r.sync) + uint32_t(x)] != kWhite) return false;
    return true;
  }
  std::optional<vz::Span> DetectWidth(bool, const ImageRecord&, int32_t) override { return std::nullopt; }
  vz::DeskewMeasured Deskewed() override { return {}; }
  int ComposeFolio(OwnedImageRecord&, const ImageRecord&, const ImageRecord&) override { return -1; }
  void ClearPatch(bool) override {}
  int32_t CheckPatch(const ImageRecord&, bool) override { return 0; }
  vz::Span ImageSizeReply() override { return {}; }
  void SpanDetected(vz::Span) override {}
  void FeedFailed() override { events.push_back("feed failed"); }

  void HeldSheetRead(const vz::SheetSettings&) override {
    events.push_back("hand over");
    Sheet held = *shape;
    held.held = reader.held;
    threads.HandOver(2, filterHost, JobFor(held, true, filterHost), true, true);
  }
  bool ServeThreadFilteredSide(vz::PageReader& r, const vz::PageReadSetup& setup) override {
    if (!threads.Pending()) return false;
    const FilteredSide* side = threads.Next(reader.currentFront);
    if (!side) {
      events.push_back("not as handed over");
      threads.Cancel();
      return false;
    }
    // The side's buffer goes out with its pieces, as the driver lends it.
    vz::SheetReader::ServeImageAsPage(r, setup, threads.LendServed(), uint32_t(side->bytes),
                                      uint32_t(side->out.bytesPerWidth));
    return true;
  }
  void CancelThreadFilteredSides() override { threads.Cancel(); }
};

// 200 dpi, the window within every sheet these tests make, no log.
void SetSheetWindow(FakeFilterHost& host) {
  host.logOn = false;
  host.settings.xResolution = host.settings.yResolution = 200;
  host.settings.imageWidth = 450;
  host.settings.imageLength = 600;
}

// The settings of a blank-skip sheet of the shape of `shape`.
vz::SheetSettings HeldSheetSettings(const Sheet& shape) {
  vz::SheetSettings settings;
  settings.sizes.bytesPerTransferWidth = shape.held.sideLine;
  settings.page.samplesPerPixel = 1;
  settings.bitsPerSample = settings.scannerBits = 8;
  settings.page.filterWidth = shape.width;
  settings.readWholeDuplex = true;
  settings.blankSkipSheet = true;
  settings.page.bytesPerTransferWidth = shape.held.sideLine;
  settings.page.bytesPerTransfer = 8 * shape.held.sideLine;
  settings.page.outputBytesPerLine = shape.held.sideLine;
  settings.page.maxTransferLength = 16 * shape.held.streamLine;
  return settings;
}

TEST(HeldSideFilters, ASheetGoesToTheThreadsBeforeItsTestsAndItsSidesComeOutInOrder) {
  FakeFilterHost filterHost;
  SetSheetWindow(filterHost);

  enum class Then { Serve, Jam, BatchEnds };
  struct Row {
    const char* name;
    bool frontBlank, backBlank;
    Then then;
    const char* served;  // F front, B back, in the order they go out
  } rows[] = {
      {"both sides written", false, false, Then::Serve, "FB"},
      {"blank back: its side on the threads goes with the next sheet", false, true, Then::Serve, "F"},
      {"blank front: passed over for the back", true, false, Then::Serve, "B"},
      {"both blank: the next sheet is due", true, true, Then::Serve, ""},
      {"a jam in the sheet's second READ", false, false, Then::Jam, ""},
      {"the batch ends with the sheet's sides on the threads", false, false, Then::BatchEnds, ""},
      {"both sides written after all that", false, false, Then::Serve, "FB"},
  };
  std::vector<Sheet> sheets;
  for (size_t i = 0; i < std::size(rows); ++i) {
    sheets.push_back(MakeSheet(2.5, -0.8 - double(i) * 0.4, 0.6 + double(i) * 0.3, 41 + 2 * unsigned(i)));
    if (rows[i].frontBlank) MakeBlank(sheets.back(), true);
    if (rows[i].backBlank) MakeBlank(sheets.back(), false);
  }

  vz::SheetReader reader;
  ASSERT_TRUE(reader.page.Allocate(4 << 20));
  ASSERT_TRUE(reader.wholeSheet.Allocate(4 << 20));
  ThreadedSheetHost host(reader, filterHost);

  CImageFilters serial(filterHost, TestFilterLibs());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    const Sheet& shape = sheets[i];
    const vz::SheetSettings settings = HeldSheetSettings(shape);
    host.shape = &shape;
    host.events.clear();
    host.scanner.stream = shape.stream;
    host.scanner.pos = 0;
    host.scanner.reads = 0;
    host.scanner.failAtRead = r.then == Then::Jam ? 1 : -1;
    bool toServe = false;
    try {
      reader.BeginSession(vz::PageSession{.sheet = settings});
      toServe = reader.ReadAndTestSheet(host);
    } catch (const SDKErrorC& e) {
      EXPECT_EQ(r.then, Then::Jam);
      EXPECT_EQ(e.code, PIX_ERR_FEEDINGJAM);
      EXPECT_EQ(host.events, (std::vector<std::string>{"feed failed"}));
      continue;
    }
    EXPECT_NE(r.then, Then::Jam);
    EXPECT_EQ(toServe, !(r.frontBlank && r.backBlank));
    // Both sides were on the threads while they were tested.
    EXPECT_EQ(host.events, (std::vector<std::string>{"hand over", "test F", "test B"}));
    if (r.then == Then::BatchEnds) {
      host.CancelThreadFilteredSides();
      reader.mode = vz::BlankSkipReadMode::Direct;
      continue;
    }
    std::string served;
    for (int guard = 0; reader.ServingHeldSide() && guard < 4; ++guard) {
      const bool front = reader.currentFront;
      served += front ? 'F' : 'B';
      SCOPED_TRACE(front ? "front" : "back");
      reader.StartPage(host);
      const vz::testing::Bytes got = host.scanner.Side(*reader.reader);
      // The side as the scan thread's own filters make it from this sheet.
      const FilteredSide want = FilterHeldSide(JobFor(shape, front, filterHost), serial, {});
      ASSERT_GT(want.bytes, 0u);
      ASSERT_EQ(got.size(), want.bytes);
      EXPECT_EQ(std::memcmp(got.data(), want.data.data(), got.size()), 0);
      reader.SideDelivered();
    }
    EXPECT_EQ(served, r.served);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "not as handed over"), 0);
  }
}

// The application may take a sheet's sides long after the scan thread served
// them, while the threads filter later sheets: each piece still gives its own
// side's bytes, though the side buffers of sides whose pieces were taken go
// round again.
TEST(HeldSideFilters, PiecesTakenLateStillGiveTheirOwnSide) {
  FakeFilterHost filterHost;
  SetSheetWindow(filterHost);
  vz::SheetReader reader;
  ASSERT_TRUE(reader.page.Allocate(4 << 20));
  ASSERT_TRUE(reader.wholeSheet.Allocate(4 << 20));
  ThreadedSheetHost host(reader, filterHost);
  host.scanner.sharing = true;
  CImageFilters serial(filterHost, TestFilterLibs());
  // Sheets 0 and 1 are taken at once, the others only once all are served.
  std::vector<vz::testing::Bytes> want, got;
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(::testing::Message() << "sheet " << i);
    const Sheet shape = MakeSheet(2.5, -0.6 - 0.3 * i, 0.5 + 0.2 * i, 71 + 2 * i);
    host.shape = &shape;
    host.scanner.stream = shape.stream;
    host.scanner.pos = 0;
    host.scanner.keep = i >= 2;
    reader.BeginSession(vz::PageSession{.sheet = HeldSheetSettings(shape)});
    ASSERT_TRUE(reader.ReadAndTestSheet(host));
    for (int guard = 0; reader.ServingHeldSide() && guard < 4; ++guard) {
      const bool front = reader.currentFront;
      reader.StartPage(host);
      const vz::testing::Bytes now = host.scanner.Side(*reader.reader);
      if (!host.scanner.keep) got.push_back(now);
      const FilteredSide side = FilterHeldSide(JobFor(shape, front, filterHost), serial, {});
      want.emplace_back(side.data.begin(), side.data.begin() + ptrdiff_t(side.bytes));
      reader.SideDelivered();
    }
  }
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "not as handed over"), 0);
  ASSERT_FALSE(host.scanner.kept.empty());
  // The kept pieces, side by side: each side's pieces in turn.
  vz::testing::Bytes late;
  for (auto& m : host.scanner.kept) {
    const vz::testing::Bytes b = host.scanner.Take(*m);
    late.insert(late.end(), b.begin(), b.end());
  }
  vz::testing::Bytes wantLate;
  for (size_t i = got.size(); i < want.size(); ++i) wantLate.insert(wantLate.end(), want[i].begin(), want[i].end());
  ASSERT_FALSE(got.empty());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "side " << i;
  EXPECT_EQ(late.size(), wantLate.size());
  EXPECT_TRUE(late == wantLate) << "a side taken late gave other bytes than its own";
}

}  // namespace
}  // namespace vzdev
