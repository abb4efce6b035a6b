// The numbered device tags as the capture client lists them after a start,
// against a listing written by hand.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kIni = "SETSCAN.INI";
constexpr const char* kSection = "VZ5280II";

// The driver's section of SETSCAN.INI for one listing, emptied afterwards.
class Settings {
 public:
  explicit Settings(const char* model) {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", model, kIni);
    WritePrivateProfileStringA(kSection, "Connection", "None", kIni);
  }
  ~Settings() { WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni); }
};

// Runs the capture client with a bounded wait; its output without carriage
// returns.
std::string RunClient(const std::string& arguments) {
  std::string output;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return output;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::string command = "pixcap.exe " + arguments;
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return output;
  }
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  std::string clean;
  for (char c : output)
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
  Settings settings(model);
  const std::string output = RunClient("VZ5280II.dll open start" + DescribeSteps(golden) + " end close");
  EXPECT_EQ(Describes(output), golden) << output;
}

TEST(DeviceTagListing, Model150) { CheckListing("Zerin VZ-5280CII", "devtags_150.txt"); }

}  // namespace
