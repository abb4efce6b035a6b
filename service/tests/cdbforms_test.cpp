// The tool's command blocks as they go out, per firmware form, and how the
// scanner object treats every way a command can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "service/scanner.h"
#include "service/tests/simport.h"

namespace vz::svc {
namespace {

using testing::CheckCondition;
using testing::Recorded;
using testing::RecordingPort;

// Sends scanner commands into a recording port with no device behind it and compares the command
// blocks, directions, lengths and data with hex text, which Hex reads as two digits and a
// separator at a time. Attached connects first with an INQUIRY answer that carries the wanted
// revision, because the scanner object picks its command form from that text, and then empties the
// log so that a test sees only its own commands. Later tests replace port.answer to play failures,
// counter records or image blocks, and check the results and which outputs stay unchanged.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < text.size(); i += 3) v.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return v;
}

// An INQUIRY answer naming the product and revision.
ScsiOutcome Identify(const ScsiRequest& r, const char* product, const char* revision) {
  // In a standard INQUIRY answer the product fills bytes 16 to 31, padded with spaces, and the
  // revision bytes 32 to 35. The product may therefore have at most 16 characters, and the
  // revision needs four. Other commands just succeed.
  if (r.cdb[0] == 0x12 && r.data) {
    std::memset(r.data + 16, ' ', 16);
    std::memcpy(r.data + 16, product, std::strlen(product));
    std::memcpy(r.data + 32, revision, 4);
  }
  ScsiOutcome o;
  // Status 1 means completed without error; the failure tests use 2, 4 and 0x81.
  o.srbStatus = 1;
  return o;
}

struct Attached {
  // Declared before scanner, which is constructed on it and keeps using it for each command.
  RecordingPort port;
  CScanner scanner{port};
  explicit Attached(const char* revision, const char* product = "VZ-5280CII") {
    port.answer = [=](const ScsiRequest& r) { return Identify(r, product, revision); };
    EXPECT_EQ(scanner.ConnectTarget(product), 0);
    // Drops what the attach itself sent, so the tests can index the log from 0 and count exactly.
    port.log.clear();
    // With no answer set, the port records a request and reports success.
    port.answer = nullptr;
  }
};

struct FormCase {
  const char* revision;
  const char* what;
  std::function<int32_t(CScanner&)> call;
  const char* cdb;
  // Either kDirIn, kDirOut or 0 for a command without a data phase.
  uint8_t direction;
  uint32_t length;
  const char* data;  // leading bytes sent, or empty
};

class CdbForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(CdbForms, BlockBytesAndDataPhase) {
  const FormCase& c = GetParam();
  Attached a(c.revision);
  uint8_t table[6048] = {};
  (void)table;
  EXPECT_EQ(c.call(a.scanner), 0) << c.what;
  // One call must send one command. The assertion also protects the access to log[0] below.
  ASSERT_EQ(a.port.log.size(), 1u) << c.what;
  const Recorded& r = a.port.log[0];
  EXPECT_EQ(r.cdb, Hex(c.cdb)) << c.what << " at revision " << c.revision;
  EXPECT_EQ(r.direction, c.direction) << c.what;
  EXPECT_EQ(r.length, c.length) << c.what;
  const auto data = Hex(c.data);
  // Checked before the comparison, which would otherwise read past the end of a shorter data
  // phase. Rows with empty data compare nothing here.
  ASSERT_GE(r.out.size(), data.size()) << c.what;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), r.out.begin())) << c.what;
}

// These targets live at namespace scope because the lambdas in the table capture nothing. The
// buffer is larger than any transfer in the table.
uint8_t gBuffer[70000];
uint8_t gStatus;
CounterRecord gCounters;
uint32_t gWord;

