// The calibration cache file GAMMA.DAT: a 256-byte header holding the
// scanner's version text, then every table the model holds, 256 bytes each,
// in the order of CalibrationTables::ForEachSlot. The file is trusted only
// when its header names the scanner now connected and its length is exactly
// the one of the model's table set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scsi/calibtables.h"

namespace vz {

inline constexpr std::size_t kCacheBlockSize = 256;
inline constexpr const char* kCalibrationCacheFileName = "GAMMA.DAT";

// Size of a complete cache file for the model: 24320, 15104 or 8960 bytes.
std::size_t CalibrationCacheFileSize(int model);

// The file image of a complete table set. Returns an empty vector when a table
// the model holds is missing, so that an incomplete set is never cached.
std::vector<std::uint8_t> EncodeCalibrationCache(std::string_view versionText, const CalibrationTables& tables);

// Fills `tables` from a file image. False, leaving `tables` untouched, when
// the header names another scanner or the length does not fit the model.
bool DecodeCalibrationCache(const std::vector<std::uint8_t>& image, std::string_view versionText,
                            CalibrationTables& tables);

// "<appData>\Zerin Electronics\VZ5280CII\GAMMA.DAT"; the folder is created
// when missing. Empty on failure.
std::filesystem::path CalibrationFilePath(const std::filesystem::path& appDataFolder);

// Optional driver-log sink; null when logging is off.
using CalibrationLog = std::function<void(const std::string&)>;

bool ReadBrightnessContrastData(const std::filesystem::path& file, std::string_view versionText,
                                CalibrationTables& tables, const CalibrationLog& log = {});
bool SaveBrightnessContrastData(const std::filesystem::path& file, std::string_view versionText,
                                const CalibrationTables& tables, const CalibrationLog& log = {});

}  // namespace vz
