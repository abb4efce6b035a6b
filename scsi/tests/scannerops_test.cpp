/*
 * Checks the scanner operations against a fake command port that stands in for the device. A test
 * loads the port with answers, calls one operation, then compares the recorded command bytes, log
 * lines and error boxes with what it expects. Answers are used up in the order the operation sends
 * its commands, so a script also fixes the number and order of attempts. Tests that reuse a port
 * clear its record first, because the checks index commands from the start of the record.
 */
#include "scsi/scannerops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every command and answers from a script: per command, an error code
// or the reply bytes copied into the read buffer.
class FakePort : public ScannerCommandPort {
 public:
  // Holds copies of the bytes, since the command blocks may be gone by the time a test looks at
  // the record. For a read the data part stays empty.
  struct Sent {
    Bytes cdb;
    Bytes data;  // data-out block of a write
    std::string blockName;
  };
  struct Answer {
    int32_t rc = 0;
    Bytes reply;
  };

  // The command is recorded before the answer is looked up, so failed commands count as sent too.
  // The copy stops at the shorter of reply and length and leaves the rest of the buffer untouched.
  // It also happens when the answer carries an error code, which lets a test deliver bytes
  // together with a failure.
  int32_t ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    sent.push_back({Bytes(cdb.Bytes().begin(), cdb.Bytes().end()), {}, cdb.GetName()});
    const Answer a = Next(sent.back().cdb);
    std::copy_n(a.reply.begin(), std::min<std::size_t>(a.reply.size(), length), static_cast<std::uint8_t*>(buffer));
    return a.rc;
  }
  int32_t ExecWrite(SDKCmdC& cdb, SDKCmdC& data) override {
    sent.push_back({Bytes(cdb.Bytes().begin(), cdb.Bytes().end()), Bytes(data.Bytes().begin(), data.Bytes().end()),
                    cdb.GetName()});
    return Next(sent.back().cdb).rc;
  }
  bool IsSimulated() const override { return simulated; }
  void LogText(const char* text) override { log.emplace_back(text); }
  int32_t ReadIniInt(const char* key, int32_t def) override {
    const auto it = ini.find(key);
    return it == ini.end() ? def : it->second;
  }
  void ShowErrorBox(int32_t code) override { boxes.push_back(code); }

  // A callback, if set, wins over the script. Once the script is empty, each further command
  // succeeds with no data, so an unexpected extra command shows up only in the count of sent
  // commands.
  Answer Next(const Bytes& cdb) {
    if (answer) return answer(cdb);
    if (script.empty()) return {};
    Answer a = script.front();
    script.pop_front();
    return a;
  }

  bool simulated = false;
  std::map<std::string, int32_t> ini;
  std::deque<Answer> script;
  std::function<Answer(const Bytes&)> answer;
  std::vector<Sent> sent;
  std::vector<std::string> log;
  std::vector<int32_t> boxes;
};

// Both numbers are stored high byte first, the count in bytes 4-7 and the length in bytes 20-23.
// For 17196, which is 0x432C, byte 22 becomes 0x43 and byte 23 becomes 0x2C.
Bytes ServiceReply(std::uint32_t count, std::uint32_t autoLength) {
  Bytes d(128, 0);
  for (int i = 0; i < 4; ++i) {
    d[4 + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    d[20 + i] = static_cast<std::uint8_t>(autoLength >> (24 - 8 * i));
  }
  return d;
}

// Bytes 6-8 hold the transfer length, 0x000080, which is the 128 bytes ServiceReply builds.
const Bytes kServiceCdb = {0x28, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00};
// Byte 4 is the parameter length and must equal the size of kUnitsPage, 12 bytes.
const Bytes kModeSelectCdb = {0x15, 0x10, 0x00, 0x00, 0x0C, 0x00};
const Bytes kUnitsPage = {0, 0, 0, 0, 0x03, 0x06, 0, 0, 0x04, 0xB0, 0, 0};

TEST(ServiceData, TotalScanningCount) {
  FakePort port;
  // If either flag is false the result is 0 and no command goes out.
  EXPECT_EQ(GetTotalScanningCount(port, false, true), 0u);
  EXPECT_EQ(GetTotalScanningCount(port, true, false), 0u);
  EXPECT_TRUE(port.sent.empty());

  // Eight bytes are enough here, because the count ends at byte 7: 0x000186A0 is 100000.
  port.script = {{0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x86, 0xA0}}};
  EXPECT_EQ(GetTotalScanningCount(port, true, true), 100000u);
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0].cdb, kServiceCdb);

  port.sent.clear();
  port.script = {{-4523, {}}, {0, ServiceReply(42, 0)}};
  EXPECT_EQ(GetTotalScanningCount(port, true, true), 42u);
  // The third answer would yield 42 if it were ever reached, so the result 0 shows that the second
  // failure ends the attempts.
  port.script = {{-4523, {}}, {-4410, {}}, {0, ServiceReply(42, 0)}};
  EXPECT_EQ(GetTotalScanningCount(port, true, true), 0u);
  EXPECT_EQ(port.sent.size(), 4u);  // two attempts each time
}

