// Which sides of a held sheet go out, in which order, and when the next
// sheet is due.
#include "device/sheetreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "device/tests/scriptedscanner.h"
#include "isis/sdktype.h"

namespace vz {
namespace {

TEST(SheetReader, ServesTheHeldSidesThatGoOutThenWantsTheNextSheet) {
  struct Row {
    bool front, back;
    const char* served;  // F front, B back, in the order they go out
  } rows[] = {{true, true, "FB"}, {true, false, "F"}, {false, true, "B"}, {false, false, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("front ") + (r.front ? "1" : "0") + ", back " + (r.back ? "1" : "0"));
    SheetReader s;
    s.currentFront = true;
    s.BeginWholeSheet();
    EXPECT_EQ(s.mode, BlankSkipReadMode::ToBuffer);
    s.frontExists = r.front;
    s.backExists = r.back;
    EXPECT_EQ(s.ServeHeldSides(), r.front || r.back);
    std::string served;
    for (int guard = 0; s.ServingHeldSide() && guard < 4; ++guard) {
      // The held side holds whatever side the scan cycle thinks it is at.
      served += s.PageFront(!s.currentFront) ? 'F' : 'B';
      s.SideDelivered();
    }
    EXPECT_EQ(served, r.served);
    EXPECT_EQ(s.mode, BlankSkipReadMode::ToBuffer);
    // A held sheet used up starts the next at its front.
    if (r.back) {
      EXPECT_TRUE(s.currentFront);
    }
  }
}

TEST(SheetReader, ReadingDirectlyLeavesTheSideToTheScanCycle) {
  SheetReader s;
  s.currentFront = true;
  EXPECT_FALSE(s.PageFront(false));
  s.EndHeldSide();
  s.SideDelivered();
  EXPECT_EQ(s.mode, BlankSkipReadMode::Direct);
  EXPECT_TRUE(s.currentFront);
}

// The sheet reader's driver: a scripted scanner, a blank test that looks at
// the bytes of the region it is given (a side of white bytes is blank), and a
// patch check that answers what the test sets for each side.
constexpr uint8_t kWhite = 0xF0;

struct FakeSheetHost : SheetReadHost {
  testing::ScriptedHost scanner;
  int32_t patch[2] = {};  // front, back
  int feedFailures = 0, patchesCleared = 0;
  std::vector<bool> blankTested;  // the side flags the blank test saw

