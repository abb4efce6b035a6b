// Firmware files in the Motorola S-record format, parsed once into an image
// of the flash: which bytes the file sets, which 512-byte blocks hold data
// and which flash sectors those data touch. Every line is checked (hex
// digits, fields within the line, checksum, addresses within the flash, an
// end record as the last record) before anything is sent to the scanner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vz::svc {

inline constexpr uint32_t kFlashBlock = 512;

struct FlashSector {
  uint32_t start, size;
};

// The sector plan of the model: 1 MB with 19 sectors for the VZ-5280CII, 512
// KB with 11 sectors otherwise.
const std::vector<FlashSector>& SectorPlan(bool modelCII);

struct FirmwareImage {
  uint32_t flashSize = 0;
  std::vector<uint8_t> bytes;       // flashSize bytes, 0xFF where the file sets nothing
  std::vector<bool> blockHasData;   // per 512-byte block
  std::vector<uint32_t> eraseList;  // starts of the touched sectors, ascending
  std::vector<uint32_t> writeList;  // block addresses with data, ascending
  uint64_t dataBytes = 0;           // data bytes in S2/S3 records
};

struct ParseResult {
  bool ok = false;
  int line = 0;         // 1-based line of the first fault
  std::string problem;  // what was wrong (diagnostics)
  FirmwareImage image;
};

ParseResult ParseMotorolaS(std::string_view text, bool modelCII);

}  // namespace vz::svc
