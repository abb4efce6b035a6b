/*
 * Writes classic TIFF files of one or more pages straight to disk. Open writes a header with an
 * empty link, each AddPage appends strips, the values too large for an entry and then the
 * directory, and finally patches the link before it, so pages form a chain. m_size is the append
 * position and the source of all offsets, and m_nextLinkAt is where the next directory's offset
 * goes. The first failure is kept and blocks further writing until the next Open; Close gives the
 * final verdict.
 */
#include "tools/tiffwriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "tools/photometric.h"

namespace vzimg {

namespace {

static_assert(std::endian::native == std::endian::little, "the records are written as they lie in memory");

// The file header: byte order "II", 42, offset of the first IFD.
struct TiffHeader {
  char order[2];
  uint16_t magic;
  uint32_t firstIfd;
};
static_assert(sizeof(TiffHeader) == 8);
// Open uses this position as the first link for AddPage to fill in.
static_assert(offsetof(TiffHeader, firstIfd) == 4);

// One directory entry; a value of up to 4 bytes lies in `value`, a larger
// one elsewhere with its offset in `value`.
struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};
// AddPage writes its entries as one array, so padding inside or between them would spoil the
// directory.
static_assert(sizeof(IfdEntry) == 12);
static_assert(offsetof(IfdEntry, count) == 4 && offsetof(IfdEntry, value) == 8);

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

enum : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompressionTag = 259,
  kPhotometric = 262,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfiguration = 284,
  kResolutionUnit = 296,
};

constexpr uint16_t kNoCompression = 1, kPackBits = 32773;
constexpr uint16_t kInch = 2;
constexpr uint16_t kTopLeft = 1;
// Strips of about this many bytes before compression.
constexpr size_t kStripTarget = 64 * 1024;
// Offsets in a classic TIFF file are 32-bit.
constexpr uint64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();

uint16_t SamplesOf(PixelKind kind) { return kind == PixelKind::Rgb24 ? 3 : 1; }
uint16_t BitsOf(PixelKind kind) { return kind == PixelKind::Bilevel ? 1 : 8; }

}  // namespace

size_t RowBytes(PixelKind kind, uint32_t width) {
  // Rounds a partial byte up: 3001 bilevel pixels take 3008 / 8 = 376 bytes.
  return (static_cast<size_t>(width) * SamplesOf(kind) * BitsOf(kind) + 7) / 8;
}

// Appends one row to `out`. Packets don't run from one row into the next, because each call packs
// a single row. The row 1, 2, 3, 3, 3 becomes 1, 1, 2 (two literal bytes) and 254, 3 (three times
// 3).
void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  size_t i = 0;
  const size_t n = row.size();
  while (i < n) {
    // A run of at least two equal bytes becomes a repeat packet.
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      // The repeat header is 257 - run, so 2 gives 255 and 128 gives 129. The limit of 128 keeps
      // the value 128 from appearing, which PackBits does not use for a packet.
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // Literal bytes up to the next run of two.
    size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1])) ++lit;
    // The literal header is the count less one, 0 to 127, which can't be mistaken for a repeat
    // header.
    out.push_back(static_cast<uint8_t>(lit - 1));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
               row.begin() + static_cast<std::ptrdiff_t>(i + lit));
    i += lit;
  }
}

TiffWriter::TiffWriter() = default;

// The result is lost here, so a caller who needs to know whether the file is complete must call
// Close itself.
TiffWriter::~TiffWriter() { Close(); }

bool TiffWriter::Open(const std::string& path, Compression compression) {
  m_file.reset(std::fopen(path.c_str(), "wb"));
  m_compression = compression;
  m_size = 0;
  m_pages = 0;
  m_failed = false;
  m_error.clear();
  if (!m_file) return Fail("cannot create " + path);
  // The link stays 0 until the first page is complete.
  const TiffHeader header{{'I', 'I'}, 42, 0};
  m_nextLinkAt = offsetof(TiffHeader, firstIfd);
  return Write(&header, sizeof header);
}

