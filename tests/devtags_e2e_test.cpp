// The numbered device tags as the capture client lists them after a start,
// against a listing written by hand.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/captureclient.h"
#include "tests/driverdll.h"

namespace {

// The capture client's output for a listing, without carriage returns.
std::string ListingOf(const std::string& arguments) {
  std::string clean;
  for (char c : RunClient(arguments, 60000).output)
    if (c != '\r') clean.push_back(c);
  return clean;
}

// The "> describe" blocks of a client's output, in order.
std::string Describes(const std::string& output) {
  std::istringstream in(output);
  std::string line, result;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0) inBlock = line.rfind("> describe ", 0) == 0;
    if (inBlock) result += line + "\n";
  }
  return result;
}

std::string ReadFileText(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string clean;
  for (char c : s.str())
    if (c != '\r') clean.push_back(c);
  return clean;
}

// The tags of the listing, in the order of the hand-written files.
std::string DescribeSteps(const std::string& golden) {
  std::istringstream in(golden);
  std::string line, steps;
  while (std::getline(in, line))
    if (line.rfind("> describe ", 0) == 0) steps += " describe " + line.substr(11);
  return steps;
}

void CheckListing(const char* model, const char* goldenFile) {
  const std::string golden = ReadFileText(goldenFile);
  ASSERT_FALSE(golden.empty()) << goldenFile;
  const DriverSection settings(model, "None");
  const std::string output = ListingOf("VZ5280II.dll open start" + DescribeSteps(golden) + " end close");
  EXPECT_EQ(Describes(output), golden) << output;
}

TEST(DeviceTagListing, Model150) { CheckListing("Zerin VZ-5280CII", "devtags_150.txt"); }

// The older model has no features of its own: no folio, the feeder's
// alignment and scan types of a model without a feeder word, the resolution
// range every model falls back to, and colour still offered.
TEST(DeviceTagListing, Model151) { CheckListing("Zerin VZ-5280C", "devtags_151.txt"); }

}  // namespace