// Revisions are compared as text in three ranges. Below 3.00 the vendor opcode is FF, from 3.00 it
// is FE, and from 3.11 the shading code moves from byte 6 to byte 5; the WhiteAdjustAll flag moves
// from byte 7 to 6 to 5. "10.0" sorts before "3.00" and so gets the earliest form. Only the low
// byte of a shading code is sent: 0x10C goes out as 0C. Lengths stand high byte first, 6048 as 17
// A0, and in several commands they sit one byte later in the earliest form.
const FormCase kCases[] = {
    {"2.99", "BlackAdjust", [](CScanner& s) { return s.BlackAdjust(); }, "FF 00 12 00 00 00 00 00 00 00", 0, 0, ""},
    {"3.00", "BlackAdjust", [](CScanner& s) { return s.BlackAdjust(); }, "FE 00 12 00 00 00 00 00 00 00", 0, 0, ""},
    {"3.12", "WhiteAdjust", [](CScanner& s) { return s.WhiteAdjust(); }, "FE 00 15 00 00 00 00 00 00 00", 0, 0, ""},
    {"2.50", "LightAdjust", [](CScanner& s) { return s.LightAdjust(); }, "FF 00 11 00 00 00 00 00 00 00", 0, 0, ""},
    {"3.05", "ColorAdjust", [](CScanner& s) { return s.ColorAdjust(); }, "FE 00 10 00 00 00 00 00 00 00", 0, 0, ""},
    {"3.11", "WhiteAdjustAll", [](CScanner& s) { return s.WhiteAdjustAll(); }, "FE 00 15 00 00 01 00 00 00 00", 0, 0,
     ""},
    {"3.10", "WhiteAdjustAll", [](CScanner& s) { return s.WhiteAdjustAll(); }, "FE 00 15 00 00 00 01 00 00 00", 0, 0,
     ""},
    {"2.99", "WhiteAdjustAll", [](CScanner& s) { return s.WhiteAdjustAll(); }, "FF 00 15 00 00 00 00 01 00 00", 0, 0,
     ""},
    {"10.0", "WhiteAdjustAll (text comparison)", [](CScanner& s) { return s.WhiteAdjustAll(); },
     "FF 00 15 00 00 00 00 01 00 00", 0, 0, ""},
    {"3.12", "GetAdjustStatus", [](CScanner& s) { return s.GetAdjustStatus(&gStatus); },
     "FE 00 00 00 00 00 00 00 01 00", kDirIn, 1, ""},
    {"3.00", "GetAdjustStatus", [](CScanner& s) { return s.GetAdjustStatus(&gStatus); },
     "FE 00 00 00 00 00 00 00 01 00", kDirIn, 1, ""},
    {"2.00", "GetAdjustStatus", [](CScanner& s) { return s.GetAdjustStatus(&gStatus); },
     "FF 00 00 00 00 00 00 00 00 01", kDirIn, 1, ""},
    {"3.11", "SetShading 0x10C", [](CScanner& s) { return s.SetShading(0x10C, gBuffer, 6048); },
     "FE 00 04 00 00 0C 00 17 A0 00", kDirOut, 6048, ""},
    {"3.00", "SetShading 0x10C", [](CScanner& s) { return s.SetShading(0x10C, gBuffer, 6048); },
     "FE 00 04 00 00 00 0C 17 A0 00", kDirOut, 6048, ""},
    {"2.99", "SetShading 12", [](CScanner& s) { return s.SetShading(12, gBuffer, 6048); },
     "FF 00 04 00 00 00 0C 17 A0 00", kDirOut, 6048, ""},
    {"3.12", "GetShading 84", [](CScanner& s) { return s.GetShading(84, gBuffer, 6048); },
     "FE 00 03 00 00 54 00 17 A0 00", kDirIn, 6048, ""},
    {"2.99", "GetShading 9", [](CScanner& s) { return s.GetShading(9, gBuffer, 6048); },
     "FF 00 03 00 00 00 09 17 A0 00", kDirIn, 6048, ""},
    {"3.00", "ReadMemory", [](CScanner& s) { return s.ReadMemory(0x10900000, gBuffer, 12096); },
     "3B 00 10 90 00 00 00 2F 40 00", kDirIn, 12096, ""},
    {"2.99", "ReadMemory", [](CScanner& s) { return s.ReadMemory(0x10900000, gBuffer, 12096); },
     "FF 00 66 00 10 90 00 00 2F 40", kDirIn, 12096, ""},
    {"3.12", "WriteMemory", [](CScanner& s) { return s.WriteMemory(0x70500, gBuffer, 2); },
     "3C 00 00 07 05 00 00 00 02 00", kDirOut, 2, ""},
    {"0.20", "WriteMemory", [](CScanner& s) { return s.WriteMemory(0x5E300, gBuffer, 2); },
     "FF 00 64 00 00 05 E3 00 00 02", kDirOut, 2, ""},
    {"3.00", "ReadCounter", [](CScanner& s) { return s.ReadCounter(gCounters); }, "FE 00 20 00 00 00 00 00 78 00",
     kDirIn, 120, ""},
    {"2.99", "ReadCounter", [](CScanner& s) { return s.ReadCounter(gCounters); }, "FF 00 20 00 00 00 00 00 78 00",
     kDirIn, 120, ""},
    {"3.00", "WriteCounter",
     [](CScanner& s) {
       // The record is shared by several rows, so it is reset to keep values from an earlier read
       // out of the expected bytes.
       gCounters = {};
       // Goes out high byte first at offset 4, as 01 02 03 04.
       gCounters.ScanCount = 0x01020304;
       // The field has a single byte in the record, at offset 20, so 0x101 is cut to 01.
       gCounters.LongDocument = 0x101;
       return s.WriteCounter(gCounters);
     },
     "FE 00 21 00 00 00 00 00 78 00", kDirOut, 120, "00 00 00 00 01 02 03 04 00 00 00 00 00 00 00 00 00 00 00 00 01"},
    {"3.00", "GetPort", [](CScanner& s) { return s.GetPort(&gWord); }, "FE 00 41 00 00 00 00 00 04 00", kDirIn, 4, ""},
    {"2.99", "GetPort", [](CScanner& s) { return s.GetPort(&gWord); }, "FF 00 41 00 00 00 00 00 00 04", kDirIn, 4, ""},
    {"2.99", "SetPort", [](CScanner& s) { return s.SetPort(0x12345678); }, "FF 00 40 00 00 00 00 00 00 04", kDirOut, 4,
     "12 34 56 78"},
    {"3.12", "SetPortOn", [](CScanner& s) { return s.SetPortOn(0x4000); }, "FE 00 42 00 00 00 00 00 04 00", kDirOut, 4,
     "00 00 40 00"},
    {"3.12", "SetPortOff", [](CScanner& s) { return s.SetPortOff(0x4000); }, "FE 00 43 00 00 00 00 00 04 00", kDirOut,
     4, "00 00 40 00"},
    {"3.12", "Restart", [](CScanner& s) { return s.Restart(); }, "FE 00 C7 00 00 00 00 00 00 00", 0, 0, ""},
    {"0.20", "Restart", [](CScanner& s) { return s.Restart(); }, "FF 00 C7 00 00 00 00 00 00 00", 0, 0, ""},
    {"3.12", "ServiceMode", [](CScanner& s) { return s.ServiceMode(); }, "FE 00 65 00 00 00 00 00 00 00", 0, 0, ""},
    {"0.20", "FlashErase", [](CScanner& s) { return s.FlashErase(0xF8000); }, "2C 00 00 0F 80 00 00 00 00 00", 0, 0,
     ""},
    {"0.20", "FlashWrite", [](CScanner& s) { return s.FlashWrite(0x1FE00, 512, gBuffer); },
     "2D 00 00 01 FE 00 00 02 00 00", kDirOut, 512, ""},
    {"3.12", "FlashRead", [](CScanner& s) { return s.FlashRead(0x1FE00, 512, gBuffer); },
     "2E 00 00 01 FE 00 00 02 00 00", kDirIn, 512, ""},
    {"3.12", "ObjectPosition", [](CScanner& s) { return s.ObjectPosition(1); }, "31 01 00 00 00 00 00 00 00 00", 0, 0,
     ""},
    {"3.12", "GetAreaLength", [](CScanner& s) { return s.GetAreaLength() == 0 ? 0 : -1; },
     "28 00 80 00 00 00 00 00 10 00", kDirIn, 16, ""},
};