TEST(ServiceData, AutoLengthRetriesAfterFailedModeSelect) {
  FakePort port;
  // The first mode select fails, the second is accepted, and only then is the service data read.
  // The read depends on the mode select having gone through.
  port.script = {{-4408, {}}, {0, {}}, {0, ServiceReply(7, 17196)}};
  EXPECT_EQ(ReadAutoLength(port, true), 17196u);
  ASSERT_EQ(port.sent.size(), 3u);
  EXPECT_EQ(port.sent[0].cdb, kModeSelectCdb);
  EXPECT_EQ(port.sent[1].cdb, kModeSelectCdb);
  EXPECT_EQ(port.sent[1].data, kUnitsPage);
  EXPECT_EQ(port.sent[2].cdb, kServiceCdb);

  // Both attempts fail: no value; a closed device is not asked at all.
  port.sent.clear();
  // The three commands use up the three answers: an accepted mode select followed by two failures,
  // which end in 0.
  port.script = {{0, {}}, {-4523, {}}, {-4523, {}}};
  EXPECT_EQ(ReadAutoLength(port, true), 0u);
  EXPECT_EQ(port.sent.size(), 3u);
  port.sent.clear();
  EXPECT_EQ(ReadAutoLength(port, false), 0u);
  EXPECT_TRUE(port.sent.empty());
}

TEST(ServiceData, ShortReplyReadsAsZeroNotStaleBytes) {
  FakePort port;
  // A transfer that delivers nothing but reports success.
  port.script = {{0, {}}, {0, {}}};
  EXPECT_EQ(ReadAutoLength(port, true), 0u);
  std::uint8_t data[kServiceDataSize];
  // The fill pattern makes bytes that nobody wrote visible. The fake copies only three bytes, so
  // the zeros from byte 3 on must come from ReadServiceData itself.
  std::memset(data, 0xAB, sizeof data);
  port.script = {{0, {1, 2, 3}}};
  ASSERT_EQ(ReadServiceData(port, data), 0);
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(data[3], 0);
  EXPECT_EQ(data[127], 0);
}

TEST(Inquiry, StandardAndVendorPage) {
  FakePort port;
  std::uint8_t inquiry[kInquiryDataSize] = {};
  port.script = {{0, Bytes(36, 'x')}};
  ASSERT_EQ(ExecInquiry(port, inquiry), 0);
  // The allocation length 0x24 is 36, the size of the standard reply.
  EXPECT_EQ(port.sent[0].cdb, (Bytes{0x12, 0x00, 0x00, 0x00, 0x24, 0x00}));
  EXPECT_EQ(inquiry[35], 'x');

  // Covers byte 28 of the vendor page under the ini setting. Without the key the byte is passed on
  // as reported, 0 sets bit 0x40 (0x80 becomes 0xC0), and 1 clears it (0xC4 becomes 0x84).
  struct Case {
    std::uint8_t reported;
    std::optional<int32_t> key;
    std::uint8_t result;
  };
  for (const Case c :
       {Case{0x80, std::nullopt, 0x80}, Case{0x80, 0, 0xC0}, Case{0xC4, std::nullopt, 0xC4}, Case{0xC4, 1, 0x84}}) {
    FakePort p;
    if (c.key) p.ini["ColorEdgeEmphasis"] = *c.key;
    Bytes reply(30, 0);
    reply[28] = c.reported;
    p.script = {{0, reply}};
    ExtendedInquiry data{};
    ASSERT_EQ(GetExtendedInquiry(p, data), 0);
    // Byte 1 asks for a vital product data page, byte 2 names page 0xF0, and 0x1E is the 30 bytes
    // of the reply.
    EXPECT_EQ(p.sent[0].cdb, (Bytes{0x12, 0x01, 0xF0, 0x00, 0x1E, 0x00}));
    EXPECT_EQ(data[28], c.result) << int(c.reported);
    EXPECT_EQ(p.log, std::vector<std::string>{"GetExtendedInquiry"});
  }
}

