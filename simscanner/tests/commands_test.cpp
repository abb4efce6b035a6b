// Byte-exact answers of the identification, sense, service and table commands.
#include <chrono>
#include <thread>

#include "simscanner/calibration.h"
#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t v : b) {
    std::snprintf(t, sizeof t, "%02X", v);
    s += t;
  }
  return s;
}

TEST(SimCommands, StandardInquiryMatchesTheDriversExpectedText) {
  Sim sim("firmware 1.05\n");
  Reply r = sim.in({0x12, 0, 0, 0, 36, 0}, 36);
  ASSERT_EQ(r.r.status, status::kGood);
  // Header, "ZERIN   ", "VZ-5280CII      ", "1.05".
  EXPECT_EQ(hex(r.data),
            "060002021F000010"
            "5A4552494E202020"
            "565A2D353238304349492020202020"
            "20"
            "312E3035");
  // A short allocation gets the first bytes only.
  EXPECT_EQ(sim.in({0x12, 0, 0, 0, 5, 0}, 36).data.size(), 5u);
}

TEST(SimCommands, VendorPageF0CarriesResolutionLengthAndFeatures) {
  Sim sim("features 0x80\n");
  Reply r = sim.in({0x12, 0x01, 0xF0, 0, 30, 0}, 30);
  ASSERT_EQ(r.r.status, status::kGood);
  ASSERT_EQ(r.data.size(), 30u);
  EXPECT_EQ(be16(r.data, 7), 300u);
  EXPECT_EQ(be32(r.data, 24), 5362u);
  EXPECT_EQ(r.data[28], 0x80);
  // An unknown page, or a page number without EVPD, is refused.
  for (Bytes cdb : {Bytes{0x12, 0x01, 0xF1, 0, 30, 0}, Bytes{0x12, 0x00, 0xF0, 0, 30, 0}}) {
    Reply bad = sim.in(cdb, 30);
    EXPECT_EQ(bad.r.status, status::kCheckCondition);
    EXPECT_EQ(bad.key(), 5);
    EXPECT_EQ(bad.ascq(), 0x2400);
  }
}

TEST(SimCommands, RequestSenseReturnsTheLastErrorOnceInFourteenBytes) {
  Sim sim("");
  Reply failed = sim.none({0xC7, 0, 0, 0, 0, 0});
  ASSERT_EQ(failed.r.status, status::kCheckCondition);
  Reply sense = sim.in({0x03, 0, 0, 0, 14, 0}, 14);
  EXPECT_EQ(hex(sense.data), "7000050000000006000000002000");
  // Read once: the next REQUEST SENSE reports no sense.
  EXPECT_EQ(hex(sim.in({0x03, 0, 0, 0, 14, 0}, 14).data), "7000000000000006000000000000");
}

