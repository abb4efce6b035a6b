// Device information of the scanner: the standard INQUIRY data, the vendor
// page 0xF0 (extended inquiry), the service data and the model checks that
// the rest of the driver bases model-dependent choices on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "scsi/sdkcmd.h"

namespace vz {

inline constexpr std::size_t kInquiryDataSize = 36;
inline constexpr std::size_t kExtendedInquirySize = 30;
inline constexpr std::size_t kServiceDataSize = 128;
inline constexpr std::size_t kImageSizeDataSize = 16;

// INQUIRY command: standard data (EVPD 0) or the vendor page 0xF0 (EVPD 1).
class InquiryCDB : public SDKCmdC {
 public:
  static constexpr std::uint32_t kSize = 6;
  CmdByte OperationCode{*this, "OperationCode", 0x12};
  CmdBitfield bitfield{*this};
  CmdBits EVPD{*this, "EVPD", 0x01};
  CmdBits Lun{*this, "Lun", 0xE0};
  CmdByte PageCode{*this, "PageCode", 0};
  CmdReserved reserved_inquiry1{*this, "reserved_inquiry1", 1};
  CmdByte AllocationLength{*this, "AllocationLength", 36};
  CmdReserved reserved_inquiry2{*this, "reserved_inquiry2", 1};
  InquiryCDB() { InitializeBlock("InquiryCDB"); }
};

inline constexpr std::uint8_t kExtendedInquiryPage = 0xF0;

using ExtendedInquiry = std::array<std::uint8_t, kExtendedInquirySize>;

// Feature bits of byte 28 of the extended inquiry data.
inline constexpr std::size_t kFeatureByte = 28;
inline constexpr std::uint8_t kFeatureImageSize = 0x80;
inline constexpr std::uint8_t kFeatureColorEdgeEmphasis = 0x40;
inline constexpr std::uint8_t kFeatureColorEmphasis = 0x20;
inline constexpr std::uint8_t kFeatureColorSmoothing = 0x10;
inline constexpr std::uint8_t kFeatureBinarize = 0x04;

// What the simulated connection reports in place of the vendor page.
ExtendedInquiry SimulatedExtendedInquiry();

// The default of the ColorEdgeEmphasis setting for a feature byte: 1 when the
// scanner does not report colour edge emphasis itself (bit 0x40 clear), else 0.
int ColorEdgeEmphasisDefault(std::uint8_t featureByte);
// The feature byte after the ColorEdgeEmphasis setting: a non-zero setting
// clears bit 0x40, zero sets it.
std::uint8_t ApplyColorEdgeEmphasis(std::uint8_t featureByte, int setting);

// Colour emphasis and colour smoothing the scanner offers: bits 0x20 and 0x10
// of the feature byte, taken into account on models 150 and 151 only.
struct ColorFeatures {
  bool emphasis = false;
  bool smoothing = false;
};
ColorFeatures ColorFeaturesOf(const ExtendedInquiry& data, int model);

inline bool IsModel150Or151(int model) { return model == 150 || model == 151; }
inline bool IsModel150(int model) { return model == 150; }

// Results of the model check.
struct ScannerModelInfo {
  std::uint8_t revisionFlag = 0;  // 1 for a "DE" product revision
  std::int32_t colorDuplexFirst = 3;
  std::int32_t colorDuplexSecond = 1;
};
// From the stored INQUIRY data (36 bytes) and the model number.
ScannerModelInfo CheckScannerModel(std::span<const std::uint8_t> inquiry, int model);

// The version text "<vendor> <product> Version <revision>" from INQUIRY data,
// each part with trailing blanks and control characters removed. Empty when
// the data is shorter than 36 bytes.
std::string ScannerVersionText(std::span<const std::uint8_t> inquiry);

// The fields of the service data the driver reads.
struct ServiceData {
  std::int32_t frontBackOffset = 0;      // bytes 0-3, signed
  std::uint32_t totalScanningCount = 0;  // bytes 4-7
  std::uint32_t autoLength = 0;          // bytes 20-23, 1/1200 inch
};
std::optional<ServiceData> ParseServiceData(std::span<const std::uint8_t> data);

// The image-size reply: left edge and width in 1/1200 inch, and both in
// pixels of a resolution.
struct ImageSizeReply {
  std::uint32_t left = 0;   // bytes 0-3
  std::uint32_t width = 0;  // bytes 8-11
  std::int64_t LeftPixels(std::int32_t xResolution) const { return std::int64_t(left) * xResolution / 1200; }
  std::int64_t WidthPixels(std::int32_t xResolution) const { return std::int64_t(width) * xResolution / 1200; }
};
std::optional<ImageSizeReply> ParseImageSizeReply(std::span<const std::uint8_t> data);

std::uint32_t ReadBigEndian32(const std::uint8_t* p);

}  // namespace vz