// Each row becomes a test of its own, so one wrong block does not keep the rows after it from
// running.
INSTANTIATE_TEST_SUITE_P(Table, CdbForms, ::testing::ValuesIn(kCases));

TEST(ScanSetup, TestScanBlocksForGreyAndColour) {
  struct Case {
    int spp, res, width, length;
    uint32_t windowWidth, windowLength;
    uint8_t composition;
  };
  // Window sizes are sent in 1/1200 inch: 3024 pixels at 300 dpi become 3024 x 4 = 12096, and 2016
  // pixels at 200 dpi become 2016 x 6 = 12096. The two lengths follow the same rule, 4300 x 4 =
  // 17200 and 2866 x 6 = 17196.
  for (const Case c : {Case{1, 300, 3024, 4300, 12096, 17200, 2}, Case{3, 200, 2016, 2866, 12096, 17196, 5}}) {
    Attached a("3.12");
    a.scanner.SetParam(param::kXResolution, c.res);
    a.scanner.SetParam(param::kWidth, c.width);
    a.scanner.SetParam(param::kLength, c.length);
    a.scanner.SetParam(param::kSamplesPerPixel, c.spp);
    a.scanner.SetParam(param::kBitsPerSample, 8);
    a.scanner.SetParam(param::kBatch, 7);
    ASSERT_EQ(a.scanner.SetupTestScan(), 0);
    const auto& log = a.port.log;
    // The order matters to the checks below: two mode blocks, one window for each side, then the
    // scan start.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].cdb, Hex("D6 10 00 00 14 00"));
    EXPECT_EQ(log[0].out[4], 0x32);
    EXPECT_EQ(log[0].out[6], 2);      // both sides
    EXPECT_EQ(log[0].out[10], 0x40);  // batch, no automatic size
    EXPECT_EQ(log[0].out[13], 1);     // one page
    EXPECT_EQ(log[1].out, Hex("00 00 00 00 36 0E 00 03 00 00 00 00 00 00 00 00 00 00 00 00"));
    for (int w = 0; w < 2; ++w) {
      const auto& d = log[2 + w].out;
      EXPECT_EQ(log[2 + w].cdb, Hex("24 00 00 00 00 00 00 00 34 00"));
      ASSERT_EQ(d.size(), 52u);
      // The window identifier: 0 in the first block, 1 in the second.
      EXPECT_EQ(d[8], w);
      EXPECT_EQ((d[10] << 8) | d[11], c.res);
      EXPECT_EQ((d[12] << 8) | d[13], c.res);
      // Four-byte sizes, high byte first, like the two-byte resolutions above.
      EXPECT_EQ(uint32_t((d[22] << 24) | (d[23] << 16) | (d[24] << 8) | d[25]), c.windowWidth);
      EXPECT_EQ(uint32_t((d[26] << 24) | (d[27] << 16) | (d[28] << 8) | d[29]), c.windowLength);
      EXPECT_EQ(d[33], c.composition);
      EXPECT_EQ(d[34], 8);
      EXPECT_EQ(d[37], 0x10);  // RGB format 1
    }
    EXPECT_EQ(log[4].cdb, Hex("1B 00 00 00 02 00"));
    // The scan start lists the windows to scan, here both of them; its length byte is 2 to match.
    EXPECT_EQ(log[4].out, Hex("00 01"));
  }
}

