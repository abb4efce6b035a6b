/*
 * Decodes the scanner's big-endian replies into plain values and derives model-dependent choices
 * from them. Each parser checks the length before it touches a field and reports short data as an
 * empty result or a default. The functions share no state, so they can be called in any order.
 */
#include "scsi/devinfo.h"

#include <string_view>

namespace vz {

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  // Widened before shifting, since a byte of 0x80 or more shifted by 24 as int would not fit. 00
  // 00 14 F2 gives 5362.
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

ExtendedInquiry SimulatedExtendedInquiry() {
  ExtendedInquiry data{};
  constexpr std::uint16_t kResolution = 300;
  // Multiplied first and divided last to keep precision: 1362000 / 254 is 5362 after truncation.
  constexpr std::uint32_t kSecond = kResolution * 454u * 10u / 254u;  // 5362
  data[7] = kResolution >> 8;
  data[8] = kResolution & 0xFF;
  data[24] = (kSecond >> 24) & 0xFF;
  data[25] = (kSecond >> 16) & 0xFF;
  data[26] = (kSecond >> 8) & 0xFF;
  data[27] = kSecond & 0xFF;
  // Sets each named feature bit except kFeatureImageSize.
  data[kFeatureByte] = 0x7E;
  return data;
}

int ColorEdgeEmphasisDefault(std::uint8_t featureByte) { return (featureByte & kFeatureColorEdgeEmphasis) ? 0 : 1; }

// Setting and bit run opposite ways, so applying ColorEdgeEmphasisDefault leaves the byte as it
// was. 0x7E with setting 1 becomes 0x3E.
std::uint8_t ApplyColorEdgeEmphasis(std::uint8_t featureByte, int setting) {
  return setting != 0 ? std::uint8_t(featureByte & ~kFeatureColorEdgeEmphasis)
                      : std::uint8_t(featureByte | kFeatureColorEdgeEmphasis);
}

ColorFeatures ColorFeaturesOf(const ExtendedInquiry& data, int model) {
  if (!IsModel150Or151(model)) return {};
  return {(data[kFeatureByte] & kFeatureColorEmphasis) != 0, (data[kFeatureByte] & kFeatureColorSmoothing) != 0};
}

ScannerModelInfo CheckScannerModel(std::span<const std::uint8_t> inquiry, int model) {
  ScannerModelInfo info;
  // Data too short to hold both letters counts as not "DE".
  const bool revisionDE = inquiry.size() >= 34 && inquiry[32] == 'D' && inquiry[33] == 'E';
  info.revisionFlag = revisionDE ? 1 : 0;
  info.colorDuplexFirst = 3;
  info.colorDuplexSecond = (revisionDE || IsModel150(model)) ? 3 : 1;
  return info;
}

namespace {

// The result points into field, and leading blanks are kept.
std::string_view Trimmed(std::span<const std::uint8_t> field) {
  std::size_t n = field.size();
  // Stop at a NUL, then drop trailing blanks and control characters.
  for (std::size_t i = 0; i < n; ++i)
    if (field[i] == 0) {
      n = i;
      break;
    }
  while (n > 0 && field[n - 1] <= ' ') --n;
  return {reinterpret_cast<const char*>(field.data()), n};
}

}  // namespace

std::string ScannerVersionText(std::span<const std::uint8_t> inquiry) {
  // Must come first: subspan beyond the end is undefined.
  if (inquiry.size() < kInquiryDataSize) return {};
  std::string text(Trimmed(inquiry.subspan(8, 8)));
  text += ' ';
  text += Trimmed(inquiry.subspan(16, 16));
  text += " Version ";
  text += Trimmed(inquiry.subspan(32, 4));
  return text;
}

std::optional<ServiceData> ParseServiceData(std::span<const std::uint8_t> data) {
  // Byte 23 is the last one read, so less than the full kServiceDataSize is accepted.
  if (data.size() < 24) return std::nullopt;
  ServiceData s;
  s.frontBackOffset = static_cast<std::int32_t>(ReadBigEndian32(&data[0]));
  s.totalScanningCount = ReadBigEndian32(&data[4]);
  s.autoLength = ReadBigEndian32(&data[20]);
  return s;
}

std::optional<ImageSizeReply> ParseImageSizeReply(std::span<const std::uint8_t> data) {
  // Asks for the whole reply although the fields end at byte 11.
  if (data.size() < kImageSizeDataSize) return std::nullopt;
  return ImageSizeReply{ReadBigEndian32(&data[0]), ReadBigEndian32(&data[8])};
}

}  // namespace vz
