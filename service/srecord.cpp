/*
 * Checks a Motorola S-record text and lays its data out as a flash image, together with the
 * sectors to erase and the blocks to write. The model's sector plan comes first, as it fixes the
 * flash size and the address limit. Each line then passes its format and checksum tests before its
 * data are copied and the blocks and sectors they touch are flagged. The flags become address
 * lists only once the whole text has been accepted.
 */
#include "service/srecord.h"

#include <algorithm>
#include <cstring>

namespace vz::svc {

// Both plans must stay ascending, gap-free and start at 0: the parser takes the flash size from
// the last entry and searches the plan by halving. The last sectors end at 0x100000 and 0x80000.
const std::vector<FlashSector>& SectorPlan(bool modelCII) {
  static const std::vector<FlashSector> cii = [] {
    std::vector<FlashSector> v;
    for (uint32_t s = 0; s < 15; ++s) v.push_back({s * 0x10000, 0x10000});
    v.insert(v.end(), {{0xF0000, 0x8000}, {0xF8000, 0x2000}, {0xFA000, 0x2000}, {0xFC000, 0x4000}});
    return v;
  }();
  static const std::vector<FlashSector> older = [] {
    std::vector<FlashSector> v;
    for (uint32_t s = 0; s < 7; ++s) v.push_back({s * 0x10000, 0x10000});
    v.insert(v.end(), {{0x70000, 0x8000}, {0x78000, 0x2000}, {0x7A000, 0x2000}, {0x7C000, 0x4000}});
    return v;
  }();
  return modelCII ? cii : older;
}

namespace {

// Hex digit values; -1 for every other character.
struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 10; ++i) v['0' + i] = int8_t(i);
    for (int i = 0; i < 6; ++i) v['A' + i] = v['a' + i] = int8_t(10 + i);
  }
};
constexpr HexTable kHex;

// The byte at character position `at`, or -1 when the characters are not hexadecimal.
inline int ByteAt(std::string_view line, size_t at) {
  // The caller must make sure that two characters exist at this position. The cast keeps
  // characters above 0x7F from becoming negative indexes, and the OR is negative when either digit
  // is -1.
  const int hi = kHex.v[uint8_t(line[at])], lo = kHex.v[uint8_t(line[at + 1])];
  return (hi | lo) < 0 ? -1 : hi * 16 + lo;
}

// Drops the partly filled image, so a failed parse never hands out data that could be loaded.
ParseResult Fail(ParseResult r, int line, std::string problem) {
  r.ok = false;
  r.line = line;
  r.problem = std::move(problem);
  r.image = {};
  return r;
}

}  // namespace

ParseResult ParseMotorolaS(std::string_view text, bool modelCII) {
  ParseResult r;
  const auto& plan = SectorPlan(modelCII);
  FirmwareImage& img = r.image;
  img.flashSize = plan.back().start + plan.back().size;
  img.bytes.assign(img.flashSize, 0xFF);
  img.blockHasData.assign(img.flashSize / kFlashBlock, false);
  std::vector<bool> sectorTouched(plan.size(), false);
  // The sector holding an address (the plan is ascending and gap-free).
  auto sectorOf = [&](uint32_t address) {
    // Keeps plan[lo].start <= address while the range halves. In the 512 KB plan, 0x79000 ends at
    // index 8, the sector starting at 0x78000.
    size_t lo = 0, hi = plan.size();
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      (plan[mid].start <= address ? lo : hi) = mid;
    }
    return lo;
  };
  int lineNo = 0;
  bool ended = false;  // the last record was an end record (S7, S8 or S9)
  size_t pos = 0;
  // Large enough for any record, since a two-digit count is at most 255.
  uint8_t bytes[256];
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Blank lines count for line numbers but leave the end-record state alone, so they may follow
    // the last record.
    if (line.empty()) continue;
    // The length test must come first, because the count is read from characters 2 and 3.
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
      return Fail(std::move(r), lineNo, "not an S-record");
    const int count = ByteAt(line, 2);
    if (count < 0) return Fail(std::move(r), lineNo, "byte count not hexadecimal");
    // The line holds exactly the count's bytes: address, data and checksum.
    if (line.size() != 4 + 2 * size_t(count)) return Fail(std::move(r), lineNo, "line length differs from its count");
    uint32_t sum = uint32_t(count);
    for (int k = 0; k < count; ++k) {
      const int b = ByteAt(line, 4 + 2 * size_t(k));
      if (b < 0) return Fail(std::move(r), lineNo, "characters that are not hexadecimal");
      bytes[k] = uint8_t(b);
      sum += uint32_t(b);
    }
    // Count, address, data and checksum must add up to FF in the low byte: S9030000FC gives 03 +
    // 00 + 00 + FC = FF. A count of 0 always fails here.
    if ((sum & 0xFF) != 0xFF) return Fail(std::move(r), lineNo, "checksum error");
    const char type = line[1];
    // Set anew by each record, so a data record after an S9 clears it again.
    ended = type == '7' || type == '8' || type == '9';
    if (type != '2' && type != '3') continue;
    const int addressBytes = type == '3' ? 4 : 3;
    if (count < addressBytes + 1) return Fail(std::move(r), lineNo, "record too short for its address");
    uint32_t address = 0;
    for (int k = 0; k < addressBytes; ++k) address = (address << 8) | bytes[k];
    // The count also covers the address and the checksum: an S3 record with count 37 carries 32
    // data bytes.
    const uint32_t n = uint32_t(count - addressBytes - 1);
    // Without this, the last address computed below would fall before the first.
    if (n == 0) continue;
    // Added in 64 bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
    if (uint64_t(address) + n > img.flashSize) return Fail(std::move(r), lineNo, "data beyond the flash");
    std::memcpy(img.bytes.data() + address, bytes + addressBytes, n);
    const uint32_t last = address + n - 1;
    // A record may cross a block border: 32 bytes at 0x1F0 end at 0x20F and mark blocks 0 and 1.
    for (uint32_t b = address / kFlashBlock; b <= last / kFlashBlock; ++b) img.blockHasData[b] = true;
    // Every sector the record's bytes touch, not only the one of its first address.
    for (size_t s = sectorOf(address); s <= sectorOf(last); ++s) sectorTouched[s] = true;
    img.dataBytes += n;
  }
  // For faults found only at the end, the reported line is the last one read, or 0 for an empty
  // text.
  if (img.dataBytes == 0) return Fail(std::move(r), lineNo, "no data records");
  // A file cut short (at a line's end) lacks the end record: never load part of an image.
  if (!ended) return Fail(std::move(r), lineNo, "no end record (S7, S8 or S9) after the last record");
  // Walking the flags in plan order gives each sector once and in ascending order, however the
  // records were ordered.
  for (size_t s = 0; s < plan.size(); ++s)
    if (sectorTouched[s]) img.eraseList.push_back(plan[s].start);
  for (uint32_t b = 0; b < img.blockHasData.size(); ++b)
    if (img.blockHasData[b]) img.writeList.push_back(b * kFlashBlock);
  r.ok = true;
  return r;
}

}  // namespace vz::svc