TEST(ScanSetup, RegistScanIsFrontOnlyWithAutomaticSize) {
  Attached a("3.12");
  for (auto [code, v] : {std::pair{param::kXResolution, 300},
                         {param::kWidth, 3024},
                         {param::kLength, 4300},
                         {param::kSamplesPerPixel, 1},
                         {param::kBitsPerSample, 1}})
    a.scanner.SetParam(code, v);
  ASSERT_EQ(a.scanner.SetupRegistScan(), 0);
  const auto& log = a.port.log;
  // Still five commands, as for the test scan. What limits the scan to the front is the mode byte
  // and the scan start, which names window 00 alone.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].out[6], 0);
  EXPECT_EQ(log[0].out[10], 0x20);
  EXPECT_EQ(log[1].out, Hex("00 00 00 00 36 0E 00 01 00 00 00 00 00 00 00 00 00 00 00 00"));
  // Composition 0 with one bit per pixel, where the test scan uses 2 for grey and 5 for colour.
  EXPECT_EQ(log[2].out[33], 0);
  EXPECT_EQ(log[2].out[34], 1);
  EXPECT_EQ(log[4].cdb, Hex("1B 00 00 00 01 00"));
  EXPECT_EQ(log[4].out, Hex("00"));
}

TEST(ScanSetup, ZeroResolutionOrSizeIsRefusedBeforeAnythingIsSent) {
  Attached a("3.12");
  a.scanner.SetParam(param::kWidth, 3024);
  a.scanner.SetParam(param::kLength, 4300);
  // Converting pixels to 1/1200 inch divides by the resolution, so a zero has to be caught before
  // any block is built.
  EXPECT_EQ(a.scanner.SetupTestScan(), -1);  // no resolution yet
  a.scanner.SetParam(param::kXResolution, 300);
  a.scanner.SetParam(param::kLength, 0);
  EXPECT_EQ(a.scanner.SetupRegistScan(), -1);
  // The log is checked after both refusals, so neither may have left the scanner half set up.
  EXPECT_TRUE(a.port.log.empty());
  EXPECT_EQ(a.scanner.unitDivisor(), 1200);  // set by the first attach, not only the full one
}

