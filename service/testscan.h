// The test scan: one duplex page at a chosen mode and resolution, saved as a
// TIFF file whose name comes from the parsed mode and resolution.
#pragma once

#include <optional>
#include <string>

#include "service/scanner.h"

namespace vz::svc {

struct TestScanSpec {
  bool colour = false;
  int resolution = 300;
  int pixels = 0;  // per side
  int rows = 0;
  std::string fileName;  // "Gray300Duplex.tif"
};

// Mode "Color" (any case) is colour, anything else grey; resolution 100,
// 200 or 240, anything else 300.
TestScanSpec ParseTestScan(const std::string& modeText, const std::string& resolutionText);

// The mode and resolution as a command line names them: "Gray" or "Color"
// (any case) and exactly one of 100, 200, 240 and 300; none for anything else.
std::optional<TestScanSpec> ParseTestScanArguments(const std::string& modeText, const std::string& resolutionText);

// Scans and writes `folder` + the test scan's file name. 0, or -1 when there is
// no scanner, the scan fails or the file cannot be written.
int RunTestScan(CScanner* scanner, const TestScanSpec& spec, const std::string& folder);

}  // namespace vz::svc
