// CCITT Group 4 (two-dimensional, no EOL) coding of bitonal pages, and the
// run-length form that the G4 decoding drivers pass between each other.
//
// Raster convention everywhere here: 1 bit per pixel, most significant bit
// first, a set bit is black (photometric "white is zero"), each line starts
// on a byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vz::imaging {

// One line as alternating run lengths, starting with a white run (which may
// be 0); the runs add up to the line width.
using RunLine = std::vector<std::uint16_t>;

struct RunImage {
  int width = 0;
  std::vector<RunLine> lines;
};

enum class G4Status {
  Ok,         // decoded up to the end-of-block mark or the line limit
  EndOfData,  // data ran out before an end-of-block mark
  BadCode,    // an invalid or unsupported code (uncompressed mode, EOL)
  BadLine,    // codes that place changes outside the line or backwards
};

struct G4Result {
  G4Status status = G4Status::Ok;
  RunImage image;
};

// Decodes a G4 stream. Stops at the end-of-block mark, after maxLines lines
// (0: no limit), or when the data ends. Lines decoded before an error are
// kept in the result.
G4Result DecodeG4(std::span<const std::uint8_t> data, int width, int maxLines = 0);

// Encodes runs as a G4 stream ending with the end-of-block mark, padded to
// a whole byte.
std::vector<std::uint8_t> EncodeG4(const RunImage& image);

// Raster <-> runs. stride is the byte distance between lines (at least
// (width + 7) / 8); RasterFromRuns writes lines of exactly (width + 7) / 8
// bytes.
RunImage RunsFromRaster(std::span<const std::uint8_t> raster, int width, int height, std::size_t stride);
std::vector<std::uint8_t> RasterFromRuns(const RunImage& image);

// Serialised run form: per line a 16-bit little-endian count n, then n
// 16-bit little-endian run lengths. SerialisedRunLines reads whole lines from
// a byte stream and reports how many bytes it consumed, so a consumer can
// feed pieces of any size.
std::vector<std::uint8_t> SerialiseRuns(const RunImage& image);
std::size_t ParseRunLines(std::span<const std::uint8_t> bytes, int width, std::vector<RunLine>& out, bool& bad);

}  // namespace vz::imaging