TEST(Attach, FullAttachSendsVendorPageAndUnits) {
  RecordingPort port;
  port.answer = [](const ScsiRequest& r) {
    // Bit 0 of byte 1 asks for a vital product data page instead of the standard answer, so the
    // two kinds of INQUIRY are told apart here.
    if (r.cdb[0] == 0x12 && (r.cdb[1] & 1)) {
      std::memset(r.data, 0, r.length);
      // 300 is 0x012C, stored high byte first like the window sizes below.
      r.data[5] = 300 >> 8, r.data[6] = 300 & 0xFF;
      r.data[22] = 0x2F, r.data[23] = 0x40;  // WindowWidth 12096
      r.data[26] = 0x51, r.data[27] = 0x00;  // WindowLength 20736
      ScsiOutcome o;
      o.srbStatus = 1;
      return o;
    }
    return Identify(r, "VZ-5280CII", "3.12");
  };
  CScanner s(port);
  ASSERT_EQ(s.ConnectAndInitialize("VZ-5280CII"), 0);
  // The product is padded to 16 characters, with the revision right behind it.
  EXPECT_STREQ(s.GetProductText(), "VZ-5280CII      3.12");
  EXPECT_STREQ(s.GetRevisionText(), "3.12");
  // The page's 0x2F40 and 0x5100 are taken over unscaled as 12096 and 20736.
  EXPECT_EQ(s.width(), 12096);
  EXPECT_EQ(s.length(), 20736);
  EXPECT_EQ(s.resolution(), 300);
  const auto& log = port.log;
  ASSERT_EQ(log.size(), 5u);  // search INQUIRY, TEST UNIT READY, INQUIRY, vendor page, MODE SELECT
  EXPECT_EQ(log[1].cdb, Hex("00 00 00 00 00 00"));
  EXPECT_EQ(log[3].cdb, Hex("12 01 F0 00 1E 00"));
  EXPECT_EQ(log[4].cdb, Hex("15 10 00 00 0C 00"));
  // The 04 B0 near the end is 1200, the unit divisor that the window sizes rely on.
  EXPECT_EQ(log[4].out, Hex("00 00 00 00 03 06 00 00 04 B0 00 00"));
}

TEST(Attach, SearchMatchesProductAndPassesTargetsThatFail) {
  struct Case {
    const char* present;
    const char* wanted;
    bool found;
  };
  // The first two names agree in their first eight characters, so a comparison that stopped at the
  // shorter name would take one model for the other. The two spaces make the difference visible in
  // both directions.
  for (const Case c : {Case{"VZ-5280C  ", "VZ-5280CII", false}, Case{"VZ-5280CII", "VZ-5280C  ", false},
                       Case{"VZ-5280CII", "VZ-5280CII", true}, Case{"KORVANII", "KORVANII", true}}) {
    RecordingPort port;
    // Target 1 answers CHECK CONDITION, target 3 is the scanner, the rest are absent.
    port.answer = [&](const ScsiRequest& r) {
      // A target that answers with an error must not end the search, since the scanner sits behind
      // it at 3.
      if (r.target == 1) return CheckCondition(5, 0x24, 0);
      if (r.target == 3) return Identify(r, c.present, "3.12");
      ScsiOutcome o;
      o.srbStatus = 4;
      o.haStat = 0x11;
      return o;
    };
    CScanner s(port);
    EXPECT_EQ(s.SearchTarget(c.wanted), c.found ? 0 : -1) << c.present << " / " << c.wanted;
    if (c.found) {
      EXPECT_EQ(s.target(), 3);
    }
  }
  RecordingPort none;
  none.adapters = 0;
  CScanner s(none);
  EXPECT_EQ(s.SearchTarget("VZ-5280CII"), -1);
  // With no host adapter there is nobody to ask, so the search fails without sending a command.
  EXPECT_TRUE(none.log.empty());
}

