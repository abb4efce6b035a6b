// The numbered device tags as the capture client lists them after a start,
// against a listing written by hand.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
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

// The older model offers the same image types, resolutions, feeder
// alignment and scan types (duplex among them); it has no folio.
TEST(DeviceTagListing, Model151) { CheckListing("Zerin VZ-5280C", "devtags_151.txt"); }

// The host's switches (its section "Trick-<exe>", read when the DLL loads)
// that change what the scanner's own tags answer the application.
TEST(DeviceTagHostSwitches, ScanAheadAndTextEnhance) {
  struct Row {
    const char* key;         // switch set in the host's section; null: none
    int32_t scanAheadReads;  // after the application sets ScanAhead 1
    bool textEnhanceByNumber;
  };
  const Row rows[] = {{nullptr, 1, true}, {"ScanAheadDisabled", 0, true}, {"TagTextEnhancedDisabled", 1, false}};
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  const std::string host = std::string("Trick-") + std::filesystem::path(exe).filename().string();
  _putenv("VZ_UNATTENDED=1");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key ? r.key : "no switch");
    const DriverSection settings("Zerin VZ-5280CII", "None");
    WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, DriverSection::kIni);
    if (r.key) WritePrivateProfileStringA(host.c_str(), r.key, "1", DriverSection::kIni);
    HMODULE module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    const uintptr_t h = link.hDriver;
    ASSERT_EQ(entry(h, PIX_DRV_SDRIVER, 0, nullptr), 0);

    int32_t scanAhead = -1, textEnhance = -1;
    EXPECT_EQ(entry(h, PIX_TAG_SET_LONG, TAG_SCANAHEAD, reinterpret_cast<void*>(1)), 0);
    EXPECT_EQ(entry(h, PIX_TAG_GET_LONG, TAG_SCANAHEAD, &scanAhead), 0);
    EXPECT_EQ(scanAhead, r.scanAheadReads);
    const int32_t found = entry(h, PIX_TAG_GET_LONG, TAG_TEXT_ENHANCE, &textEnhance);
    EXPECT_EQ(found == 0, r.textEnhanceByNumber) << found;

    EXPECT_EQ(entry(h, PIX_DRV_EDRIVER, 0, nullptr), 0);
    FreeLibrary(module);
    WritePrivateProfileStringA(host.c_str(), nullptr, nullptr, DriverSection::kIni);
  }
}

}  // namespace