TEST(Inquiry, ExtendedInquiryOnSimulatedConnectionAndOnError) {
  FakePort sim;
  sim.simulated = true;
  ExtendedInquiry data{};
  ASSERT_EQ(GetExtendedInquiry(sim, data), 0);
  EXPECT_TRUE(sim.sent.empty());
  EXPECT_EQ(data[28], 0x7E);
  // The setting applies to the simulated data as well: 0x7E without bit 0x40 is 0x3E.
  sim.ini["ColorEdgeEmphasis"] = 1;
  ASSERT_EQ(GetExtendedInquiry(sim, data), 0);
  EXPECT_EQ(data[28], 0x3E);

  FakePort failing;
  // The fake delivers 30 bytes of 0xFF along with the error. The caller's data must still be
  // unchanged, so a reply may be handed over only after the command succeeded.
  failing.script = {{-4523, Bytes(30, 0xFF)}};
  ExtendedInquiry kept{};
  kept[28] = 0x12;
  EXPECT_EQ(GetExtendedInquiry(failing, kept), -4523);
  EXPECT_EQ(kept[28], 0x12);
  EXPECT_EQ(kept[0], 0);
}

// The fields sit in fixed columns padded with blanks. Four bytes are copied from the revision, so
// it must have at least four characters.
Bytes InquiryWithRevision(const char* revision) {
  Bytes d(36, ' ');
  std::memcpy(&d[8], "ZERIN", 5);
  std::memcpy(&d[16], "VZ5280C", 7);
  std::memcpy(&d[32], revision, 4);
  return d;
}

TEST(ModelCheck, ReadsInquiryWhenTheDeviceLayerKeptNone) {
  // Connection without stored INQUIRY data: read here and kept.
  FakePort port;
  port.script = {{0, InquiryWithRevision("DE12")}};
  std::vector<std::uint8_t> stored;
  const ScannerModelInfo info = CheckScannerModel(port, stored, 152, true);
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0].cdb[0], 0x12);
  EXPECT_EQ(stored.size(), 36u);
  EXPECT_EQ(info.revisionFlag, 1);
  EXPECT_EQ(info.colorDuplexSecond, 3);

  // Stored data is used as it is.
  FakePort quiet;
  // The quiet port has no script, so an INQUIRY sent by mistake would succeed with no data. The
  // empty record is what proves that the stored bytes were used.
  std::vector<std::uint8_t> kept = InquiryWithRevision("1.05");
  EXPECT_EQ(CheckScannerModel(quiet, kept, 151, true).colorDuplexSecond, 1);
  EXPECT_TRUE(quiet.sent.empty());

  // No scanner to ask: the model alone decides.
  FakePort sim;
  sim.simulated = true;
  std::vector<std::uint8_t> none;
  EXPECT_EQ(CheckScannerModel(sim, none, 150, true).colorDuplexSecond, 3);
  EXPECT_EQ(CheckScannerModel(sim, none, 151, true).revisionFlag, 0);
  // This port is not simulated; the false last argument alone keeps the command back.
  FakePort closed;
  EXPECT_EQ(CheckScannerModel(closed, none, 151, false).colorDuplexSecond, 1);
  EXPECT_TRUE(sim.sent.empty());
  EXPECT_TRUE(closed.sent.empty());
}

TEST(SendGamma, SendsTheSelectedTableClamped) {
  FakePort port;
  std::vector<long> values(256);
  for (int i = 0; i < 256; ++i) values[i] = 255 - i;
  // Values are limited to 0-255 before they become bytes: 256 is sent as 255 and -5 as 0, while
  // the 253 at index 2 passes unchanged.
  values[0] = 256;  // must not wrap to 0
  values[1] = -5;
  // Starts as true so that the check below proves the call wrote it.
  bool refused = true;
  ASSERT_EQ(SendGammaWorker(port, values, 7, &refused), 0);
  EXPECT_FALSE(refused);
  ASSERT_EQ(port.sent.size(), 1u);
  // Colour 7 gives the identification 0xC1 in byte 4, and bytes 6-8 hold the length 0x000100, one
  // byte for each of the 256 entries.
  EXPECT_EQ(port.sent[0].cdb, (Bytes{0x2A, 0x00, 0x03, 0x00, 0xC1, 0x00, 0x00, 0x01, 0x00, 0x00}));
  ASSERT_EQ(port.sent[0].data.size(), 256u);
  EXPECT_EQ(port.sent[0].data[0], 255);
  EXPECT_EQ(port.sent[0].data[1], 0);
  EXPECT_EQ(port.sent[0].data[2], 253);
  EXPECT_EQ(port.sent[0].data[255], 0);
  EXPECT_TRUE(port.boxes.empty());

  // Front colour 0; a GammaColor outside 0-11 sends colour 0 of the back.
  for (const auto& [gammaColor, id] : {std::pair{0L, 0x80}, std::pair{12L, 0xC0}, std::pair{-1L, 0xC0}}) {
    port.sent.clear();
    ASSERT_EQ(SendGammaWorker(port, values, gammaColor), 0) << gammaColor;
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].cdb[4], id) << gammaColor;
  }
}

