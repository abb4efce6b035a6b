/*
 * Pins down the helpers that size, name and format SCSI commands for the trace, and those that
 * mark read buffers and bound transfer sizes. The functions are called directly with literal
 * bytes, so no device is needed. Trace text is compared by exact column, which makes a change in
 * padding fail here.
 */
#include "scsi/cdbinfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CdbInfo, LengthsByGroupAndForTheTrace) {
  struct Case {
    uint8_t opcode;
    uint32_t byGroup;
    uint32_t traced;
  };
  // The top three opcode bits select the group. The two lengths may differ: 0x4F is 10 by group
  // but traced as 12, and 0x60 has no group length yet is traced as 12.
  const Case cases[] = {
      {0x00, 6, 6},  {0x12, 6, 6},   {0x28, 10, 10}, {0x2A, 10, 10}, {0x4F, 10, 12}, {0x60, 0, 12},
      {0x9F, 0, 12}, {0xA8, 12, 12}, {0xC0, 6, 6},   {0xD6, 6, 6},   {0xE4, 10, 10}, {0xF0, 10, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CdbLengthByGroup(c.opcode), c.byGroup) << std::hex << int(c.opcode);
    EXPECT_EQ(GetCdbLength(c.opcode), c.traced) << std::hex << int(c.opcode);
  }
}

TEST(CdbInfo, TestUnitReadyTraceLine) {
  const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
  const std::string line = FormatCdbTrace(cdb, 0, {}, nullptr);
  // The name fills 32 columns (13 + 19) and the CDB the width of ten bytes (18 + 12), so DATA
  // lines up for both sizes. The length argument of 0 still prints six bytes.
  EXPECT_EQ(line, "TestUnitReady" + std::string(19, ' ') + "CDB:00 00 00 00 00 00 " + std::string(12, ' ') + "  DATA:");
  EXPECT_EQ(GetCommandName(0x77), std::string());
}

TEST(CdbInfo, TraceShowsAtMost128DataBytesAndAGivenName) {
  const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
  std::vector<uint8_t> data(4096, 0xAB);
  const std::string line = FormatCdbTrace(cdb, 10, data, "MyBlock");
  const std::string head = "MyBlock" + std::string(25, ' ') + "CDB:28 00 00 00 00 00 00 10 00 00   DATA:";
  ASSERT_EQ(line.substr(0, head.size()), head);
  // Each data byte takes three characters, two digits and a space, so 4096 bytes of input add only
  // 384.
  EXPECT_EQ(line.size(), head.size() + 128 * 3);
}

TEST(CdbInfo, SenseTraceHasTheRequestSenseCdbLayout) {
  const uint8_t cdb[6] = {0x03, 0, 0, 0, 0x0E, 0};
  const uint8_t sense[14] = {0x70, 0, 0x05, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x24, 0};
  EXPECT_EQ(FormatSenseTrace(sense), FormatCdbTrace(cdb, 6, sense, "RequestSense"));
}

TEST(CdbInfo, MarkReadBufferEvery512BytesBelowLengthMinus256) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> marked;
  };
  // Marks start at 256 and must lie below length - 256. For 1024 the limit is 768, which excludes
  // 768 itself; 1025 moves it to 769 and lets that mark in. Length 255 would wrap in an unsigned
  // subtraction, yet must give no marks.
  const Case cases[] = {{255, {}}, {512, {}}, {1024, {256}}, {1025, {256, 768}}, {2048, {256, 768, 1280}}};
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer(c.length, 0);
    MarkReadBuffer(buffer.data(), c.length);
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < c.length; ++i)
      if (buffer[i] == kReadMark) found.push_back(i);
    EXPECT_EQ(found, c.marked) << "length " << c.length;
  }
}

TEST(CdbInfo, TransferSizeIsClamped) {
  EXPECT_EQ(ClampScsiTransferSize(0x10000u), 65503u);
  EXPECT_EQ(ClampScsiTransferSize(4096u), 8192u);
  EXPECT_EQ(ClampScsiTransferSize(30000u), 30000u);
  // With no size given the result is a default inside the bounds, not the lower bound of 8192.
  EXPECT_EQ(ClampScsiTransferSize(std::nullopt), 0x4000u);
}

}  // namespace