  PageReadHost& Reading() override { return scanner; }
  // A test filter (a binarisation) whitens the side it is given.
  int32_t FilterSide(const SideFilter& f, SideFiltered*) override {
    if (f.word & 0x33) std::fill(f.data, f.data + size_t(f.bytesPerLine) * uint32_t(std::max(0, f.lines)), kWhite);
    return 0;
  }
  void ResetBinarisation() override {}
  bool IsBlank(bool front, const vzdev::ImageRecord& r, int32_t, int32_t) override {
    blankTested.push_back(front);
    for (int32_t y = r.y_pos; y < r.y_pos + r.height; ++y)
      for (int32_t x = r.x_pos; x < r.x_pos + r.width; ++x)
        if (r.image[size_t(y) * uint32_t(r.sync) + uint32_t(x)] != kWhite) return false;
    return true;
  }
  std::optional<Span> DetectWidth(bool, const vzdev::ImageRecord&, int32_t) override { return std::nullopt; }
  DeskewMeasured Deskewed() override { return {}; }
  int ComposeFolio(vzdev::OwnedImageRecord&, const vzdev::ImageRecord&, const vzdev::ImageRecord&) override {
    return -1;
  }
  void ClearPatch(bool) override { ++patchesCleared; }
  int32_t CheckPatch(const vzdev::ImageRecord&, bool front) override { return patch[front ? 0 : 1]; }
  Span ImageSizeReply() override { return {}; }
  void SpanDetected(Span) override {}
  void FeedFailed() override { ++feedFailures; }
  int lent = 0;
  void LendAreas() override { ++lent; }
  void Log(const char* text) override { scanner.Log(text); }
  bool LogOn() override { return scanner.LogOn(); }
};

// A mono duplex sheet of `lines` lines a side, `half` bytes a side line, the
// back `lag` stream lines behind; a blank side is all white.
constexpr uint32_t kHalf = 48, kLines = 40, kLag = 3;

testing::Bytes SideOf(int side, bool blank, uint32_t lines = kLines) {
  return blank ? testing::Bytes(size_t(lines) * kHalf, kWhite) : testing::SideImage(side, lines, kHalf);
}

testing::Bytes DuplexSheet(bool frontBlank, bool backBlank, uint32_t lines = kLines) {
  const testing::Bytes front = SideOf(0, frontBlank, lines), back = SideOf(1, backBlank, lines);
  testing::Bytes s;
  for (uint32_t i = 0; i < lines + kLag; ++i) {
    const auto add = [&](const testing::Bytes& side, bool has, uint32_t line) {
      if (has)
        s.insert(s.end(), side.begin() + size_t(line) * kHalf, side.begin() + size_t(line + 1) * kHalf);
      else
        s.insert(s.end(), kHalf, 0x11);  // the scanner's backing
    };
    add(front, i < lines, i);
    add(back, i >= kLag, i - kLag);
  }
  return s;
}

SheetSettings BlankSkipSettings() {
  SheetSettings s;
  s.sizes.bytesPerTransferWidth = kHalf;
  s.page.samplesPerPixel = 1;
  s.bitsPerSample = s.scannerBits = 8;
  s.page.filterWidth = kHalf;
  s.readWholeDuplex = true;
  s.blankSkipSheet = true;
  s.page.backLineOffset = kLag;
  s.page.bytesPerTransferWidth = kHalf;
  s.page.bytesPerTransfer = 5 * kHalf;
  s.page.outputBytesPerLine = kHalf;
  s.page.maxTransferLength = 6 * 2 * kHalf;
  return s;
}

struct Areas {
  SheetReader reader;
  Areas() {
    EXPECT_TRUE(reader.page.Allocate(1 << 16));
    EXPECT_TRUE(reader.wholeSheet.Allocate(1 << 16));
  }
};

TEST(SheetReader, ReadsASheetWholeTestsEachSideAndServesThoseThatGoOut) {
  struct Row {
    const char* name;
    bool frontBlank, backBlank;
    int32_t frontPatch;
    const char* served;
  } rows[] = {
      {"both sides written", false, false, 0, "FB"},
      {"blank back", false, true, 0, "F"},
      {"blank front: the back starts at its own first line", true, false, 0, "B"},
      {"both blank: the next sheet is due", true, true, 0, ""},
      {"a patch on a blank front sends it out", true, true, 5, "F"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Areas a;
    FakeSheetHost host;
    host.scanner.stream = DuplexSheet(r.frontBlank, r.backBlank);
    host.patch[0] = r.frontPatch;
    SheetSettings s = BlankSkipSettings();
    s.patchCodes = r.frontPatch != 0;
    SheetReader& sheet = a.reader;
    sheet.BeginSession(PageSession{.sheet = s});
    EXPECT_EQ(sheet.ReadAndTestSheet(host), std::string(r.served) != "");
    EXPECT_EQ(host.patchesCleared, 2);
    // Each side is tested on its own bytes, the front first.
    if (r.frontPatch == 0) {
      EXPECT_EQ(host.blankTested, (std::vector<bool>{true, false}));
    }
    const int readsOfTheSheet = host.scanner.reads;
    std::string served;
    for (int guard = 0; sheet.ServingHeldSide() && guard < 4; ++guard) {
      const bool front = sheet.currentFront;
      served += front ? 'F' : 'B';
      EXPECT_FALSE(sheet.StartPage(host).has_value());
      EXPECT_EQ(host.scanner.Side(*sheet.reader), SideOf(front ? 0 : 1, front ? r.frontBlank : r.backBlank));
      sheet.SideDelivered();
    }
    EXPECT_EQ(served, r.served);
    EXPECT_EQ(sheet.mode, BlankSkipReadMode::ToBuffer);
    EXPECT_EQ(host.scanner.reads, readsOfTheSheet) << "held sides need no READ";
    EXPECT_EQ(host.feedFailures, 0);
  }
}

TEST(SheetReader, ASheetThatCannotBeReadEndsTheFeedWithItsCode) {
  struct Row {
    const char* name;
    bool empty;  // the scanner ends the page at once
    int failAtRead;
    int32_t code;
    int feedFailures;
  } rows[] = {
      {"jam in the second READ", false, 1, PIX_ERR_FEEDINGJAM, 1},
      {"no lines at all", true, -1, PIX_ERR_NOPAGE, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Areas a;
    FakeSheetHost host;
    host.scanner.logOn = true;
    if (!r.empty) host.scanner.stream = DuplexSheet(false, false);
    host.scanner.failAtRead = r.failAtRead;
    host.scanner.failCode = r.code;
    int32_t thrown = 0;
    try {
      a.reader.BeginSession(PageSession{.sheet = BlankSkipSettings()});
      a.reader.ReadAndTestSheet(host);
    } catch (const SDKErrorC& e) {
      thrown = e.code;
    }
    EXPECT_EQ(thrown, r.code);
    EXPECT_EQ(host.feedFailures, r.feedFailures);
    EXPECT_EQ(host.scanner.log.back(), "ReadWholePageAndCheckBlank; throw " + std::to_string(r.code));
    EXPECT_FALSE(a.reader.ServingHeldSide());
  }
}

// One reader, sheet after sheet of the batch, as long and as short as they
// come: each side is tested on its own sheet's bytes (never on what an
// earlier, longer sheet left in the reader's areas), a test that writes into
// the side it tests never reaches the side served, and every served side is
// the sheet's own.
TEST(SheetReader, SheetAfterSheetEachSideIsTestedOnItsOwnBytesAndServedAsScanned) {
  struct Row {
    const char* name;
    bool duplex;
    uint32_t lines;
    bool frontBlank, backBlank;
    uint32_t testFilter;  // a binarisation whitens the test's copy; its sides then go out unjudged
    const char* served;
  } rows[] = {
      {"duplex, both written", true, kLines, false, false, 0, "FB"},
      {"a longer duplex sheet, blank back", true, 3 * kLines, false, true, 0, "F"},
      {"a short duplex sheet, blank front", true, kLines / 2, true, false, 0, "B"},
      {"simplex, written", false, 2 * kLines, false, false, 0, "F"},
      {"simplex, blank after a written one", false, kLines, true, false, 0, ""},
      {"simplex, written after a blank one", false, kLines, false, false, 0, "F"},
      {"simplex whose test binarises it", false, kLines, false, false, 0x01, "F"},
      {"duplex whose test binarises it", true, kLines, false, false, 0x01, "FB"},
  };
  Areas a;
  SheetReader& sheet = a.reader;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeSheetHost host;
    SheetSettings s = BlankSkipSettings();
    s.readWholeDuplex = r.duplex;
    s.testFilterType = r.testFilter;
    s.skipBlankSkip = r.testFilter != 0;
    host.scanner.stream = r.duplex ? DuplexSheet(r.frontBlank, r.backBlank, r.lines) : SideOf(0, r.frontBlank, r.lines);
    const std::string want = r.served;
    sheet.BeginSession(PageSession{.sheet = s});
    EXPECT_EQ(sheet.ReadAndTestSheet(host), !want.empty());
    std::string served;
    for (int guard = 0; sheet.ServingHeldSide() && guard < 4; ++guard) {
      const bool front = sheet.currentFront;
      served += front ? 'F' : 'B';
      sheet.StartPage(host);
      EXPECT_EQ(host.scanner.Side(*sheet.reader), SideOf(front ? 0 : 1, front ? r.frontBlank : r.backBlank, r.lines));
      sheet.SideDelivered();
    }
    EXPECT_EQ(served, want);
    // The held stream itself is what the scanner sent, whatever the tests did.
    ASSERT_EQ(sheet.held.bytes, host.scanner.stream.size());
    EXPECT_TRUE(std::equal(host.scanner.stream.begin(), host.scanner.stream.end(), sheet.held.data));
  }
}

// Duplex sheets read straight from the scanner while the application still
// has the last sheets' sides to take: each sheet is read into a page buffer
// no piece still reads from (the two buffers take turns, each lent to the
// scanner connection when it comes in), and every side taken at the end is
// the side of its own sheet.
TEST(SheetReader, SheetsTakeTurnsInThePageBuffersWhileTheirSidesAreStillOut) {
  Areas a;
  FakeSheetHost host;
  host.scanner.sharing = host.scanner.keep = true;
  host.scanner.takes = {5, kHalf - 1, 3 * kHalf + 1};
  SheetSettings s;
  s.page.bytesPerTransferWidth = 2 * kHalf;
  s.page.bytesPerTransfer = 4 * 2 * kHalf;
  s.page.outputBytesPerLine = kHalf;
  s.page.duplexRead = true;
  s.page.backLineOffset = int32_t(kLag);
  s.page.readAhead = true;
  s.page.readAheadLead = 2 * kLag;
  SheetReader& sheet = a.reader;
  testing::Bytes want;
  std::vector<const uint8_t*> buffers;
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    testing::Bytes stream;
    for (uint32_t i = 0; i < kLines + kLag; ++i) {
      const testing::Bytes f = i < kLines ? testing::SideLine(2 * n, i, kHalf) : testing::Bytes(kHalf, 0x11);
      const testing::Bytes b = i >= kLag ? testing::SideLine(2 * n + 1, i - kLag, kHalf) : testing::Bytes(kHalf, 0x11);
      stream.insert(stream.end(), f.begin(), f.end());
      stream.insert(stream.end(), b.begin(), b.end());
    }
    host.scanner.stream = stream;
    host.scanner.pos = 0;
    for (bool front : {true, false}) {
      s.cycleFront = front;
      sheet.BeginSession(PageSession{.sheet = s});
      sheet.StartPage(host);
      host.scanner.Side(*sheet.reader);
      const testing::Bytes side = testing::SideImage(front ? 2 * n : 2 * n + 1, kLines, kHalf);
      want.insert(want.end(), side.begin(), side.end());
    }
    buffers.push_back(sheet.page.GetData());
  }
  // Sheet by sheet the buffers alternate; the spare was lent each time.
  EXPECT_NE(buffers[0], buffers[1]);
  EXPECT_EQ(buffers[0], buffers[2]);
  EXPECT_EQ(buffers[1], buffers[3]);
  EXPECT_EQ(host.lent, 3);
  testing::Bytes taken;
  ASSERT_FALSE(host.scanner.kept.empty());
  for (auto& m : host.scanner.kept) {
    const testing::Bytes b = host.scanner.Take(*m);
    taken.insert(taken.end(), b.begin(), b.end());
  }
  EXPECT_EQ(taken, want);
}

}  // namespace
}  // namespace vz
