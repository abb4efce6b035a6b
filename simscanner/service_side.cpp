/*
 * Keeps the service record in memory and, when a folder is given, in step with a file that other
 * programs may change. A command works between begin(), which refreshes state_, and end(), which
 * writes what the command altered. copy_ holds the record as last read or written and counts while
 * haveCopy_ is set; comparing it with state_ decides which chunks are written, and its generation
 * tells begin() whether the file has moved on. White data is not stored: whiteByte() computes each
 * byte from the scenario, the run and the offset.
 */
#include "simscanner/service_side.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vzsim {

// The record's file: read whole when another program changed it, written
// in the chunks that changed.
struct ServiceSide::File {
  explicit File(const std::string& folder) : path((std::filesystem::path(folder) / "service.bin").string()) {
    // Tried before "w+b", which creates a missing file but would empty an existing record.
    f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) f = std::fopen(path.c_str(), "w+b");
    if (f == nullptr) throw std::runtime_error("simscanner: cannot open " + path);
  }
  ~File() { std::fclose(f); }
  bool readAt(uint64_t at, void* to, size_t n) {
    std::fflush(f);
    return std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(to, 1, n, f) == n;
  }
  void writeAt(uint64_t at, const void* from, size_t n) {
    if (std::fseek(f, long(at), SEEK_SET) != 0 || std::fwrite(from, 1, n, f) != n)
      throw std::runtime_error("simscanner: cannot write " + path);
  }
  std::string path;
  FILE* f = nullptr;
};

ServiceSide::ServiceSide(const Scenario& scenario, const std::string& folder)
    : scenario_(scenario), state_(std::make_unique<ServiceState>()), copy_(std::make_unique<ServiceState>()) {
  if (!folder.empty()) file_ = std::make_unique<File>(folder);
}

// Defined here, where File is complete, because destroying file_ needs its definition.
ServiceSide::~ServiceSide() = default;

namespace {

void powerOn(ServiceState& s, const Scenario& sc) {
  const uint32_t generation = s.generation;
  std::memset(&s, 0, sizeof s);
  s.generation = generation;
  s.magic = ServiceState::kMagic;
  s.scenarioStamp = sc.fingerprint;
  s.bootLoader = sc.service.startsInLoader ? 1 : 0;
  // Counter data bytes 20-25: long documents supported, 20 MB/s, check string.
  s.counterBytes[0] = 1;
  s.counterBytes[1] = 0;
  std::memcpy(s.counterBytes + 2, "VZ52", 4);
  for (int i = 6; i < 100; ++i) s.counterBytes[i] = uint8_t(i * 3);
  // The flash leaves the factory holding a firmware image: not erased.
  for (uint32_t i = 0; i < kFlashBytes; ++i) s.flash[i] = uint8_t(i * 7 + (i >> 9));
}

}  // namespace

ServiceState& ServiceSide::begin() {
  if (file_) {
    uint32_t header[2] = {0, 0};
    // A missing, short or foreign file leaves no valid copy, so end() will write the whole record;
    // state_ itself stays as it was.
    if (!file_->readAt(0, header, sizeof header) || header[0] != ServiceState::kMagic) {
      haveCopy_ = false;
    } else if (!haveCopy_ || header[1] != copy_->generation) {
      // A failed read may leave copy_ half filled; haveCopy_ then keeps it out of state_ and out
      // of later comparisons.
      haveCopy_ = file_->readAt(0, copy_.get(), sizeof(ServiceState));
      if (haveCopy_) std::memcpy(state_.get(), copy_.get(), sizeof(ServiceState));
    }
    // Otherwise the record is what this object wrote last (end() keeps both alike).
  }
  // True on first use, when the magic is still zero, and whenever the stored record belongs to
  // another scenario.
  if (state_->magic != ServiceState::kMagic || state_->scenarioStamp != scenario_.fingerprint)
    powerOn(*state_, scenario_);
  return *state_;
}

void ServiceSide::end() {
  if (!file_) return;
  constexpr size_t kChunk = 4096;
  const auto* now = reinterpret_cast<const uint8_t*>(state_.get());
  const auto* before = reinterpret_cast<const uint8_t*>(copy_.get());
  if (haveCopy_ && std::memcmp(now, before, sizeof(ServiceState)) == 0) return;
  state_->generation = (haveCopy_ ? copy_->generation : 0) + 1;
  for (size_t at = 0; at < sizeof(ServiceState); at += kChunk) {
    const size_t n = std::min(kChunk, sizeof(ServiceState) - at);
    // Chunk 0 carries the generation, so it goes out with every write.
    if (!haveCopy_ || at == 0 || std::memcmp(now + at, before + at, n) != 0) file_->writeAt(at, now + at, n);
  }
  std::fflush(file_->f);
  std::memcpy(copy_.get(), state_.get(), sizeof(ServiceState));
  haveCopy_ = true;
}

const char* bootLoaderProduct(const Scenario& sc) { return sc.isModelCII() ? "KORVANII" : "KORVAN"; }

uint8_t whiteByte(const Scenario& sc, uint32_t run, uint32_t offset) {
  if (run == 0) return 0;
  // Where each shading type's 100 white lines lie, by model: offset and line length.
  struct Region {
    uint32_t offset, line;
  };
  static constexpr Region kCII[] = {{0, 12096},        {0x300000, 12096},  {0x600000, 12096},  {0x900000, 12096},
                                    {0xC00000, 36288}, {0x1500000, 12096}, {0x1800000, 12096}, {0x1B00000, 12096}};
  static constexpr Region kOlder[] = {{0, 6048},         {0x180000, 6048},  {0x300000, 6048},
                                      {0x480000, 12096}, {0x780000, 36288}, {0xD80000, 6048}};
  const Region* regions = sc.isModelCII() ? kCII : kOlder;
  const size_t count = sc.isModelCII() ? std::size(kCII) : std::size(kOlder);
  for (size_t r = 0; r < count; ++r) {
    const Region g = regions[r];
    if (offset < g.offset || offset >= g.offset + 100 * g.line) continue;
    const uint32_t in = offset - g.offset;
    const uint32_t line = in / g.line, plane = in % g.line / 6048, column = in % 6048 / 2;
    const ServiceSpec& s = sc.service;
    int level = int(s.whiteLevel) - 40 + int(column * 37 % 61) + int(plane * 5);
    level += int((line * 131 + column * 17 + plane * 7 + run) % 9) - 4;
    // 401 and 3024 share no factor, so up to 3024 specks fall on different columns.
    for (uint32_t d = 0; d < s.dustColumns; ++d)
      if (column == (300 + 401 * d) % 3024) level = 150;
    if (column >= 1000 && column < 1000 + s.darkColumns) level = 100;
    // Keeps the level within 10 bits, so the shift by 6 below fits 16 bits.
    level = std::max(0, std::min(level, 1023));
    const uint16_t v = uint16_t((level << 6) | ((line + column) & 0x3F));
    // High byte first. White level 960, run 1, no dust or dark columns: offset 0 has level 960 -
    // 40 + 1 - 4 = 917, so v is 0xE540 and offsets 0 and 1 give 0xE5 and 0x40.
    return (in & 1) ? uint8_t(v) : uint8_t(v >> 8);
  }
  return 0;
}

}  // namespace vzsim