TEST(SimCommands, PowerOnResetIsReportedOnceAndNotToInquiry) {
  Sim sim("power-on-reset yes\n");
  EXPECT_EQ(sim.in({0x12, 0, 0, 0, 36, 0}, 36).r.status, status::kGood);
  Reply first = sim.none({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(first.r.status, status::kCheckCondition);
  EXPECT_EQ(first.key(), 6);
  EXPECT_EQ(first.ascq(), 0x2900);
  EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kGood);
}

// Blocks shorter than their command, and commands that answer data sent
// without a data phase: refused or answered with nothing, and no byte outside
// the block or the (absent) buffer is touched.
TEST(SimCommands, ShortBlocksAndMissingDataPhasesTouchNothingOutsideThem) {
  Sim sim("sheet front=text back=blank size=a6 count=1\n");
  const Bytes full[] = {
      {0x00, 0, 0, 0, 0, 0},
      {0x03, 0, 0, 0, 14, 0},
      {0x12, 0, 0, 0, 36, 0},
      {0x12, 1, 0xF0, 0, 30, 0},
      {0x15, 0, 0, 0, 12, 0},
      {0x1B, 0, 0, 0, 1, 0},
      {0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0},
      {0x25, 0, 0, 0, 0, 0, 0, 0, 52, 0},
      {0x28, 0, 0x8C, 0, 0, 0, 0, 0, 128, 0},
      {0x28, 0, 0x03, 0, 0, 0, 0, 1, 0, 0},
      {0x28, 0, 0x8B, 0, 0, 0, 0, 0, 1, 0},
      {0x28, 0, 0x80, 0, 0, 0, 0, 0, 8, 0},
      {0x28, 0, 0x8A, 0, 0, 0, 0, 1, 0, 0},
      {0x28, 0, 0x8D, 0, 0, 0, 0, 1, 0, 0},
      {0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0},
      {0xD5, 0, 0x32, 0, 20, 0},
      {0xD6, 0x10, 0, 0, 20, 0},
      {0x2A, 0, 0x03, 0, 0x80, 0, 0, 1, 0, 0},
  };
  for (const Bytes& cdb : full) {
    SCOPED_TRACE(hex(cdb));
    // Every shorter block, in a buffer of exactly its length, is refused.
    for (size_t n = 1; n < cdb.size(); ++n) {
      const Reply r = sim.none(Bytes(cdb.begin(), cdb.begin() + std::ptrdiff_t(n)));
      EXPECT_EQ(r.r.status, status::kCheckCondition) << n;
      EXPECT_EQ(r.key(), 5) << n;
      EXPECT_EQ(r.r.transferred, 0u) << n;
    }
    // The whole block without its data phase moves no data.
    EXPECT_EQ(sim.none(cdb).r.transferred, 0u);
  }
  // A sheet being read answers a READ without a data phase with nothing too.
  ASSERT_EQ(sim.load().r.status, status::kGood);
  ASSERT_EQ(sim.scan(false).r.status, status::kGood);
  EXPECT_EQ(sim.none({0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}).r.transferred, 0u);
  EXPECT_FALSE(sim.readPage(1 << 16).empty());
}

TEST(SimCommands, ServiceDataLayoutAndUnits) {
  Sim sim("offset 6500\ncounters 100000 11 12 3\nautolength 17196\nsheet count=2\n");
  Reply r = sim.read(0x8C, 128);
  ASSERT_EQ(r.r.status, status::kGood);
  ASSERT_EQ(r.data.size(), 128u);
  EXPECT_EQ(hex(Bytes(r.data.begin(), r.data.begin() + 24)),
            "00001964"
            "000186A0"
            "0000000B"
            "0000000C"
            "00000003"
            "0000432C");
  // Every sheet fed counts.
  sim.load();
  EXPECT_EQ(be32(sim.read(0x8C, 128).data, 4), 100001u);
  // The automatic length follows the unit set by MODE SELECT (here 1/600 inch).
  sim.out({0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 0, 3, 6, 0, 0, 0x02, 0x58, 0, 0});
  EXPECT_EQ(be32(sim.read(0x8C, 128).data, 20), 17196u / 2);
}

TEST(SimCommands, CalibrationTablesAnswerTheirOwnSlot) {
  Sim sim("");
  // Contrast level 3, back side, colour 2: transfer identification 0x4202.
  Reply c = sim.read(0x03, 256, 0x4202);
  ASSERT_EQ(c.data.size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.data[size_t(i)], factoryContrast(3, 8, i)) << i;
  EXPECT_NE(c.data, sim.read(0x03, 256, 0x0202).data);  // front colour 2, same level
  EXPECT_NE(c.data, sim.read(0x03, 256, 0x4203).data);  // level 4
  EXPECT_EQ(sim.read(0x8A, 256, 0x0500).data[200], factoryBrightness(5, 200));
  EXPECT_EQ(sim.read(0x8D, 256, 0x0400).data[100], factorySlice(1, 100));
  EXPECT_NE(sim.read(0x8D, 256, 0x0000).data, sim.read(0x8D, 256, 0x0400).data);
  // Colour code 6 and level 8 do not exist.
  EXPECT_EQ(sim.read(0x03, 256, 0x0600).ascq(), 0x2400);
  EXPECT_EQ(sim.read(0x03, 256, 0x0007).ascq(), 0x2400);
}

TEST(SimCommands, SettingsAreKeptAndReadBack) {
  Sim sim("");
  Bytes w = window(1, 300, 300, 0, 0, 10200, 14040, 2, 8);
  ASSERT_EQ(sim.setWindow(w).r.status, status::kGood);
  Reply got = sim.in({0x25, 0, 0, 0, 0, 1, 0, 0, 52, 0}, 52);
  EXPECT_EQ(got.data, w);
  ASSERT_EQ(sim.definePage32(2, 0x40).r.status, status::kGood);
  Reply page = sim.in({0xD5, 0, 0x32, 0, 20, 0}, 20);
  EXPECT_EQ(page.data[4], 0x32);
  EXPECT_EQ(page.data[6], 2);
  EXPECT_EQ(page.data[10], 0x40);
  // Bad settings are refused: a third window, 1-bit grey, a page the scanner lacks.
  EXPECT_EQ(sim.setWindow(window(2, 300, 300, 0, 0, 100, 100, 0, 1)).ascq(), 0x2C01);
  EXPECT_EQ(sim.setWindow(window(0, 300, 300, 0, 0, 100, 100, 5, 1)).ascq(), 0x2600);
  Bytes p(20, 0);
  p[4] = 0x33;
  EXPECT_EQ(sim.out({0xD6, 0x10, 0, 0, 20, 0}, p).ascq(), 0x2600);
  // A parameter list shorter than announced.
  EXPECT_EQ(sim.out({0xD6, 0x10, 0, 0, 20, 0}, Bytes(10, 0)).ascq(), 0x1A00);
}

}  // namespace
}  // namespace vzsim::test