bool TiffWriter::Fail(const std::string& why) {
  // Later failures are mostly consequences, so the first reason is the one kept.
  if (!m_failed) m_error = why;
  m_failed = true;
  return false;
}

bool TiffWriter::Write(const void* bytes, size_t size) {
  if (m_failed || !m_file) return Fail(m_error.empty() ? "file not open" : m_error);
  // Checked before writing, so m_size never passes 32 bits and the casts of it to uint32_t in
  // AddPage lose nothing.
  if (m_size + size > kMaxFileSize) return Fail("file would pass 4 GB");
  if (size != 0 && std::fwrite(bytes, 1, size, m_file.get()) != size) return Fail("write error");
  m_size += size;
  return true;
}

// Overwrites bytes already in the file, so m_size stays as it is. It must return to the end,
// because Write appends at the current position.
bool TiffWriter::WriteAt(uint64_t offset, const void* bytes, size_t size) {
  if (m_failed || !m_file) return false;
  std::FILE* f = m_file.get();
#ifdef _WIN32
  const bool moved = _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  const bool moved = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  if (!moved || std::fwrite(bytes, 1, size, f) != size) return Fail("write error");
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return Fail("seek error");
#else
  if (fseeko(f, 0, SEEK_END) != 0) return Fail("seek error");
#endif
  return true;
}

