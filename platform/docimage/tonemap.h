// Tone mapping of 8-bit samples: a 256-entry table per plane (contrast and
// gamma) and a signed offset per plane clamped to 0..255 (brightness).
// Both run at memory speed and work in place when source and destination
// are the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/docimage/imagerecord.h"

namespace docimage {

void MapThroughTable(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const std::uint8_t* table);
void AddClamped(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, int offset);

// Maps every sample of the source region through the table of its plane
// into the destination region (same size and format). False, with nothing
// written, when a record or a needed table is unusable.
bool MapRecord(const ImageRecord& src, const ImageRecord& dst, const std::uint8_t* const* tables);
bool OffsetRecord(const ImageRecord& src, const ImageRecord& dst, const std::int32_t* offsets);

}  // namespace docimage
