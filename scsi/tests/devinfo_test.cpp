/*
 * Checks the functions that interpret raw scanner replies: INQUIRY data, the extended inquiry
 * block, service data and the image size reply. The tests build byte blocks by hand and compare
 * the decoded fields, so no device is needed. Multi-byte numbers in these blocks are big-endian.
 * Blocks cut one or more bytes short check that a decoder gives an empty or default result instead
 * of reading past the end.
 */
#include "scsi/devinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace vz {
namespace {

// Builds 36 bytes of blanks with the vendor at 8, the product at 16 and the revision at 32. The
// texts are copied unchecked, so they must fit 8, 16 and 4 bytes. Device type 6 is a scanner.
std::vector<std::uint8_t> Inquiry(const char* vendor, const char* product, const char* revision) {
  std::vector<std::uint8_t> d(36, ' ');
  d[0] = 0x06;
  std::memcpy(&d[8], vendor, std::strlen(vendor));
  std::memcpy(&d[16], product, std::strlen(product));
  std::memcpy(&d[32], revision, std::strlen(revision));
  return d;
}

TEST(DeviceInformation, SimulatedExtendedInquiry) {
  const ExtendedInquiry d = SimulatedExtendedInquiry();
  EXPECT_EQ(d[7], 0x01);
  EXPECT_EQ(d[8], 0x2C);
  // 5362 is 0x14F2, held as the bytes 00 00 14 F2.
  EXPECT_EQ(ReadBigEndian32(&d[24]), 5362u);
  EXPECT_EQ(d[28], 0x7E);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[29], 0);
}

TEST(DeviceInformation, ColorEdgeEmphasisTruthTable) {
  struct Case {
    std::uint8_t reported;
    std::optional<int> setting;  // nothing: no key, the default applies
    std::uint8_t result;
  };
  // Bit 0x40 works in reverse: set means no emphasis. Setting 1 clears it, so 0x7E becomes 0x3E,
  // and setting 0 sets it, so 0x80 becomes 0xC0. A nonzero value such as 5 acts like 1. Without a
  // key the default follows the reported bit, and the byte stays as it was.
  const Case cases[] = {
      {0x7E, std::nullopt, 0x7E}, {0x7E, 1, 0x3E}, {0x7E, 0, 0x7E},
      {0x80, std::nullopt, 0x80}, {0x80, 0, 0xC0}, {0x80, 5, 0x80},
  };
  for (const Case& c : cases) {
    const int setting = c.setting.value_or(ColorEdgeEmphasisDefault(c.reported));
    EXPECT_EQ(ApplyColorEdgeEmphasis(c.reported, setting), c.result)
        << std::hex << int(c.reported) << " setting " << setting;
  }
  // 0x40 has just the deciding bit and 0xBF has every bit but that one, so the other bits are
  // shown not to matter.
  EXPECT_EQ(ColorEdgeEmphasisDefault(0x40), 0);
  EXPECT_EQ(ColorEdgeEmphasisDefault(0xBF), 1);
}

TEST(DeviceInformation, ColorFeaturesOnModels150And151Only) {
  ExtendedInquiry d{};
  d[28] = 0x20;
  EXPECT_TRUE(ColorFeaturesOf(d, 150).emphasis);
  EXPECT_FALSE(ColorFeaturesOf(d, 150).smoothing);
  // Adding bit 0x10 to 0x20 turns smoothing on; model 152 gets neither feature from the same byte.
  d[28] = 0x30;
  EXPECT_TRUE(ColorFeaturesOf(d, 151).smoothing);
  EXPECT_FALSE(ColorFeaturesOf(d, 152).emphasis);
  EXPECT_FALSE(ColorFeaturesOf(d, 152).smoothing);
}

TEST(DeviceInformation, ModelCheck) {
  struct Case {
    const char* revision;
    int model;
    std::uint8_t flag;
    int second;
  };
  // The second value is 3 for a "DE" revision or for model 150, and 1 otherwise. "D1.0" shows that
  // the letter D alone is not enough.
  for (const Case c : {Case{"DE12", 151, 1, 3}, Case{"DE12", 152, 1, 3}, Case{"1.05", 151, 0, 1},
                       Case{"1.05", 150, 0, 3}, Case{"D1.0", 152, 0, 1}}) {
    const ScannerModelInfo info = CheckScannerModel(Inquiry("ZERIN", "VZ5280C", c.revision), c.model);
    EXPECT_EQ(info.revisionFlag, c.flag) << c.revision << " " << c.model;
    EXPECT_EQ(info.colorDuplexFirst, 3);
    EXPECT_EQ(info.colorDuplexSecond, c.second) << c.revision << " " << c.model;
  }
  // Short data (no INQUIRY read yet) is no "DE" revision and reads nothing past its end.
  const std::vector<std::uint8_t> shortData(33, 'D');
  // 33 bytes end at offset 32, so the first revision letter is there and matches, while the second
  // would lie past the end.
  EXPECT_EQ(CheckScannerModel(shortData, 151).revisionFlag, 0);
  EXPECT_TRUE(IsModel150Or151(151));
  EXPECT_FALSE(IsModel150Or151(152));
  EXPECT_FALSE(IsModel150(151));
}

TEST(DeviceInformation, VersionTextTrimsEachPart) {
  std::vector<std::uint8_t> d = Inquiry("ZERIN", "VZ5280C", "1.05");
  d[14] = '\t';  // a control character at the end of the vendor field
  EXPECT_EQ(ScannerVersionText(d), "ZERIN VZ5280C Version 1.05");
  // The revision takes bytes 32 to 35. With 35 bytes its last character is missing, and the whole
  // text comes back empty.
  d.resize(35);
  EXPECT_EQ(ScannerVersionText(d), "");
}

TEST(DeviceInformation, ServiceDataAndImageSize) {
  std::vector<std::uint8_t> service(128, 0);
  const std::uint8_t offset[] = {0xFF, 0xFF, 0xFE, 0x0C};  // -500
  const std::uint8_t count[] = {0x00, 0x01, 0x86, 0xA0};   // 100000
  const std::uint8_t length[] = {0x00, 0x00, 0x43, 0x2C};  // 17196
  std::memcpy(&service[0], offset, 4);
  std::memcpy(&service[4], count, 4);
  std::memcpy(&service[20], length, 4);
  const auto s = ParseServiceData(service);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->frontBackOffset, -500);
  EXPECT_EQ(s->totalScanningCount, 100000u);
  EXPECT_EQ(s->autoLength, 17196u);
  // The length field at offset 20 ends at byte 23, so a block of 23 bytes lacks its last byte.
  EXPECT_FALSE(ParseServiceData(std::vector<std::uint8_t>(23, 0)));

  // Left is at offset 0 (0x04B0 = 1200) and width at offset 8 (0x27D8 = 10200), both in 1/1200
  // inch.
  const std::vector<std::uint8_t> reply = {0x00, 0x00, 0x04, 0xB0, 0, 0, 0, 0, 0x00, 0x00, 0x27, 0xD8, 0, 0, 0, 0};
  const auto r = ParseImageSizeReply(reply);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->left, 1200u);    // 1 inch
  EXPECT_EQ(r->width, 10200u);  // 8.5 inch
  EXPECT_EQ(r->LeftPixels(300), 300);
  // 10200 * 300 / 1200 = 2550 pixels.
  EXPECT_EQ(r->WidthPixels(300), 2550);
  EXPECT_FALSE(ParseImageSizeReply(std::vector<std::uint8_t>(15, 0)));
}

}  // namespace
}  // namespace vz
