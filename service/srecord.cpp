#include "service/srecord.h"

#include <algorithm>

namespace vz::svc {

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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte at character position `at`, or -1 when the line ends there or the
// characters are not hexadecimal.
int ByteAt(std::string_view line, size_t at) {
  if (at + 2 > line.size()) return -1;
  const int hi = HexDigit(line[at]), lo = HexDigit(line[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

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
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
      return Fail(std::move(r), lineNo, "not an S-record");
    const int count = ByteAt(line, 2);
    if (count < 0) return Fail(std::move(r), lineNo, "byte count not hexadecimal");
    // The line holds exactly the count's bytes: address, data and checksum.
    if (line.size() != 4 + 2 * size_t(count)) return Fail(std::move(r), lineNo, "line length differs from its count");
    uint32_t sum = uint32_t(count);
    for (int k = 0; k < count; ++k) {
      const int b = ByteAt(line, 4 + 2 * size_t(k));
      if (b < 0) return Fail(std::move(r), lineNo, "characters that are not hexadecimal");
      sum += uint32_t(b);
    }
    if ((sum & 0xFF) != 0xFF) return Fail(std::move(r), lineNo, "checksum error");
    const char type = line[1];
    if (type != '2' && type != '3') continue;
    const int addressBytes = type == '3' ? 4 : 3;
    if (count < addressBytes + 1) return Fail(std::move(r), lineNo, "record too short for its address");
    uint32_t address = 0;
    for (int k = 0; k < addressBytes; ++k) address = (address << 8) | uint32_t(ByteAt(line, 4 + 2 * size_t(k)));
    const uint32_t n = uint32_t(count - addressBytes - 1);
    if (n == 0) continue;
    if (uint64_t(address) + n > img.flashSize) return Fail(std::move(r), lineNo, "data beyond the flash");
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t at = address + k;
      img.bytes[at] = uint8_t(ByteAt(line, 4 + 2 * size_t(addressBytes + k)));
      img.blockHasData[at / kFlashBlock] = true;
    }
    // Every sector the record's bytes touch, not only the one of its first address.
    for (size_t s = 0; s < plan.size(); ++s)
      if (address < plan[s].start + plan[s].size && address + n > plan[s].start) sectorTouched[s] = true;
    img.dataBytes += n;
  }
  if (img.dataBytes == 0) return Fail(std::move(r), lineNo, "no data records");
  for (size_t s = 0; s < plan.size(); ++s)
    if (sectorTouched[s]) img.eraseList.push_back(plan[s].start);
  for (uint32_t b = 0; b < img.blockHasData.size(); ++b)
    if (img.blockHasData[b]) img.writeList.push_back(b * kFlashBlock);
  r.ok = true;
  return r;
}

}  // namespace vz::svc