namespace vzsim::test {
namespace {

// A sheet that an operator puts in, takes away and puts back: the paper
// sensor and OBJECT POSITION see it only inside its spells, counted from the
// moment the sheet before it was taken in.
TEST(SimCommands, SheetsArriveAndLeaveOverTime) {
  Sim sim("sheet count=2\narrival sheet=2 at-ms=400 gone-ms=1400\narrival sheet=2 at-ms=2400\n");
  auto paper = [&] {
    Reply r = sim.read(0x8B, 1);
    EXPECT_EQ(r.r.status, status::kGood);
    return r.data.size() == 1 ? r.data[0] : 0xFF;
  };
  auto sleepUntil = [start = std::chrono::steady_clock::now()](int ms) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
  };
  EXPECT_EQ(paper(), 1);  // sheet 1 is there from the start
  ASSERT_EQ(sim.load().r.status, status::kGood);
  EXPECT_EQ(paper(), 1);  // and waits at the reading position
  sim.unload();
  EXPECT_EQ(paper(), 0);  // sheet 2 not yet put in
  Reply early = sim.load();
  EXPECT_EQ(early.r.status, status::kCheckCondition);
  EXPECT_EQ(early.key(), 3);
  sleepUntil(800);
  EXPECT_EQ(paper(), 1);
  sleepUntil(1800);
  EXPECT_EQ(paper(), 0);  // taken away again
  sleepUntil(2800);
  EXPECT_EQ(paper(), 1);
  ASSERT_EQ(sim.load().r.status, status::kGood);
  sim.unload();
  EXPECT_EQ(paper(), 0);  // the feeder is empty for good
}

// Feeding in batch (DEFINE SCAN MODE's batch bit) a scan runs on from sheet to
// sheet: a READ after a sheet's end takes in the next sheet and reads it,
// until the feeder is empty. Without the bit, or after STOP BATCH, a READ
// after the end transfers nothing.
TEST(SimCommands, BatchScanReadsOnIntoTheNextSheet) {
  struct Row {
    const char* name;
    uint8_t page32Bits;
    bool stopBatch;
    uint32_t sheetsRead;
  } rows[] = {{"batch", 0x40, false, 3}, {"single sheets", 0, false, 1}, {"batch, stopped", 0x40, true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sim sim("sheet front=text count=3\n");
    ASSERT_EQ(sim.definePage32(0, row.page32Bits).r.status, status::kGood);
    ASSERT_EQ(sim.setWindow(window(0, 100, 100, 0, 0, 2400, 2400, 2, 8)).r.status, status::kGood);
    const uint32_t before = sim.scanner.snapshot().totalCount;
    ASSERT_EQ(sim.scan(false).r.status, status::kGood);
    if (row.stopBatch) {
      ASSERT_EQ(sim.none({0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 0}).r.status, status::kGood);
    }
    const size_t pageBytes = sim.readPage(7000).size();
    ASSERT_GT(pageBytes, 0u);
    for (uint32_t sheet = 1; sheet < row.sheetsRead; ++sheet) {
      SCOPED_TRACE("sheet " + std::to_string(sheet + 1));
      EXPECT_EQ(sim.readPage(7000).size(), pageBytes);
      EXPECT_EQ(sim.scanner.snapshot().currentSheet, int32_t(sheet));
    }
    Reply after = sim.read(0, 100);
    EXPECT_EQ(after.r.status, status::kCheckCondition);
    EXPECT_EQ(after.r.transferred, 0u);
    if (row.sheetsRead == 3) {
      EXPECT_EQ(after.key(), 3);  // the feeder is empty
      EXPECT_EQ(after.ascq(), asc::kNoPaper);
    } else {
      EXPECT_TRUE(after.ili());
      EXPECT_EQ(after.residue(), 100u);
    }
    EXPECT_EQ(sim.scanner.snapshot().totalCount - before, row.sheetsRead);
  }
}

// CLIP WINDOW scans the sheet the scanner holds once more, also one read to
// its end (a prescanned sheet), with the windows set since; only without a
// sheet does it take in the next one.
TEST(SimCommands, ClipWindowScansTheHeldSheetAgain) {
  const Bytes clip{0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Row {
    const char* name;
    bool readFirst, unloadFirst;
    int32_t sheet;  // the sheet read after CLIP WINDOW
  } rows[] = {{"read to its end", true, false, 0}, {"loaded, not read", false, false, 0}, {"unloaded", true, true, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sim sim("sheet front=text count=2\n");
    ASSERT_EQ(sim.setWindow(window(0, 100, 100, 0, 0, 3840, 2400, 2, 8)).r.status, status::kGood);
    ASSERT_EQ(sim.load().r.status, status::kGood);
    const uint32_t fed = sim.scanner.snapshot().totalCount;
    Bytes first;
    if (row.readFirst) {
      ASSERT_EQ(sim.scan(false).r.status, status::kGood);
      first = sim.readPage(7000);
      ASSERT_GT(first.size(), 0u);
    }
    if (row.unloadFirst) sim.unload();
    // The prescan's grey, then line art for the scan after it.
    ASSERT_EQ(sim.setWindow(window(0, 100, 100, 0, 0, 3840, 2400, 0, 1)).r.status, status::kGood);
    ASSERT_EQ(sim.none(clip).r.status, status::kGood);
    const Bytes again = sim.readPage(7000);
    EXPECT_EQ(sim.scanner.snapshot().currentSheet, row.sheet);
    EXPECT_EQ(sim.scanner.snapshot().totalCount - fed, uint32_t(row.sheet));
    // 320 pixels a line: 320 bytes of grey, 40 of line art.
    if (row.readFirst) {
      EXPECT_EQ(again.size() * 8, first.size());
    }
  }
}

}  // namespace
}  // namespace vzsim::test