// A table that does not have exactly 256 values is refused before anything is sent. That sets the
// flag and writes a log line but shows no box. A failure reported by the device is the reverse:
// the flag is false and the box shows the code.
TEST(SendGamma, RefusesBadRequestsAndReportsFailures) {
  struct Case {
    const char* what;
    std::size_t length;
    long gammaColor;
  };
  for (const Case c : {Case{"255 values", 255, 0}, Case{"257 values", 257, 0}, Case{"no values", 0, 3}}) {
    FakePort port;
    bool refused = false;
    EXPECT_EQ(SendGammaWorker(port, std::vector<long>(c.length, 1), c.gammaColor, &refused), PIX_ERR_PARAM) << c.what;
    EXPECT_TRUE(refused) << c.what;
    EXPECT_TRUE(port.sent.empty()) << c.what;
    EXPECT_EQ(port.log, std::vector<std::string>{"SendGamma; throw -4501"}) << c.what;
    EXPECT_TRUE(port.boxes.empty()) << c.what;
  }

  FakePort sim;
  sim.simulated = true;
  // Three values and colour 99 still return 0, so the simulated case is decided before the table
  // length is checked.
  EXPECT_EQ(SendGammaWorker(sim, std::vector<long>(3, 1), 99), 0);
  EXPECT_TRUE(sim.sent.empty());

  FakePort failing;
  failing.script = {{-4702, {}}};
  bool refused = true;
  EXPECT_EQ(SendGammaWorker(failing, std::vector<long>(256, 1), 3, &refused), -4702);
  EXPECT_FALSE(refused);
  EXPECT_EQ(failing.boxes, std::vector<int32_t>{-4702});
}

// Loads the whole calibration set through the command reader. Each answer carries the
// identification it was asked for, so a table stored in the wrong slot gives itself away by its
// first three bytes.
TEST(CalibrationReads, TablesArriveInTheirSlots) {
  FakePort port;
  // Byte 0 of every table answers with its transfer identification's bytes.
  port.answer = [](const Bytes& cdb) {
    Bytes table(256, 0);
    table[0] = cdb[2];
    table[1] = cdb[4];
    table[2] = cdb[5];
    return FakePort::Answer{0, table};
  };
  CommandCalibrationReader reader(port);
  CalibrationData data(150);
  ASSERT_EQ(data.LoadBrightnessContrastData(reader, {}, "v"), 0);
  EXPECT_EQ(port.sent.size(), 94u);

  const CalibrationTables& t = data.Tables();
  // Slot 8 arrives with 0x42 in byte 4, which is 0x40 for the back plus colour 2. Level 3 is asked
  // for as 2 in byte 5.
  const CalibrationTable& backColor2Level3 = **t.GetContrastTableSlot(3, 8);
  EXPECT_EQ(backColor2Level3[0], 0x03);
  EXPECT_EQ(backColor2Level3[1], 0x42);
  EXPECT_EQ(backColor2Level3[2], 0x02);
  const CalibrationTable& brightness5 = **t.GetBrightnessTableSlot(5);
  EXPECT_EQ(brightness5[0], 0x8A);
  EXPECT_EQ(brightness5[1], 0x05);
  EXPECT_EQ((**t.GetSliceTableSlot(1))[1], 0x04);
  // The contrast tables are read first and the slice tables last, so the final command belongs to
  // a slice table.
  EXPECT_EQ(port.sent.back().cdb, (Bytes{0x28, 0x00, 0x8D, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(port.sent.back().blockName, "ReadSliceCDB");
  EXPECT_EQ(port.sent.front().blockName, "ReadContrastCDB");
}

TEST(ImageSize, ReplyGivesLeftEdgeAndWidth) {
  FakePort port;
  // The left edge is 0x04B0, or 1200, and the width 0x27D8, or 10200, both in 1/1200 inch. At 200
  // dpi the width is 10200 * 200 / 1200 = 1700 pixels.
  port.script = {{0, {0x00, 0x00, 0x04, 0xB0, 0, 0, 0, 0, 0x00, 0x00, 0x27, 0xD8, 0, 0, 0, 0}}};
  ImageSizeReply reply;
  ASSERT_EQ(ReadImageSize(port, reply), 0);
  EXPECT_EQ(port.sent[0].cdb, (Bytes{0x28, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}));
  EXPECT_EQ(reply.LeftPixels(200), 200);    // 1 inch
  EXPECT_EQ(reply.WidthPixels(200), 1700);  // 8.5 inch
  port.script = {{-4523, {}}};
  EXPECT_EQ(ReadImageSize(port, reply), -4523);
}

}  // namespace
}  // namespace vz
