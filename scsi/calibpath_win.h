// Where the calibration cache lives: the user's application-data folder.
#pragma once

#include <cstddef>

namespace vz {

// Builds "<application data>\Zerin Electronics\VZ5280CII\GAMMA.DAT" in
// `buffer` (at least MAX_PATH characters), creating the folders when missing.
// False when the folder cannot be had or the path does not fit.
bool GetCalibrationFilePath(char* buffer, std::size_t size);

}  // namespace vz
