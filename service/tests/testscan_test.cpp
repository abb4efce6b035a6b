// The test scan against the virtual scanner: the file's name, and its pixels
// equal to the page the scanner renders; libtiff's tiffinfo reads it.
#include "service/testscan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "service/tests/simport.h"
#include "simscanner/page.h"

namespace vz::svc {
namespace {

using testing::MakeScanner;
using testing::SimPort;

// Each pair goes through both parsers: ParseTestScan must come back with a usable spec whatever
// the text, while ParseTestScanArguments must either agree on the file name or refuse.
TEST(TestScan, NamesFromTheParsedValues) {
  // `strict`: what the command line takes; the dialog's boxes take anything.
  struct Case {
    const char* mode;
    const char* res;
    const char* name;
    // Size of one side, scaled from 3024 by 4300 at 300 dpi with fractions dropped: at 240 dpi
    // 2419.2 becomes 2419, at 200 dpi 2866.67 becomes 2866.
    int pixels, rows;
    bool strict;
  };
  // Unknown input falls back to Gray and 300, each on its own: Color with -5 stays Color. "0300"
  // gives the right size but is refused by the strict parser, and the last case shows that path
  // characters do not reach the file name.
  for (const Case c : {Case{"Gray", "300", "Gray300Duplex.tif", 3024, 4300, true},
                       Case{"color", "200", "Color200Duplex.tif", 2016, 2866, true},
                       Case{"Gray", "240", "Gray240Duplex.tif", 2419, 3440, true},
                       Case{"Gray", "150", "Gray300Duplex.tif", 3024, 4300, false},
                       Case{"Bogus", "99999", "Gray300Duplex.tif", 3024, 4300, false},
                       Case{"Color", "-5", "Color300Duplex.tif", 3024, 4300, false},
                       Case{"Gray", "0300", "Gray300Duplex.tif", 3024, 4300, false},
                       Case{"..\\..\\x", "300\\..", "Gray300Duplex.tif", 3024, 4300, false}}) {
    const TestScanSpec s = ParseTestScan(c.mode, c.res);
    EXPECT_EQ(s.fileName, c.name);
    EXPECT_EQ(s.pixels, c.pixels);
    EXPECT_EQ(s.rows, c.rows);
    const auto strict = ParseTestScanArguments(c.mode, c.res);
    EXPECT_EQ(strict.has_value(), c.strict) << c.mode << " " << c.res;
    if (strict) {
      EXPECT_EQ(strict->fileName, c.name);
    }
  }
}

// A file that cannot be opened reads as empty, so a missing scan shows up as a wrong size.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TestScan, PixelsEqualTheRenderedPage) {
  struct Case {
    const char* mode;
    const char* res;
    uint32_t bytesPerPixel;
  };
  for (const Case c : {Case{"Gray", "300", 1}, Case{"Color", "200", 3}}) {
    auto sim = MakeScanner("model VZ-5280CII\nfirmware 3.12\nsheet front=text back=photo size=a5 seed=3\n");
    SimPort port(*sim);
    CScanner scanner(port);
    ASSERT_EQ(scanner.ConnectAndInitialize("VZ-5280CII"), 0);
    // The process id keeps parallel runs apart. The slash at the end is needed because the file
    // name is appended directly.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("svc_scan_" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(folder);
    const TestScanSpec spec = ParseTestScan(c.mode, c.res);
    ASSERT_EQ(RunTestScan(&scanner, spec, folder), 0) << scanner.lastSense();
    const auto file = ReadFile(folder + spec.fileName);
    // 3024 pixels give 756 * 8 = 6048 and 2016 give 504 * 8 = 4032.
    const uint32_t width = uint32_t((spec.pixels + 3) / 4 * 8);  // both sides, each padded to 4 pixels
    const uint32_t rowBytes = width * c.bytesPerPixel;
    // The pixels start at byte 256 and the rows follow each other without gaps, which the row
    // comparison below relies on.
    ASSERT_EQ(file.size(), 256 + size_t(rowBytes) * spec.rows);
    // The page as the scanner renders it for the windows the test scan set.
    const vzsim::ScannerState st = sim->snapshot();
    vzsim::PageRenderer page(sim->scenario(), st, st.currentSheet);
    const vzsim::PageLayout& layout = page.layout();
    ASSERT_TRUE(layout.duplex);
    ASSERT_EQ(layout.lineBytes, rowBytes);
    std::vector<uint8_t> line(layout.lineBytes), chunky(rowBytes);
    // The sheet may stream fewer lines than the file has rows; only rows that exist in both are
    // compared, and of these every 97th.
    const uint32_t rows = std::min<uint32_t>(uint32_t(spec.rows), layout.streamLines);
    for (uint32_t r = 0; r < rows; r += 97) {
      page.read(uint64_t(r) * layout.lineBytes, line);
      if (c.bytesPerPixel == 3) {
        // The scanner sends planes (front red, back red, front green, ...): the
        // file holds RGB pixels, front side then back side.
        const uint32_t plane = layout.planeBytes;
        // Plane number 2 * k + side picks the colour and side. Back green is plane 3: with
        // 2016-byte planes its first byte is line[6048] and goes to chunky[3 * 2016 + 1] =
        // chunky[6049].
        for (uint32_t side = 0; side < 2; ++side)
          for (uint32_t i = 0; i < plane; ++i)
            for (uint32_t k = 0; k < 3; ++k) chunky[3 * (side * plane + i) + k] = line[(2 * k + side) * plane + i];
      } else {
        chunky = line;
      }
      ASSERT_TRUE(std::equal(chunky.begin(), chunky.end(), file.begin() + 256 + size_t(r) * rowBytes))
          << c.mode << " row " << r;
    }
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
      FILE* p = popen(("tiffinfo " + folder + spec.fileName + " 2>&1").c_str(), "r");
      std::string out;
      char buf[256];
      while (p && fgets(buf, sizeof buf, p)) out += buf;
      if (p) pclose(p);
      EXPECT_NE(out.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(spec.rows)),
                std::string::npos)
          << out;
      // Matches both "Error" and "error"; stderr was joined to the output above for this.
      EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    }
    std::filesystem::remove_all(folder);
  }
}

// The scanner connects first, so the first -1 comes from the folder and not from a missing device.
// A null scanner must give the same code without being used.
TEST(TestScan, UnwritableFolderIsAFailure) {
  auto sim = MakeScanner("model VZ-5280CII\nfirmware 3.12\nsheet front=text size=a6\n");
  SimPort port(*sim);
  CScanner scanner(port);
  ASSERT_EQ(scanner.ConnectAndInitialize("VZ-5280CII"), 0);
  EXPECT_EQ(RunTestScan(&scanner, ParseTestScan("Gray", "100"), "/nonexistent-folder/"), -1);
  EXPECT_EQ(RunTestScan(nullptr, ParseTestScan("Gray", "100"), "/tmp/"), -1);
}

}  // namespace
}  // namespace vz::svc