TEST(Failures, EveryOutcomeOtherThanDoneFails) {
  struct Case {
    const char* what;
    ScsiOutcome outcome;
  };
  // The outcomes differ in where the failure shows: in the host adapter status, in the request
  // status alone, or in the target status (8 is busy). Testing only one of these fields would let
  // others pass as success.
  ScsiOutcome adapter;
  adapter.srbStatus = 4;
  adapter.haStat = 0x11;
  ScsiOutcome aborted;
  aborted.srbStatus = 2;
  ScsiOutcome invalid;
  invalid.srbStatus = 0x81;
  ScsiOutcome busy;
  busy.srbStatus = 4;
  busy.targStat = 8;
  for (const Case& c : {Case{"host adapter", adapter}, Case{"aborted", aborted}, Case{"invalid adapter", invalid},
                        Case{"busy", busy}, Case{"check condition", CheckCondition(4, 0x80, 2)}}) {
    Attached a("3.12");
    // Set after the attach, which needs good answers to succeed.
    a.port.answer = [&](const ScsiRequest&) { return c.outcome; };
    // A marker value: after a failed read the caller's variable must be unchanged, so that it
    // cannot be mistaken for an answer.
    uint8_t status = 0x55;
    EXPECT_EQ(a.scanner.GetAdjustStatus(&status), -1) << c.what;
    EXPECT_EQ(status, 0x55) << c.what;
    uint32_t word = 0x1234;
    EXPECT_EQ(a.scanner.GetPort(&word), -1) << c.what;
    EXPECT_EQ(word, 0x1234u) << c.what;
    EXPECT_EQ(a.scanner.BlackAdjust(), -1) << c.what;
    // Only non-zero is required, because this call returns the sense code where the others return
    // -1.
    EXPECT_NE(a.scanner.ObjectPosition(1), 0) << c.what;
  }
}

TEST(Failures, PaperFeedAnswersTheSenseCodeOrADistinctFailure) {
  struct Case {
    ScsiOutcome outcome;
    int32_t expected;
  };
  ScsiOutcome adapter;
  adapter.srbStatus = 4;
  adapter.haStat = 0x11;
  // The code is the low four bits of the key, then the two detail bytes: key 0x63 with 0x3A and 0
  // gives 0x033A00. A check condition whose sense is all zero would give 0, which reads as
  // success, so it gets kFailedWithoutSense, as does an adapter error that brings no sense at all.
  for (const Case& c : {Case{CheckCondition(0x63, 0x3A, 0), 0x033A00}, Case{CheckCondition(3, 0x80, 0), 0x038000},
                        Case{CheckCondition(3, 0x80, 1), 0x038001}, Case{CheckCondition(0, 0, 0), kFailedWithoutSense},
                        Case{adapter, kFailedWithoutSense}}) {
    Attached a("3.12");
    a.port.answer = [&](const ScsiRequest&) { return c.outcome; };
    EXPECT_EQ(a.scanner.ObjectPosition(1), c.expected);
  }
}

TEST(Failures, ErrorRecordCarriesTheCommandAndSense) {
  RecordingPort port;
  port.answer = [](const ScsiRequest&) { return CheckCondition(3, 0x3A, 0); };
  // The odd last byte shows that the error record holds the block to its end.
  const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0x77};
  try {
    ExecScsi(port, 0, 2, cdb, 0, nullptr, 0);
    // Reached only if ExecScsi returns, which would mean that the failure was swallowed.
    FAIL() << "no Error";
  } catch (const Error& e) {
    EXPECT_EQ(e.cdbLength, 6);
    EXPECT_EQ(e.cdb[5], 0x77);
    EXPECT_TRUE(e.checkCondition());
    EXPECT_EQ(GetSenseCode(e.sense), 0x033A00u);
  }
}