bool TiffWriter::AddPage(const PageFormat& format, std::span<const uint8_t> data, size_t stride) {
  if (m_failed || !m_file) return Fail(m_error.empty() ? "file not open" : m_error);
  if (format.width == 0 || format.height == 0) return Fail("empty page");
  if (format.xResolution.denominator == 0 || format.yResolution.denominator == 0)
    return Fail("resolution with denominator 0");
  const size_t rowBytes = RowBytes(format.kind, format.width);
  if (stride < rowBytes) return Fail("row stride shorter than a row");
  // Dividing instead of multiplying avoids an overflow. rowBytes is not 0, since an empty width
  // was refused above.
  if (rowBytes > kMaxFileSize || format.height > kMaxFileSize / rowBytes) return Fail("page too large");
  // The last row needs only its own bytes, not a whole stride.
  if (data.size() < (static_cast<uint64_t>(format.height) - 1) * stride + rowBytes) return Fail("too little data");

  // Grey rows of 1001 bytes give 65536 / 1001 = 65 rows per strip, so 150 rows make strips of 65,
  // 65 and 20. A row longer than the target would give 0, which the clamp raises to 1.
  const uint32_t rowsPerStrip = static_cast<uint32_t>(std::clamp<size_t>(kStripTarget / rowBytes, 1, format.height));
  const uint32_t strips = (format.height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<uint32_t> offsets(strips), counts(strips);
  std::vector<uint8_t> packed;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t first = s * rowsPerStrip;
    const uint32_t rows = std::min(rowsPerStrip, format.height - first);
    // Taken before the strip is written, when m_size is still its start.
    offsets[s] = static_cast<uint32_t>(m_size);
    uint64_t written = 0;
    if (m_compression == Compression::PackBits) {
      packed.clear();
      for (uint32_t r = 0; r < rows; ++r)
        PackBitsRow(data.subspan(static_cast<size_t>(first + r) * stride, rowBytes), packed);
      if (!Write(packed.data(), packed.size())) return false;
      written = packed.size();
    } else {
      for (uint32_t r = 0; r < rows; ++r)
        if (!Write(data.data() + static_cast<size_t>(first + r) * stride, rowBytes)) return false;
      written = static_cast<uint64_t>(rows) * rowBytes;
    }
    counts[s] = static_cast<uint32_t>(written);
  }
  // Everything that follows the strips starts on a word boundary.
  if (m_size % 2 != 0) {
    const uint8_t pad = 0;
    if (!Write(&pad, 1)) return false;
  }

  const uint16_t samples = SamplesOf(format.kind);
  const uint16_t bits = BitsOf(format.kind);
  const uint16_t photometric = format.kind == PixelKind::Bilevel ? kWhiteIsZero
                               : format.kind == PixelKind::Grey8 ? kBlackIsZero
                                                                 : kRgb;
  // Values that do not fit into an entry, written before the directory.
  const uint32_t bitsAt = static_cast<uint32_t>(m_size);
  // Three shorts take 6 bytes and the values after them 8 or a multiple of 4, so the word boundary
  // holds up to the directory.
  const uint16_t bitsPerSample[3] = {bits, bits, bits};
  if (samples == 3 && !Write(bitsPerSample, sizeof bitsPerSample)) return false;
  const uint32_t xResAt = static_cast<uint32_t>(m_size);
  const uint32_t xRes[2] = {format.xResolution.numerator, format.xResolution.denominator};
  if (!Write(xRes, sizeof xRes)) return false;
  const uint32_t yResAt = static_cast<uint32_t>(m_size);
  const uint32_t yRes[2] = {format.yResolution.numerator, format.yResolution.denominator};
  if (!Write(yRes, sizeof yRes)) return false;
  // With a single strip the offset and the count fit into their entries and stand there directly;
  // with more, the entries point to arrays.
  uint32_t offsetsAt = offsets[0], countsAt = counts[0];
  if (strips > 1) {
    offsetsAt = static_cast<uint32_t>(m_size);
    if (!Write(offsets.data(), offsets.size() * sizeof offsets[0])) return false;
    countsAt = static_cast<uint32_t>(m_size);
    if (!Write(counts.data(), counts.size() * sizeof counts[0])) return false;
  }

  // TIFF wants the entries in ascending order of tag, so a new one must go in at its place. Short
  // values lie in the low bytes of `value`, which come first in little-endian order.
  const IfdEntry entries[] = {
      {kImageWidth, kLong, 1, format.width},
      {kImageLength, kLong, 1, format.height},
      {kBitsPerSample, kShort, samples, samples == 3 ? bitsAt : bits},
      {kCompressionTag, kShort, 1, m_compression == Compression::PackBits ? kPackBits : kNoCompression},
      {kPhotometric, kShort, 1, photometric},
      {kStripOffsets, kLong, strips, offsetsAt},
      {kOrientation, kShort, 1, kTopLeft},
      {kSamplesPerPixel, kShort, 1, samples},
      {kRowsPerStrip, kLong, 1, rowsPerStrip},
      {kStripByteCounts, kLong, strips, countsAt},
      {kXResolution, kRational, 1, xResAt},
      {kYResolution, kRational, 1, yResAt},
      {kPlanarConfiguration, kShort, 1, 1},
      {kResolutionUnit, kShort, 1, kInch},
  };
  const uint32_t ifdAt = static_cast<uint32_t>(m_size);
  const uint16_t count = std::size(entries);
  // 0 marks the last directory; a following page overwrites it.
  const uint32_t next = 0;
  if (!Write(&count, sizeof count) || !Write(entries, sizeof entries) || !Write(&next, sizeof next)) return false;
  // Link the new directory from the header or the previous directory.
  if (!WriteAt(m_nextLinkAt, &ifdAt, sizeof ifdAt)) return false;
  // The `next` field was the last thing appended, so it starts 4 bytes before the end.
  m_nextLinkAt = m_size - sizeof next;
  ++m_pages;
  return true;
}

bool TiffWriter::Close() {
  // Calling Close again gives the same answer as the first time.
  if (!m_file) return !m_failed;
  if (!m_failed && m_pages == 0) Fail("no page written");
  // Flushed explicitly, so that an error in writing the buffered bytes is noticed before the file
  // is let go.
  const bool flushed = std::fflush(m_file.get()) == 0;
  m_file.reset();
  if (!flushed) Fail("write error");
  return !m_failed;
}

}  // namespace vzimg
