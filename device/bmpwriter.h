// Uncompressed Windows bitmap files of a page image, for image dumps.
#pragma once

#include <filesystem>

#include "device/imagerecord.h"

namespace vz {

// 1-bit (0 white, 1 black), 8-bit grey and 24-bit colour pages; false for an
// empty image, another depth, lines shorter than the width needs, or a file
// that cannot be written.
bool WriteBitmapFile(const std::filesystem::path& file, const vzdev::ImageRecord& record);

}  // namespace vz
