// Shared helpers for the virtual scanner's tests: a scanner built from
// scenario text, command builders and small PNM sources.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "simscanner/bytes.h"
#include "simscanner/scanner.h"

namespace vzsim::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder of this test run: several checkouts may run the tests at once.
inline std::filesystem::path tempDir(const std::string& name) {
  // Made once per process, so all folders of a run share the suffix and differ only by name.
  static const std::string run = std::to_string(std::random_device{}()) + "-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  auto d = std::filesystem::temp_directory_path() / ("vzsim-test-" + name + "-" + run);
  // Asking twice for the same name in one run gives the same path and empties it, so two folders
  // in use together need different names.
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

// A grey PNM whose pixel (x, y) is f(x, y).
inline std::string writePgm(const std::filesystem::path& path, int w, int h,
                            const std::function<uint8_t(int, int)>& f) {
  // Binary mode matters on Windows, where text mode would write a pixel of value 10 as two bytes
  // and shift the rest.
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.put(char(f(x, y)));
  return path.string();
}

// The colour counterpart: f returns the red, green and blue bytes of a pixel, written in that
// order, row by row from the top.
inline std::string writePpm(const std::filesystem::path& path, int w, int h,
                            const std::function<std::array<uint8_t, 3>(int, int)>& f) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto p = f(x, y);
      out.write(reinterpret_cast<const char*>(p.data()), 3);
    }
  return path.string();
}

// Sets (or, with an empty value, clears) an environment variable of this process.
inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

// The accessors decode fixed-format sense data and mean something only after a command that
// returned sense. ascq() joins two bytes, the code in the high one and its qualifier in the low
// one: 0x3A and 0x02 give 0x3A02.
struct Reply {
  ScsiResult r;
  Bytes data;
  uint8_t key() const { return r.sense[2] & 0x0F; }
  uint16_t ascq() const { return uint16_t(r.sense[12] << 8 | r.sense[13]); }
  bool ili() const { return r.sense[2] & 0x20; }
  uint32_t residue() const { return be32(r.sense, 3); }
};

class Sim {
 public:
  // The text is parsed under the name "test", and a mistake in it throws from here. Tests in which
  // two scanners share state pass file stores on one folder.
  explicit Sim(const std::string& scenarioText, std::unique_ptr<StateStore> store = makeMemoryStore())
      : scanner(parseScenario(scenarioText, "test"), std::move(store)) {}

  Reply in(Bytes cdb, size_t length) {
    Reply rep;
    // The filler makes bytes that were never written stand out; the buffer is then cut to the
    // transferred count, so data.size() tells how much arrived.
    rep.data.assign(length, 0xEE);
    rep.r = scanner.execute(cdb, Direction::In, rep.data);
    rep.data.resize(rep.r.transferred);
    return rep;
  }
  Reply out(Bytes cdb, Bytes data) {
    Reply rep;
    rep.r = scanner.execute(cdb, Direction::Out, data);
    return rep;
  }
  Reply none(Bytes cdb) {
    Reply rep;
    rep.r = scanner.execute(cdb, Direction::None, {});
    return rep;
  }
  // The length travels as 24 bits, high byte first: 7777 goes out as 00 1E 61. It must stay below
  // 0x1000000, or the command would ask for less than the buffer holds.
  Reply read(uint8_t type, uint32_t length, uint16_t id = 0) {
    Bytes cdb{
        0x28, 0, type, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
        0};
    return in(cdb, length);
  }
  Reply setWindow(Bytes block) { return out({0x24, 0, 0, 0, 0, 0, 0, 0, uint8_t(block.size()), 0}, block); }
  // The list is 20 bytes: a 4-byte header, the page code and length, then the 14 bytes that length
  // announces.
  Reply definePage32(uint8_t scanSide, uint8_t bits10 = 0) {
    Bytes p(20, 0);
    p[4] = 0x32;
    p[5] = 14;
    p[6] = scanSide;
    p[10] = bits10;
    return out({0xD6, 0x10, 0, 0, 20, 0}, p);
  }
  Reply load() { return none({0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}); }
  Reply unload() { return none({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  // The data lists the window ids to scan and byte 4 of the command gives their number, so duplex
  // sends windows 0 and 1.
  Reply scan(bool duplex) { return duplex ? out({0x1B, 0, 0, 0, 2, 0}, {0, 1}) : out({0x1B, 0, 0, 0, 1, 0}, {0}); }
  // Reads the current page in pieces of `piece` bytes until it ends; the last
  // reply is kept in `last`.
  Bytes readPage(uint32_t piece, Reply* last = nullptr) {
    Bytes page;
    for (int guard = 0; guard < 100000; ++guard) {
      Reply r = read(0, piece);
      // Data is appended before the status is checked, because the read that ends the page can
      // still deliver its last bytes. Any status other than good ends the loop; pass `last` to
      // learn which.
      page.insert(page.end(), r.data.begin(), r.data.end());
      if (r.r.status != status::kGood) {
        if (last) *last = r;
        break;
      }
    }
    return page;
  }

  Scanner scanner;
};

// SET WINDOW data for one window, positions in 1/1200 inch.
inline Bytes window(uint8_t id, uint16_t xres, uint16_t yres, uint32_t x0, uint32_t y0, uint32_t w, uint32_t l,
                    uint8_t composition, uint8_t bits, uint8_t brightness = 128, uint8_t contrast = 4,
                    bool grc = false) {
  // The block is an 8-byte header and one 44-byte descriptor, so offsets here are 8 higher than
  // inside the descriptor.
  Bytes b(52, 0);
  putBe16(b, 6, 44);
  b[8] = id;
  putBe16(b, 10, xres);
  putBe16(b, 12, yres);
  putBe32(b, 14, x0);
  putBe32(b, 18, y0);
  putBe32(b, 22, w);
  putBe32(b, 26, l);
  b[30] = brightness;
  // Byte 31 is the threshold in the SCSI-2 layout, so one argument sets both brightness and
  // threshold.
  b[31] = brightness;
  b[32] = contrast;
  b[33] = composition;
  b[34] = bits;
  b[50] = grc ? 0x08 : 0;
  return b;
}

}  // namespace vzsim::test