TEST(Failures, LengthsAbove16BitsArePassedWholeOrRefused) {
  RecordingPort port;
  // 70000 does not fit into 16 bits; cut down, it would turn into 4464.
  std::vector<uint8_t> big(70000);
  const uint8_t cdb[10] = {0x28};
  ExecScsi(port, 0, 0, cdb, kDirIn, big.data(), 70000);
  ASSERT_EQ(port.log.size(), 1u);
  // The request carries the length apart from the block, so the full value has to arrive.
  EXPECT_EQ(port.log[0].length, 70000u);
  // Commands whose block holds a 16-bit length refuse more without sending.
  Attached a("3.12");
  // 65536 is the smallest length that no longer fits; its low 16 bits are 0, so the block would
  // ask for nothing.
  EXPECT_EQ(a.scanner.ReadMemory(0, big.data(), 65536), -1);
  EXPECT_EQ(a.scanner.SetShading(7, big.data(), 70000), -1);
  EXPECT_EQ(a.scanner.FlashWrite(0, 0x10000, big.data()), -1);
  EXPECT_TRUE(a.port.log.empty());
}

TEST(SenseText, TableAndUnknownCodes) {
  struct Case {
    uint8_t key, asc, ascq;
    const char* text;
  };
  for (const Case c : {Case{0x63, 0x3A, 0, "No Medium"}, Case{3, 0x80, 1, "Cover Open"}, Case{0, 0, 0, "No Error"},
                       Case{0x0B, 0x80, 0, "Timeout"}, Case{5, 0x21, 0, "Unknown 05 21 00"}}) {
    // Fixed-format sense data: the key is in byte 2, and the two detail bytes are 12 and 13. Key
    // 0x63 has to find the entry for 3, because only its low four bits count.
    uint8_t sense[14] = {0x70, 0, c.key, 0, 0, 0, 0, 6, 0, 0, 0, 0, c.asc, c.ascq};
    char text[64];
    GetSenseText(sense, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  EXPECT_STREQ(GetCommandName(0x31), "ObjectPosition");
  // An opcode without an entry gets a fixed text rather than a null pointer.
  EXPECT_STREQ(GetCommandName(0xFE), "UnknownCommand");
}

TEST(Counters, EarlyFormLeavesTheNewerFieldsAlone) {
  Attached a("2.99");
  a.port.answer = [](const ScsiRequest& r) {
    // Each byte holds its own offset, so a field's value shows where it was read from.
    for (uint32_t i = 0; i < r.length; ++i) r.data[i] = uint8_t(i);
    ScsiOutcome o;
    o.srbStatus = 1;
    return o;
  };
  CounterRecord r;
  // Marker values for the fields that the early form does not have; the read must leave them as
  // they are.
  r.LongDocument = 77;
  r.ScsiTransMode = 88;
  std::memcpy(r.CheckString, "abcd", 4);
  ASSERT_EQ(a.scanner.ReadCounter(r), 0);
  // Bytes 4 to 7 of the answer, high byte first; JamCount comes from bytes 16 to 19.
  EXPECT_EQ(r.ScanCount, 0x04050607u);
  EXPECT_EQ(r.JamCount, 0x10111213u);
  EXPECT_EQ(r.LongDocument, 77u);
  EXPECT_EQ(r.ScsiTransMode, 88u);
  EXPECT_EQ(std::memcmp(r.CheckString, "abcd", 4), 0);
  // In the early form the bytes from 20 on belong to the vendor area, 100 of them up to 119. The
  // later form keeps LongDocument at byte 20 and ScsiTransMode at 21, so the same bytes must not
  // be read that way here.
  EXPECT_EQ(r.vendor[0], 20);
  EXPECT_EQ(r.vendor[99], 119);
}

// The image reads: blocks of whole lines, never past the buffer, ending on the
// scanner's end of image or any failure.
struct ImageRun {
  RecordingPort port;
  CScanner scanner{port};
  int reads = 0;
  ImageRun(int width, int length, int bits, std::function<ScsiOutcome(int read, const ScsiRequest&)> answer) {
    scanner.SetParam(param::kWidth, width);
    scanner.SetParam(param::kLength, length);
    scanner.SetParam(param::kBitsPerSample, bits);
    // The lambda holds a pointer to this object, so an ImageRun must not be copied or moved once
    // built. The count goes up before the call, so the first read is number 1.
    port.answer = [this, answer](const ScsiRequest& r) {
      std::memset(r.data, 0x11, r.length);  // ASan catches a block placed past the buffer
      return answer(++reads, r);
    };
  }
};

ScsiOutcome EndOfImage(uint32_t residue) {
  ScsiOutcome o = CheckCondition(0, 0, 0);
  // 0xF0 is fixed-format sense with the valid bit set, which declares bytes 3 to 6 meaningful.
  o.sense[0] = 0xF0;
  // The incorrect-length flag with sense key 0: the block came up short, but nothing went wrong.
  o.sense[2] = 0x20;
  // The residue is the part of the request that was not delivered, high byte first.
  o.sense[3] = uint8_t(residue >> 24), o.sense[4] = uint8_t(residue >> 16), o.sense[5] = uint8_t(residue >> 8),
  o.sense[6] = uint8_t(residue);
  return o;
}

TEST(ImageRead, BlocksOfWholeLinesAndSurplusBlocksStayInside) {
  // 3024 pixels of 1 bit: 380-byte lines, 171 per block; the scanner sends
  // 40 blocks, far more than the 4300 lines and the margin.
  ImageRun run(3024, 4300, 1, [](int read, const ScsiRequest& r) {
    if (read <= 40) {
      ScsiOutcome o;
      o.srbStatus = 1;
      return o;
    }
    // The residue leaves five lines of 380 bytes in the last block.
    return EndOfImage(r.length - 380 * 5);
  });
  auto image = run.scanner.ReadScanImage();
  ASSERT_TRUE(image.has_value());
  // 171 lines x 380 bytes = 64980, which is 0xFDD4.
  EXPECT_EQ(run.port.log[0].cdb, Hex("28 00 00 00 00 00 00 FD D4 00"));  // 64980 bytes
  EXPECT_EQ(image->size() % 64980, 0u);
  // The buffer is made of whole blocks and has room for at least ten lines more than asked, which
  // takes 26 blocks. The 40 blocks sent hold 6840 lines, so the surplus must not be placed after
  // the end.
  EXPECT_GE(image->size(), 380u * 4310);
  EXPECT_EQ(run.scanner.length(), 4300);  // no more than asked for
}

TEST(ImageRead, EndingBlockCountsItsWholeLines) {
  ImageRun run(3024, 4300, 8, [](int read, const ScsiRequest& r) {
    if (read <= 3) {
      ScsiOutcome o;
      o.srbStatus = 1;
      return o;
    }
    return EndOfImage(r.length - 3024 * 7);
  });
  auto image = run.scanner.ReadScanImage();
  ASSERT_TRUE(image.has_value());
  // The three full blocks give 63 lines and the short one 7, so the length drops from the 4300
  // asked for to 70.
  EXPECT_EQ(run.scanner.length(), 3 * 21 + 7);  // 21 lines of 3024 bytes per block
}

TEST(ImageRead, FailuresAndEndlessImagesGiveNoBuffer) {
  ScsiOutcome adapter;
  adapter.srbStatus = 4;
  adapter.haStat = 0x11;
  for (const ScsiOutcome& failure : {adapter, CheckCondition(3, 0x80, 0)}) {
    ImageRun run(3024, 100, 8, [&](int read, const ScsiRequest&) {
      ScsiOutcome o;
      o.srbStatus = 1;
      // The first two blocks arrive and the third read fails. The result must then be empty rather
      // than a partial image, and no fourth read may follow.
      return read < 3 ? o : failure;
    });
    EXPECT_FALSE(run.scanner.ReadDuplexImage().has_value());
    EXPECT_EQ(run.reads, 3);
  }
  ImageRun endless(3024, 100, 8, [](int, const ScsiRequest&) {
    ScsiOutcome o;
    o.srbStatus = 1;
    return o;
  });
  EXPECT_FALSE(endless.scanner.ReadScanImage().has_value());
  // This scanner never reports the end of the image, so the reader needs a bound of its own; the
  // test asks only that it stops before 200 reads.
  EXPECT_LT(endless.reads, 200);
}

}  // namespace
}  // namespace vz::svc
