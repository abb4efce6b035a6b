/*
 * Runs commands through SDKCommandLayerT on top of a fake device and checks the thrown code, sense
 * data, residue, page counts and trace lines. A test queues replies on a TestDriver, calls
 * ExecCommand, ExecRead or ExecWrite, and uses CodeOf to turn a thrown error into a number. The
 * driver's hooks record what the layer reports, and the test compares those records afterwards.
 * The ClearReadBuffer switch outlives a single driver object, so the fixture resets it around its
 * tests. The closing tests use SDKDevC directly as a device that is not there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "isis/tests/isistest.h"
#include "scsi/sdkcmdlayer.h"
#include "scsi/tests/fakedevice.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The device driver's side of the layer, recording what the hooks receive.
class TestDriver : public SDKCommandLayerT<FakeDevice> {
 public:
  bool logOn = false;
  bool prescan = false;
  bool bothSides = false;
  // Returned by ReadIniInt for the ClearReadBuffer key; other keys get the caller's fallback, so
  // the layer runs on its own defaults.
  int32_t clearReadBuffer = 1;
  std::vector<std::string> log;
  std::string debug;
  // Keeps the counts in call order, so a test can tell no call from a call with -1.
  std::vector<int32_t> panelCounts;
  int32_t scannedPages = 0;
  int32_t feeds = 0;

  bool IsDriverLogOn() const override { return logOn; }
  void WriteLogFile(const char* text) override { log.emplace_back(text); }
  void DebugOutput(const char* text) override { debug += text; }
  int32_t ReadIniInt(const char* key, int32_t fallback) override {
    return std::string(key) == "ClearReadBuffer" ? clearReadBuffer : fallback;
  }
  bool IsPrescanRunning() const override { return prescan; }
  bool ScansBothSidesPerSheet() const override { return bothSides; }
  void SendPanelCount(int32_t count) override { panelCounts.push_back(count); }
  void AdvancePageCounters(int32_t pages, int32_t feedCount) override {
    scannedPages += pages;
    feeds += feedCount;
  }
};

// READ(10) with a data type code and a transfer length.
class Read10 : public SDKCmdC {
 public:
  // The fields stand in wire order, and their widths 1 + 1 + 1 + 1 + 2 + 3 + 1 make up the ten
  // bytes of the CDB.
  CmdByte op{*this, "OperationCode", 0x28};
  CmdByte lun{*this, "Lun"};
  CmdByte dataType{*this, "DataTypeCode"};
  CmdByte reserved{*this, "reserved"};
  CmdWord qualifier{*this, "DataTypeQualifier"};
  CmdTriple length{*this, "TransferLength"};
  CmdByte control{*this, "Control"};
  explicit Read10(uint8_t type, uint32_t n) {
    InitializeBlock("ReadCDB");
    dataType.Set(type);
    length.Set(n);
  }
};

class CommandLayer : public ::testing::Test {
 protected:
  // The switch belongs to the class, not to a driver object. Without a reset before and after, the
  // value read in one test would decide whether buffers are marked in the next.
  void SetUp() override { SDKCommandLayerC::ResetClearReadBufferSwitch(); }
  void TearDown() override { SDKCommandLayerC::ResetClearReadBufferSwitch(); }
  TestDriver driver;
};

TEST_F(CommandLayer, SenseKeysAndCodesTranslateByTheTable) {
  struct Case {
    uint8_t key;
    // Holds the additional sense code in the high byte and its qualifier in the low byte, so
    // 0x3A00 is code 0x3A with qualifier 0.
    uint16_t ascAscq;
    int32_t code;
  };
  // A combination without an entry gives -4523, and so do neighbours of known ones: 5 with 0x2400
  // is -4706, but 5 with 0x2401 is -4523. The qualifier therefore counts in the match.
  const Case cases[] = {
      {0, 0x0000, -4523},  {1, 0x3700, -4701},  {1, 0x3701, -4523},  {2, 0x0400, -4523},  {2, 0x3A00, -4523},
      {3, 0x3A00, -4401},  {3, 0x8000, -4426},  {3, 0x8001, -4429},  {3, 0x8002, -4702},  {3, 0x8003, -4523},
      {4, 0x8001, -4703},  {4, 0x8002, -4704},  {4, 0x8003, -4705},  {4, 0x8004, -4431},  {4, 0x8000, -4523},
      {5, 0x1A00, -4408},  {5, 0x2000, -4624},  {5, 0x2400, -4706},  {5, 0x2500, -4707},  {5, 0x2600, -4408},
      {5, 0x2C00, -4438},  {5, 0x2C01, -4708},  {5, 0x3A00, -4401},  {5, 0x3D00, -4709},  {5, 0x2401, -4523},
      {6, 0x2900, -4716},  {6, 0x2A00, -4710},  {6, 0x2800, -4523},  {7, 0x8000, -4523},  {10, 0x0000, -4523},
      {11, 0x0000, -4557}, {11, 0x4500, -4711}, {11, 0x4700, -4712}, {11, 0x4800, -4713}, {11, 0x4900, -4714},
      {11, 0x8000, -4410}, {11, 0x8001, -4523}, {12, 0x0000, -4523}, {15, 0x8000, -4523},
  };
  for (const auto& c : cases) {
    driver.replies.push_back(CheckCondition(c.key, c.ascAscq));
    TestUnitReadyCB tur;
    EXPECT_EQ(CodeOf([&] { driver.ExecCommand(tur); }), c.code)
        << "key " << int(c.key) << " asc/ascq " << std::hex << c.ascAscq;
    // In fixed-format sense data the key is the low half of byte 2 and the additional code is byte
    // 12. The layer must keep these bytes after it has thrown.
    EXPECT_EQ(driver.GetLastSense()[2] & 0x0F, c.key);
    EXPECT_EQ(driver.GetLastSense()[12], c.ascAscq >> 8);
  }
  // Errors that come from the sense table alone must not move the page counters or the panel.
  EXPECT_EQ(driver.scannedPages, 0);
  EXPECT_THAT(driver.panelCounts, IsEmpty());
}

TEST_F(CommandLayer, ShortImageReadEndsThePageAndCountsIt) {
  struct Case {
    bool prescan;
    bool bothSides;
    bool eomToo;
    int32_t pages;
    std::vector<int32_t> panel;
  };
  const Case cases[] = {
      {false, false, false, 1, {-1}},
      {true, false, false, 1, {}},    // a prescan is not counted on the panel
      {false, true, false, 2, {-1}},  // both sides read per sheet
      {false, false, true, 1, {-1}},  // ILI beats EOM
  };
  for (const auto& c : cases) {
    // A new driver for each case starts the counters at zero, so the expected numbers are not
    // running totals.
    TestDriver d;
    d.prescan = c.prescan;
    d.bothSides = c.bothSides;
    // The arguments are key, code, ILI, EOM and residue: the device fell 1000 bytes short of the
    // 4096 requested.
    d.replies.push_back(CheckCondition(0, 0, true, c.eomToo, 1000));
    Read10 read(0x00, 4096);
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(CodeOf([&] { d.ExecRead(read, buffer.data(), 4096); }), -4700);
    EXPECT_EQ(d.GetLastResidue(), 1000u);
    EXPECT_EQ(d.scannedPages, c.pages);
    // One sheet is one feed even where both sides are read, although that case counts two pages.
    EXPECT_EQ(d.feeds, 1);
    EXPECT_EQ(d.panelCounts, c.panel);
  }
}

TEST_F(CommandLayer, ShortReadOfOtherDataReportsOnlyTheResidue) {
  // None of these type codes is 0x00, the image type, so a short read ends no page. The caller
  // still gets -4700 and the 12 missing bytes.
  for (uint8_t type : {0x03, 0x80, 0x8B, 0x8D}) {
    TestDriver d;
    d.replies.push_back(CheckCondition(0, 0, true, false, 12));
    Read10 read(type, 64);
    uint8_t buffer[64];
    EXPECT_EQ(CodeOf([&] { d.ExecRead(read, buffer, sizeof buffer); }), -4700);
    EXPECT_EQ(d.GetLastResidue(), 12u);
    EXPECT_EQ(d.scannedPages, 0);
    EXPECT_EQ(d.feeds, 0);
    EXPECT_THAT(d.panelCounts, IsEmpty());
  }
}

TEST_F(CommandLayer, EomWithoutIliIsNoPageAndTheResidueIsCleared) {
  driver.replies.push_back(CheckCondition(0, 0, true, false, 77));
  // By the table, key 3 with 0x8002 would be -4702. The EOM flag takes precedence and gives -4401.
  driver.replies.push_back(CheckCondition(3, 0x8002, false, true));
  Read10 read(0x00, 16);
  uint8_t buffer[16];
  EXPECT_EQ(CodeOf([&] { driver.ExecRead(read, buffer, 16); }), -4700);
  EXPECT_EQ(CodeOf([&] { driver.ExecRead(read, buffer, 16); }), -4401);
  // The first read left 77 here. A later failure without ILI has to clear it, or the caller would
  // take an old shortfall for a new one.
  EXPECT_EQ(driver.GetLastResidue(), 0u);
}

TEST_F(CommandLayer, BusyAndReservationPassThroughWithoutRequestSense) {
  // These two codes come from the target status alone. No sense data is fetched, so neither the
  // request count nor the debug text may show a RequestSense.
  for (auto [target, code] : {std::pair{STATUS_BUSY, -4437}, std::pair{STATUS_RESCONF, -4579}}) {
    TestDriver d;
    FakeReply reply;
    reply.targetStatus = target;
    d.replies.push_back(reply);
    TestUnitReadyCB tur;
    EXPECT_EQ(CodeOf([&] { d.ExecCommand(tur); }), code);
    EXPECT_EQ(d.senseRequests, 0);
    EXPECT_THAT(d.debug, Not(HasSubstr("RequestSense")));
  }
}

TEST_F(CommandLayer, TraceLinesGoToTheLogOnlyWhenItIsOn) {
  TestUnitReadyCB tur;
  driver.ExecCommand(tur);
  EXPECT_THAT(driver.log, IsEmpty());

  driver.logOn = true;
  driver.ExecCommand(tur);
  ASSERT_EQ(driver.log.size(), 1u);
  // The trace uses the block's own name, TestUnitReadyCB, rather than the one found from the
  // opcode. It is padded to 32 columns (15 + 17).
  EXPECT_EQ(driver.log[0],
            "TestUnitReadyCB" + std::string(17, ' ') + "CDB:00 00 00 00 00 00 " + std::string(12, ' ') + "  DATA:");
  EXPECT_THAT(driver.debug, HasSubstr(driver.log[0] + "\r\nreturn\r\n"));
}

TEST_F(CommandLayer, ReadIsTracedBeforeAndAfterAlsoWhenItFails) {
  driver.logOn = true;
  // Two of the four bytes arrive, so the residue is 2.
  driver.replies.push_back(CheckCondition(0, 0, true, false, 2, {0xAA, 0xBB}));
  Read10 read(0x00, 4);
  uint8_t buffer[4] = {};
  EXPECT_EQ(CodeOf([&] { driver.ExecRead(read, buffer, 4); }), -4700);
  // The lines come in the order command, RequestSense, result. The first has no data because
  // nothing has been read yet, and the last must be written even though the read throws.
  ASSERT_EQ(driver.log.size(), 3u);
  EXPECT_THAT(driver.log[0], StartsWith("ReadCDB"));
  EXPECT_THAT(driver.log[0], testing::EndsWith("DATA:"));
  EXPECT_THAT(driver.log[1], StartsWith("RequestSense                    CDB:03 00 00 00 0E 00"));
  // The whole requested length is traced, not just what arrived. The zeros are the buffer's
  // initial contents, which is why it is cleared above.
  EXPECT_THAT(driver.log[2], testing::EndsWith("DATA:AA BB 00 00 "));
}

TEST_F(CommandLayer, WritesTraceTheirDataBeforeTheCommand) {
  driver.logOn = true;
  // A raw CDB has no block name, so the trace finds Send from opcode 0x2A. Bytes 6-8 hold the
  // length of 2.
  const uint8_t send[10] = {0x2A, 0, 0x03, 0, 0, 0, 0, 0, 2, 0};
  const uint8_t data[2] = {0x12, 0x34};
  driver.ExecWrite(send, data, 2);
  ASSERT_EQ(driver.log.size(), 1u);
  EXPECT_THAT(driver.log[0], StartsWith("Send"));
  EXPECT_THAT(driver.log[0], testing::EndsWith("DATA:12 34 "));
  EXPECT_THAT(driver.sentData, ElementsAre(ElementsAre(0x12, 0x34)));
}

TEST_F(CommandLayer, ReadBuffersAreMarkedByTheSwitch) {
  // The buffer form follows ClearReadBuffer; the raw and data-block forms always mark.
  Read10 read(0x00, 1024);
  std::vector<uint8_t> buffer(1024, 0);
  driver.clearReadBuffer = 0;
  driver.ExecRead(read, buffer.data(), 1024);
  EXPECT_EQ(buffer[256], 0);

  // Bytes 6-8 are 00 04 00, a length of 1024 that matches the buffer.
  const uint8_t raw[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x04, 0, 0};
  driver.ExecRead(raw, buffer.data(), 1024);
  EXPECT_EQ(buffer[256], kReadMark);

  // The switch was read as 0 by the first driver and is kept for later ones, so the second
  // driver's setting of 1 counts only after this reset.
  SDKCommandLayerC::ResetClearReadBufferSwitch();
  TestDriver other;
  std::vector<uint8_t> second(1024, 0);
  other.ExecRead(read, second.data(), 1024);
  EXPECT_EQ(second[256], kReadMark);
  // The only mark in 1024 bytes is at 256, as 768 is not below 1024 - 256.
  EXPECT_EQ(second[768], 0);
}

TEST_F(CommandLayer, CommandsOfTwoThreadsNeverInterleave) {
  // Two driver objects, as two driver instances of one process.
  TestDriver first, second;
  // Counts the sends in progress across both drivers, while the next variable keeps the highest
  // count seen.
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto body = [&] {
    int now = ++inside;
    most = std::max(most.load(), now);
    // Holding the send open for a while makes an overlap likely to be noticed if the lock were not
    // common to both objects.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --inside;
  };
  first.onSend = body;
  second.onSend = body;
  // Every third command of the second driver fails: the lock is released on that path too.
  for (int i = 0; i < 60; ++i)
    if (i % 3 == 0) second.replies.push_back(CheckCondition(5, 0x2400));
  auto run = [](TestDriver& d) {
    for (int i = 0; i < 60; ++i) {
      TestUnitReadyCB tur;
      // A failed command must not end the loop, because the totals below expect 60 commands from
      // each thread.
      try {
        d.ExecCommand(tur);
      } catch (const SDKErrorC&) {
      }
    }
  };
  auto a = std::async(std::launch::async, run, std::ref(first));
  auto b = std::async(std::launch::async, run, std::ref(second));
  ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(b.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(first.sentCdbs.size(), 60u);
  // Failed commands count once as well, so the sense requests they cause are not among the
  // recorded CDBs.
  EXPECT_EQ(second.sentCdbs.size(), 60u);
}

uint32_t Answer10000(int32_t) { return 0x10000; }
uint32_t Answer4096(int32_t) { return 4096; }

TEST_F(CommandLayer, ScsiTransferSizeIsClampedToTheReadBounds) {
  // Before a callback is set the size is the default of 0x4000. Afterwards the callback's answer
  // is used, cut to 65503 or raised to 8192.
  EXPECT_EQ(driver.GetScsiTransferSize(0), 0x4000u);
  driver.SetGetScsiMaxTransferSize(&Answer10000);
  EXPECT_EQ(driver.GetScsiTransferSize(0), 65503u);
  driver.SetGetScsiMaxTransferSize(&Answer4096);
  EXPECT_EQ(driver.GetScsiTransferSize(1), 8192u);
}

// ---------------------------------------------------------------- null device

TEST(NullDevice, IteratesTheSimulatedConnectionOnce) {
  SDKDevC device;
  const char* name = nullptr;
  const char* description = nullptr;
  device.IterateBegin();
  ASSERT_TRUE(device.IterateNext(&name, &description));
  EXPECT_STREQ(name, "None");
  EXPECT_STREQ(description, "n/a");
  EXPECT_FALSE(device.IterateNext(&name, &description));
  // Beginning again rewinds the iteration, so the single entry can be fetched a second time.
  device.IterateBegin();
  EXPECT_TRUE(device.IterateNext(&name, &description));
}

TEST(NullDevice, ReadsZerosAndThrowsOnlyNegativeCodes) {
  SDKDevC device;
  uint8_t buffer[16];
  // The fill value differs from zero, so the zeros found later must have been written by Read.
  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(device.Read(buffer, 16), 0u);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0);
  EXPECT_EQ(CodeOf([&] { device.CheckStatus(-4410, nullptr); }), -4410);
  // CodeOf gives 0 when nothing is thrown, which is how a status of 0 is shown to pass.
  EXPECT_EQ(CodeOf([&] { device.CheckStatus(0, nullptr); }), 0);
  EXPECT_TRUE(device.Match("1234", "11", 2));
  EXPECT_FALSE(device.MatchSTI(nullptr));
}

}  // namespace
