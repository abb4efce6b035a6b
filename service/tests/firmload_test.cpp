// Firmware loads into the virtual scanner's flash: what is erased, written
// and read back, and what is left after a failure.
#include "service/firmload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "service/tests/simport.h"
#include "service/tests/srecord.h"

namespace vz::svc {
namespace {

using testing::Bytes;
using testing::MakeScanner;
using testing::S2;
using testing::S3;
using testing::S7;
using testing::SimPort;

// Runs LoadMotFile against a simulated scanner and judges each load by its outcome, by what it
// reported and mostly by the flash afterwards. A test builds a BootLoader, which takes the scanner
// from running firmware into its boot loader, then composes S-records as text and loads them with
// a Report that records the calls. Flash contents are read from the simulator directly, so the
// checks do not rest on the loading code itself.
struct Report : FirmLoadReport {
  std::vector<int> statuses;
  std::vector<std::string> messages;
  int lastProgress = -1;
  void Status(int s) override { statuses.push_back(s); }
  void Progress(int p) override {
    // Progress may repeat a value but not fall. Starting at -1 lets a first report of 0 pass; the
    // value is not reset between loads, so a load that reports progress needs a fresh Report.
    EXPECT_GE(p, lastProgress);
    lastProgress = p;
  }
  void Message(const std::string& t) override { messages.push_back(t); }
};

// A scanner switched into its boot loader and attached there.
struct BootLoader {
  // Must stay declared before port: members are initialised in declaration order, and port's
  // initialiser dereferences sim.
  std::unique_ptr<vzsim::Scanner> sim;
  SimPort port;
  std::unique_ptr<CScanner> scanner;
  explicit BootLoader(const std::string& extra = "", const char* model = "VZ-5280CII")
      : sim(MakeScanner(std::string("model ") + model + "\nfirmware 3.12\n" + extra)), port(*sim) {
    // This first connection only switches modes. The scanner answers under another product name
    // afterwards, so a second CScanner has to connect with that name.
    CScanner running(port);
    EXPECT_EQ(running.ConnectTarget(model), 0);
    EXPECT_EQ(running.ServiceMode(), 0);
    scanner = std::make_unique<CScanner>(port);
    // The boot loader's name depends on the model; the shorter one is padded with two spaces to
    // the same eight characters.
    EXPECT_EQ(scanner->ConnectTarget(std::strcmp(model, "VZ-5280CII") == 0 ? "KORVANII" : "KORVAN  "), 0);
  }
  std::vector<uint8_t> Flash(uint32_t address, uint32_t length) {
    std::vector<uint8_t> v(length);
    // The address goes in bytes 2 to 5 and the length in bytes 7 and 8, high byte first. A length
    // above 0xFFFF would lose its upper bits: 0x10000 would be sent as 0.
    uint8_t cdb[10] = {0x2E,
                       0,
                       uint8_t(address >> 24),
                       uint8_t(address >> 16),
                       uint8_t(address >> 8),
                       uint8_t(address),
                       0,
                       uint8_t(length >> 8),
                       uint8_t(length),
                       0};
    const auto r = sim->execute(cdb, vzsim::Direction::In, v);
    EXPECT_EQ(r.status, 0);
    return v;
  }
};

TEST(FirmLoad, WholeImageReadsBackByteEqual) {
  BootLoader b;
  EXPECT_STREQ(b.scanner->GetProductText(), "KORVANII        0.20");
  std::string file;
  std::vector<uint8_t> expected(0x100000);
  for (uint32_t a = 0; a < 0x100000; a += 32) {
    // The seed a >> 5 repeats every 0x2000 bytes. Putting a >> 16 in the first byte makes the 64
    // KB regions differ, so data written to the wrong region shows up.
    auto data = Bytes(32, uint8_t(a >> 5));
    data[0] = uint8_t(a >> 16);
    std::memcpy(&expected[a], data.data(), 32);
    // The lower half uses 24-bit addresses and the upper half 32-bit ones, so one image covers
    // both record types.
    file += a < 0x80000 ? S2(a, data) : S3(a, data);
  }
  Report report;
  const FirmLoadOutcome out = LoadMotFile(file + S7(), b.scanner.get(), true, report);
  EXPECT_EQ(out.result, FirmLoadResult::Complete);
  // 0x100000 bytes in 2048 blocks makes 512 bytes a block.
  EXPECT_EQ(out.blocksWritten, 2048u);
  EXPECT_EQ(report.statuses, (std::vector<int>{kStatusCheck, kStatusErase, kStatusWrite, kStatusDone}));
  EXPECT_EQ(report.lastProgress, 100);
  // Read in 32 pieces because Flash cannot ask for the whole megabyte in one command.
  for (uint32_t a = 0; a < 0x100000; a += 0x8000)
    EXPECT_EQ(b.Flash(a, 0x8000), std::vector<uint8_t>(&expected[a], &expected[a] + 0x8000)) << a;
  EXPECT_TRUE(RestartAfterLoad(out, true));
  EXPECT_FALSE(RestartAfterLoad(out, false));
}

TEST(FirmLoad, EverySectorARecordTouchesIsErased) {
  // The record runs from the end of sector 0 into sector 0x10000, whose
  // factory contents are not erased: writing there without erasing would
  // not read back.
  BootLoader b;
  const auto before = b.Flash(0x20000, 512);
  Report report;
  // 64 bytes from 0xFFF0 end at 0x1002F: 16 fall in the first sector and 48 in the next.
  const FirmLoadOutcome out = LoadMotFile(S3(0xFFF0, Bytes(64, 3)) + S7(), b.scanner.get(), true, report);
  ASSERT_EQ(out.result, FirmLoadResult::Complete) << (report.messages.empty() ? "" : report.messages[0]);
  const auto written = b.Flash(0xFFF0, 64);
  EXPECT_EQ(written, Bytes(64, 3));
  EXPECT_EQ(b.Flash(0x10040, 4), std::vector<uint8_t>(4, 0xFF));  // erased, no data
  EXPECT_EQ(b.Flash(0x20000, 512), before);                       // untouched sector
}

TEST(FirmLoad, RejectedFileSendsNothingAndLeavesTheFirmware) {
  BootLoader b;
  // In turn: a record whose count promises five bytes but has two, an address just past the 1 MB
  // flash, and an end record with no data.
  for (const std::string& bad :
       {S3(0, Bytes(16, 1)) + "S3050000\n" + S7(), S3(0x100000, Bytes(4, 1)) + S7(), std::string("S9030000FC\n"),
        // Cut at a line's end: whole records, but no end record.
        S3(0, Bytes(16, 1)) + S3(0x10, Bytes(16, 2))}) {
    const int before = b.port.commands;
    Report report;
    const FirmLoadOutcome out = LoadMotFile(bad, b.scanner.get(), true, report);
    EXPECT_EQ(out.result, FirmLoadResult::FileRejected);
    // An unchanged command count shows that the whole file is checked before the scanner is
    // touched.
    EXPECT_EQ(b.port.commands, before);
    EXPECT_EQ(report.messages, std::vector<std::string>{"Check Motorola-S file."});
    EXPECT_TRUE(RestartAfterLoad(out, true));  // the old firmware is whole
  }
}

TEST(FirmLoad, FailedOrCancelledLoadKeepsTheBootLoader) {
  // The scanner fails the third flash write.
  BootLoader b("fault sense key=4 asc=0x80 ascq=3 on=0x2D after=2 count=1\n");
  std::string file;
  // 0x2000 bytes are 16 blocks, so the fault after two writes strikes well inside the image.
  for (uint32_t a = 0; a < 0x2000; a += 32) file += S3(a, Bytes(32, 1));
  file += S7();
  Report report;
  FirmLoadOutcome out = LoadMotFile(file, b.scanner.get(), true, report);
  EXPECT_EQ(out.result, FirmLoadResult::ScannerFailed);
  EXPECT_EQ(out.blocksWritten, 2u);
  EXPECT_EQ(report.messages, std::vector<std::string>{"Check scanner."});
  // Flash has been erased and only partly rewritten, so a restart is refused even when asked for.
  EXPECT_FALSE(RestartAfterLoad(out, true));
  EXPECT_NE(HalfWrittenNotice(out), "");

  // Set before the call, so the load must notice it ahead of any erase; that is why no
  // half-written notice follows.
  std::atomic<bool> cancel{true};
  Report second, third;
  out = LoadMotFile(file, b.scanner.get(), true, second, &cancel);
  EXPECT_EQ(out.result, FirmLoadResult::Cancelled);
  EXPECT_EQ(HalfWrittenNotice(out), "");  // stopped before the first erase

  out = LoadMotFile(file, nullptr, true, third);
  EXPECT_EQ(out.result, FirmLoadResult::ScannerFailed);
}

TEST(FirmLoad, OlderModelHasHalfTheFlash) {
  BootLoader b("", "VZ-5280C");
  EXPECT_STREQ(b.scanner->GetRevisionText(), "0.20");
  Report report;
  // The third argument sets the flash limit: with false, 0x7C000 is accepted and 0x80000, the
  // first address past 512 KB, is rejected.
  EXPECT_EQ(LoadMotFile(S3(0x7C000, Bytes(64, 1)) + S7(), b.scanner.get(), false, report).result,
            FirmLoadResult::Complete);
  EXPECT_EQ(b.Flash(0x7C000, 64), Bytes(64, 1));
  EXPECT_EQ(LoadMotFile(S3(0x80000, Bytes(4, 1)) + S7(), b.scanner.get(), false, report).result,
            FirmLoadResult::FileRejected);
}

}  // namespace
}  // namespace vz::svc
