/*
 * Converts two-level pages between Group 4 code, run lists and packed rasters. DecodeG4 and
 * EncodeG4 describe each line by its changing elements relative to the line above, share FindB1 to
 * locate the reference change, and make the finished line the reference for the next, beginning
 * with an all-white line. Run lists are the common form: runs alternate in colour and start with
 * white, so a line that begins black has a first run of 0. SerialiseRuns and ParseRunLines carry
 * these lists as bytes.
 */
#include "platform/imaging/g4codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/imaging/g4tables.h"

namespace vz::imaging {
namespace {

constexpr int kPeekBits = 13;  // longest run code

struct CodeEntry {
  std::int16_t run = -1;  // -1: no code starts with these bits
  std::uint8_t length = 0;
};
using RunTable = std::array<CodeEntry, 1u << kPeekBits>;

unsigned BitsValue(const char* bits) {
  unsigned v = 0;
  for (const char* p = bits; *p; ++p) v = (v << 1) | unsigned(*p - '0');
  return v;
}

template <std::size_t N>
void FillRunTable(RunTable& table, const g4::RunCode (&codes)[N]) {
  for (const auto& c : codes) {
    const unsigned len = unsigned(std::strlen(c.bits));
    // Every 13-bit value that begins with the code gets its entry, so one lookup decodes it. An
    // 8-bit code of value 53 starts at 53 << 5 = 1696 and fills 32 entries.
    const unsigned first = BitsValue(c.bits) << (kPeekBits - len);
    for (unsigned i = 0; i < (1u << (kPeekBits - len)); ++i)
      table[first + i] = CodeEntry{std::int16_t(c.run), std::uint8_t(len)};
  }
}

struct Tables {
  RunTable white, black;
  Tables() {
    FillRunTable(white, g4::kWhiteCodes);
    // The extended make-up codes are the same for both colours, so they go into both tables.
    FillRunTable(white, g4::kExtendedCodes);
    FillRunTable(black, g4::kBlackCodes);
    FillRunTable(black, g4::kExtendedCodes);
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t BitsLeft() const { return data_.size() * 8 - pos_; }
  // The next n bits (n <= 24); bits past the end read as 0.
  unsigned Peek(unsigned n) const {
    // Four bytes are loaded and up to 7 used bits shifted out, which leaves at least 25. n must
    // not be 0, as that would shift by the full 32 bits.
    unsigned v = 0;
    std::size_t byte = pos_ >> 3;
    const unsigned skip = unsigned(pos_ & 7);
    for (int i = 0; i < 4; ++i, ++byte) v = (v << 8) | (byte < data_.size() ? data_[byte] : 0u);
    return (v << skip) >> (32 - n);
  }
  void Skip(unsigned n) { pos_ += n; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

class BitWriter {
 public:
  void Put(const char* bits) {
    for (const char* p = bits; *p; ++p) PutBit(*p == '1');
  }
  void PutBit(bool b) {
    // A byte is added when its first bit arrives, so the unused bits of the last byte stay 0.
    if (nbits_ == 0) out_.push_back(0);
    if (b) out_.back() |= std::uint8_t(0x80u >> nbits_);
    nbits_ = (nbits_ + 1) & 7;
  }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  unsigned nbits_ = 0;
};

const char* FindCode(bool black, int run) {
  if (run >= 1792) {
    for (const auto& c : g4::kExtendedCodes)
      if (c.run == run) return c.bits;
  } else if (black) {
    for (const auto& c : g4::kBlackCodes)
      if (c.run == run) return c.bits;
  } else {
    for (const auto& c : g4::kWhiteCodes)
      if (c.run == run) return c.bits;
  }
  return nullptr;
}

void PutRun(BitWriter& w, bool black, int run) {
  // Make-up codes end at 2560. A run of 5200 is written as 2560, 2560, 64 and 16; the terminating
  // code follows even when it is 0, because ReadRun stops only there.
  while (run >= 2560 + 64) {
    w.Put(FindCode(black, 2560));
    run -= 2560;
  }
  if (run >= 64) {
    const int makeup = run / 64 * 64;
    w.Put(FindCode(black, makeup));
    run -= makeup;
  }
  w.Put(FindCode(black, run));
}

// Reads one run (make-up codes and a terminating code); -1 on a bad code,
// -2 when the data ends inside it.
int ReadRun(BitReader& r, bool black) {
  const RunTable& table = black ? GetTables().black : GetTables().white;
  int total = 0;
  for (;;) {
    if (r.BitsLeft() == 0) return -2;
    const CodeEntry e = table[r.Peek(kPeekBits)];
    if (e.run < 0) return -1;
    // Peek fills up with zeros past the end, so a code can match on bits that do not exist; its
    // length tells.
    if (e.length > r.BitsLeft()) return -2;
    r.Skip(e.length);
    total += e.run;
    // Make-up codes can repeat without limit in damaged data; this bound keeps the total from
    // overflowing.
    if (total > 0xFFFF * 4) return -1;
    if (e.run < 64) return total;
  }
}

// Changing elements of a line: positions where the colour changes, the
// first one white to black. Two copies of the width follow as sentinels.
std::vector<int> ChangesFromRuns(const RunLine& line, int width) {
  std::vector<int> changes;
  changes.reserve(line.size() + 2);
  int pos = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    pos += line[i];
    if (pos >= width) break;
    // The end of the last run is the line end, not a change. Runs 3, 2, 5 at width 10 give 3, 5
    // and the two sentinels 10, 10.
    if (i + 1 < line.size()) changes.push_back(pos);
  }
  // A last run of length 0 adds no change.
  while (!changes.empty() && changes.back() >= width) changes.pop_back();
  changes.push_back(width);
  changes.push_back(width);
  return changes;
}

RunLine RunsFromChanges(const std::vector<int>& changes, int width) {
  RunLine runs;
  int prev = 0;
  for (int c : changes) {
    if (c >= width) break;
    runs.push_back(std::uint16_t(c - prev));
    prev = c;
  }
  // The last run reaches to the width, so a line without changes becomes a single white run.
  runs.push_back(std::uint16_t(width - prev));
  return runs;
}

// b1: the first change on the reference line right of a0 whose colour is the
// opposite of the current colour (even index: changes to black).
std::size_t FindB1(const std::vector<int>& ref, std::size_t hint, int a0, int colour) {
  // The hint is the previous answer. A vertical code to the left can leave earlier changes still
  // ahead of a0, hence the walk back before the walk forward. The limits stop i at the first
  // sentinel, so an entry for b2 always follows. With 3, 5, 10, 10 and a0 = 3, black finds 5 and
  // white finds 10.
  std::size_t i = hint;
  while (i > 0 && ref[i - 1] > a0) --i;
  while (ref[i] <= a0 && i + 2 < ref.size()) ++i;
  if ((i & 1) != std::size_t(colour) && i + 2 < ref.size()) ++i;
  return i;
}

}  // namespace

G4Result DecodeG4(std::span<const std::uint8_t> data, int width, int maxLines) {
  G4Result result;
  result.image.width = width;
  // Runs are stored in 16 bits, so a wider line could not be represented.
  if (width <= 0 || width > 0xFFFF) {
    result.status = G4Status::BadLine;
    return result;
  }
  BitReader r(data);
  std::vector<int> ref{width, width};
  std::vector<int> cur;
  for (;;) {
    // A maxLines of 0 or less sets no limit. Lines completed before an error stay in the result,
    // while the line in progress is dropped.
    if (maxLines > 0 && int(result.image.lines.size()) >= maxLines) return result;
    // Only fill bits (fewer than a byte's worth of zeros) remain: the data ended.
    if (r.BitsLeft() < 8 && r.Peek(unsigned(r.BitsLeft() ? r.BitsLeft() : 1)) == 0) {
      result.status = G4Status::EndOfData;
      return result;
    }
    cur.clear();
    // a0 starts one before the first pixel so that a change at position 0 still counts as lying to
    // its right.
    int a0 = -1, colour = 0;
    std::size_t bi = 0;
    while (a0 < width) {
      if (r.BitsLeft() == 0) {
        result.status = G4Status::EndOfData;
        return result;
      }
      // No mode code is longer than 7 bits and none begins another, so each test shifts away the
      // bits beyond its own length.
      const unsigned peek = r.Peek(7);
      bi = FindB1(ref, bi, a0, colour);
      const int b1 = ref[bi];
      const int b2 = ref[std::min(bi + 1, ref.size() - 1)];
      if (peek >> 6 == 1) {  // V0
        r.Skip(1);
        if (b1 <= a0 || b1 > width) {
          result.status = G4Status::BadLine;
          return result;
        }
        a0 = b1;
        cur.push_back(a0);
        colour ^= 1;
      } else if (peek >> 4 == 0b011 || peek >> 4 == 0b010) {  // VR1, VL1
        r.Skip(3);
        const int a1 = b1 + ((peek >> 4 == 0b011) ? 1 : -1);
        // A change must lie right of a0, or the line would run backwards: with a0 = 4 and b1 = 5,
        // VL1 gives 4 and is refused.
        if (a1 <= a0 || a1 > width) {
          result.status = G4Status::BadLine;
          return result;
        }
        a0 = a1;
        cur.push_back(a0);
        colour ^= 1;
      } else if (peek >> 4 == 0b001) {  // horizontal
        r.Skip(3);
        const int run1 = ReadRun(r, colour != 0);
        // A failed first run passes its error on, so the second is not read from a wrong position.
        const int run2 = run1 < 0 ? run1 : ReadRun(r, colour == 0);
        if (run1 == -2 || run2 == -2) {
          result.status = G4Status::EndOfData;
          return result;
        }
        if (run1 < 0 || run2 < 0) {
          result.status = G4Status::BadCode;
          return result;
        }
        // The start value -1 counts as column 0 here: runs 3 and 2 at the line start give changes
        // at 3 and 5. Two runs bring the colour back to where it was, so it is not toggled.
        const int a1 = std::max(a0, 0) + run1;
        const int a2 = a1 + run2;
        if (a2 > width) {
          result.status = G4Status::BadLine;
          return result;
        }
        cur.push_back(a1);
        cur.push_back(a2);
        a0 = a2;
      } else if (peek >> 3 == 0b0001) {  // pass
        r.Skip(4);
        if (b2 > width) {
          result.status = G4Status::BadLine;
          return result;
        }
        // The current run continues below b2, so no change is recorded and the colour stays.
        a0 = b2;
      } else if (peek >> 1 == 0b000011 || peek >> 1 == 0b000010) {  // VR2, VL2
        r.Skip(6);
        const int a1 = b1 + ((peek >> 1 == 0b000011) ? 2 : -2);
        if (a1 <= a0 || a1 > width) {
          result.status = G4Status::BadLine;
          return result;
        }
        a0 = a1;
        cur.push_back(a0);
        colour ^= 1;
      } else if (peek == 0b0000011 || peek == 0b0000010) {  // VR3, VL3
        r.Skip(7);
        const int a1 = b1 + (peek == 0b0000011 ? 3 : -3);
        if (a1 <= a0 || a1 > width) {
          result.status = G4Status::BadLine;
          return result;
        }
        a0 = a1;
        cur.push_back(a0);
        colour ^= 1;
      } else {
        // 0000000...: the end-of-block mark (two EOL codes) at the
        // start of a line ends the page; anything else is not G4.
        if (a0 < 0 && cur.empty() && r.Peek(12) == 1) {
          // An EOL is eleven zeros and a one, hence the value 1 in 12 bits. A lone EOL also ends
          // the page.
          r.Skip(12);
          if (r.Peek(12) == 1) r.Skip(12);
          return result;
        }
        result.status = G4Status::BadCode;
        return result;
      }
    }
    // Drop changes at the line end; they carry no colour change.
    while (!cur.empty() && cur.back() >= width) cur.pop_back();
    result.image.lines.push_back(RunsFromChanges(cur, width));
    // The sentinels let FindB1 use this line as its reference without running off the end.
    cur.push_back(width);
    cur.push_back(width);
    std::swap(ref, cur);
    bi = 0;
  }
}

std::vector<std::uint8_t> EncodeG4(const RunImage& image) {
  BitWriter w;
  const int width = image.width;
  std::vector<int> ref{width, width};
  for (const RunLine& line : image.lines) {
    const std::vector<int> cur = ChangesFromRuns(line, width);
    int a0 = -1, colour = 0;
    std::size_t ci = 0, bi = 0;
    while (a0 < width) {
      const int a1 = cur[std::min(ci, cur.size() - 1)];
      bi = FindB1(ref, bi, a0, colour);
      const int b1 = ref[bi];
      const int b2 = ref[std::min(bi + 1, ref.size() - 1)];
      // Pass mode comes first: both reference changes lie left of a1, so neither can serve to code
      // it. ci stays, since a1 is still to be written.
      if (b2 < a1) {
        w.Put(g4::kPass);
        a0 = b2;
      } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
        // The table runs from -3 to 3: a1 = 7 with b1 = 9 gives index 1.
        w.Put(g4::kVertical[a1 - b1 + 3]);
        a0 = a1;
        ++ci;
        colour ^= 1;
      } else {
        // When a1 is already the line end, a2 equals it and the second run is written as 0.
        const int a2 = cur[std::min(ci + 1, cur.size() - 1)];
        w.Put(g4::kHorizontal);
        PutRun(w, colour != 0, a1 - std::max(a0, 0));
        PutRun(w, colour == 0, a2 - a1);
        a0 = a2;
        ci += 2;
      }
    }
    ref = cur;
    bi = 0;
  }
  // Two EOL codes form the end-of-block mark at which DecodeG4 stops.
  w.Put(g4::kEol);
  w.Put(g4::kEol);
  return w.Take();
}

RunImage RunsFromRaster(std::span<const std::uint8_t> raster, int width, int height, std::size_t stride) {
  RunImage image;
  image.width = width;
  image.lines.reserve(std::size_t(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = raster.data() + std::size_t(y) * stride;
    RunLine runs;
    int colour = 0, start = 0;
    for (int x = 0; x < width; ++x) {
      const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
      // A set bit is black, highest bit first. The byte 0xE0 at width 8 gives runs 0, 3, 5.
      if (bit != colour) {
        runs.push_back(std::uint16_t(x - start));
        start = x;
        colour = bit;
      }
    }
    runs.push_back(std::uint16_t(width - start));
    image.lines.push_back(std::move(runs));
  }
  return image;
}

std::vector<std::uint8_t> RasterFromRuns(const RunImage& image) {
  const std::size_t stride = (std::size_t(image.width) + 7) / 8;
  std::vector<std::uint8_t> raster(stride * image.lines.size(), 0);
  for (std::size_t y = 0; y < image.lines.size(); ++y) {
    std::uint8_t* row = raster.data() + y * stride;
    int x = 0, colour = 0;
    for (std::uint16_t run : image.lines[y]) {
      // Runs that add up to more than the width are cut off at it, which keeps the writes inside
      // the row.
      const int end = std::min(x + int(run), image.width);
      if (colour)
        for (int i = x; i < end; ++i) row[i >> 3] |= std::uint8_t(0x80u >> (i & 7));
      x = end;
      colour ^= 1;
    }
  }
  return raster;
}

std::vector<std::uint8_t> SerialiseRuns(const RunImage& image) {
  std::vector<std::uint8_t> out;
  auto put16 = [&out](unsigned v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
  };
  for (const RunLine& line : image.lines) {
    // Each line is its run count and then its runs, low byte first. The width is not stored, so
    // ParseRunLines has to be given it.
    put16(unsigned(line.size()));
    for (std::uint16_t r : line) put16(r);
  }
  return out;
}

std::size_t ParseRunLines(std::span<const std::uint8_t> bytes, int width, std::vector<RunLine>& out, bool& bad) {
  bad = false;
  std::size_t pos = 0;
  auto get16 = [&bytes](std::size_t at) { return unsigned(bytes[at]) | (unsigned(bytes[at + 1]) << 8); };
  while (pos + 2 <= bytes.size()) {
    const std::size_t n = get16(pos);
    // A line has at least one run and at most one per pixel plus the leading white run of 0.
    if (n == 0 || n > std::size_t(width) + 1) {
      bad = true;
      return pos;
    }
    if (pos + 2 + 2 * n > bytes.size()) break;  // the rest of the line comes later
    RunLine line(n);
    long total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      line[i] = std::uint16_t(get16(pos + 2 + 2 * i));
      total += line[i];
    }
    // The runs must fill the line exactly. On a bad line the earlier ones stay in out, and the
    // returned position is where the bad line starts.
    if (total != width) {
      bad = true;
      return pos;
    }
    out.push_back(std::move(line));
    pos += 2 + 2 * n;
  }
  // The caller keeps the bytes from this position on and passes them again with more data behind
  // them.
  return pos;
}

}  // namespace vz::imaging
