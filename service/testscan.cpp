/*
 * Turns a mode and a resolution given as text into the full description of a test scan, then runs
 * that scan and saves it. ParseTestScan accepts any text and falls back to grey and 300, while
 * ParseTestScanArguments refuses unknown text before handing over to it. RunTestScan passes the
 * description to the scanner as parameters, sets up the scan, reads both sides as one image and
 * writes the TIFF file.
 */
#include "service/testscan.h"

#include <cctype>

#include "service/tiffwriter.h"

namespace vz::svc {
namespace {

// Compares whole strings without regard to case; a mere prefix such as "Col" for "Color" fails the
// last test. The casts are needed because tolower is undefined for negative char values.
bool SameText(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

}  // namespace

TestScanSpec ParseTestScan(const std::string& modeText, const std::string& resolutionText) {
  TestScanSpec s;
  s.colour = SameText(modeText, "Color");
  const std::string& r = resolutionText;
  s.resolution = SameText(r, "100") ? 100 : SameText(r, "200") ? 200 : SameText(r, "240") ? 240 : 300;
  // The page is 3024 by 4300 pixels at 300 and scales in whole numbers, rounding down: 200 gives
  // 2016 by 2866.
  s.pixels = s.resolution * 3024 / 300;
  s.rows = s.resolution * 4300 / 300;
  s.fileName = std::string(s.colour ? "Color" : "Gray") + std::to_string(s.resolution) + "Duplex.tif";
  return s;
}

std::optional<TestScanSpec> ParseTestScanArguments(const std::string& modeText, const std::string& resolutionText) {
  if (!SameText(modeText, "Gray") && !SameText(modeText, "Color")) return std::nullopt;
  for (const char* known : {"100", "200", "240", "300"})
    if (resolutionText == known) return ParseTestScan(modeText, resolutionText);
  return std::nullopt;
}

int RunTestScan(CScanner* scanner, const TestScanSpec& spec, const std::string& folder) {
  if (scanner == nullptr) return -1;
  scanner->SetParam(param::kBatch, 0);
  scanner->SetParam(param::kXResolution, spec.resolution);
  scanner->SetParam(param::kWidth, spec.pixels);
  scanner->SetParam(param::kLength, spec.rows);
  scanner->SetParam(param::kSamplesPerPixel, spec.colour ? 3 : 1);
  scanner->SetParam(param::kBitsPerSample, 8);
  if (scanner->SetupTestScan() != 0) return -1;
  const auto image = scanner->ReadDuplexImage();
  if (!image) return -1;
  // One row holds both sides, each padded to a multiple of four pixels. At 240 a side has 2419
  // pixels: (2419 + 3) / 4 = 605, times 8 is 4840 bytes in grey, or twice 2420; colour takes three
  // times that.
  const uint32_t rowLength = uint32_t((spec.pixels + 3) / 4) * (spec.colour ? 24 : 8);
  return DumpTiffToTemp(folder, *image, uint32_t(spec.rows), uint32_t(spec.pixels), rowLength,
                        uint32_t(spec.resolution), spec.colour ? int(ImageKind::Rgb8) : int(ImageKind::Grey8),
                        spec.fileName);
}

}  // namespace vz::svc
