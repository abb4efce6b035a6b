// The shading calculation: one correction coefficient per sensor column from
// the scanner's white lines, with the dust, dark-column and step checks, and
// the table of shading types (where each type's white lines lie in scanner
// memory, its planes and the table code of each pass).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vz::svc {

inline constexpr int kShadingColumns = 3024;
inline constexpr int kShadingTableBytes = 2 * kShadingColumns;  // 6048
inline constexpr int kWhiteLines = 100;
inline constexpr int kFirstWhiteLine = 20;
inline constexpr int kWhiteLinesUsed = 64;
inline constexpr uint32_t kWhiteDataBase = 0x10000000;

struct ShadingSettings {
  uint32_t gomiSlice = 0;        // lowest acceptable white level of a column
  uint32_t minDiffSlice = 1024;  // lowest step limit
  uint32_t diffTimes = 8;        // step-limit multiplier
  bool wizard = false;           // dark columns counted instead of failing at once
};

struct ShadingResult {
  bool ok = false;
  std::string text;   // the failure text
  std::string trace;  // the target and level lines
};

// `white` holds the white lines, `lineLength` bytes apart; the plane starts
// `planeOffset` bytes into each line. Writes 3024 big-endian coefficients
// into `table` (6048 bytes) on success.
ShadingResult CalcShading(std::span<const uint8_t> white, uint32_t lineLength, uint32_t planeOffset, int target,
                          const std::string& label, const ShadingSettings& settings, std::span<uint8_t> table);

enum class TargetKind { Gray, Red, Green, Blue };

struct ShadingPass {
  const char* label;
  uint32_t planeOffset;
  TargetKind target;
  int code;
  const char* mismatchText;
};

struct ShadingType {
  int type;
  uint32_t lineLength;
  uint32_t memoryOffset;
  bool colour;
  const char* dumpName;
  const char* errorText;
  std::vector<ShadingPass> passes;
};

// The type's description, or null for a type that does not exist (6-9, above 17).
const ShadingType* FindShadingType(int type);

}  // namespace vz::svc
