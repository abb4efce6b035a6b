// The driver DLL against an application that sends what it should not:
// handles that are no instance, lengths, texts and files out of bounds, and
// settings that do not fit. Driven through PixMain on the simulated
// connection.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "isis/tests/isistest.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/driverdll.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "VZ5280II";
constexpr const char* kIni = "SETSCAN.INI";
const int g_unattended = _putenv("VZ_UNATTENDED=1");
const ScenarioFolder g_scenario("vzhostile-",
                                "model VZ-5280CII\nconnection usb\nrefill yes\n"
                                "sheet front=text back=text size=a5 count=20\n");

// A file of this test in the temporary folder, removed afterwards.
struct TempFile {
  explicit TempFile(const char* name) : path((fs::temp_directory_path() / name).string()) { fs::remove_all(path); }
  ~TempFile() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

class HostileApplication : public DriverDllTest {
 protected:
  const DriverSection section{"Zerin VZ-5280CII", "None"};
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) { return entry(handle, message, lParam1, lParam2); }
  // One side of the scanner's next sheet: the page start's answer, then the
  // bytes up to the end of the window.
  size_t ScanSide(int32_t& start) {
    int32_t loaded = -1;
    start = Send(PIX_DRV_STACK, 1, &loaded);
    if (start == 0) start = Send(PIX_DRV_SPAGE, 0, nullptr);
    if (start != 0) return 0;
    std::string piece(0x8000, '\0');
    size_t total = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      const int32_t n = Send(PIX_DRV_DATA, piece.size(), piece.data());
      if (n <= 0) {
        EXPECT_EQ(AnswerCode(n), PIX_ERR_ENDZONE) << std::hex << n;
        break;
      }
      total += size_t(n);
    }
    EXPECT_EQ(Send(PIX_DRV_ESTACK, 0, nullptr), 0);
    return total;
  }
  std::string GetAscii(uint16_t tag) {
    char text[256] = {};
    EXPECT_EQ(Send(PIX_TAG_GET_ASCII, Tag(tag, sizeof text), text), 0) << std::hex << tag;
    return text;
  }
};

TEST_F(HostileApplication, HandlesThatAreNoOpenInstanceAnswerAnErrorAndTouchNothing) {
  StartInstance();
  ASSERT_EQ(Send(PIX_DRV_SET_ERROR, 3, nullptr), 0);
  SDKDriverLink other{entry, 0, 0, 0};
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &other), 0);
  const uintptr_t ended = other.hDriver;
  ASSERT_EQ(entry(ended, PIX_DRV_EDRIVER, 0, nullptr), 0);
  char foreign[1024] = {};
  for (uintptr_t h : {uintptr_t{0}, ended, reinterpret_cast<uintptr_t>(foreign)}) {
    int32_t value = 0;
    EXPECT_EQ(entry(h, PIX_TAG_GET_LONG, Tag(TAG_XRESOLUTION), &value), PIX_ERR_PARAM) << h;
    EXPECT_EQ(entry(h, PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), nullptr), PIX_ERR_PARAM) << h;
    EXPECT_EQ(entry(h, PIX_DRV_EDRIVER, 0, nullptr), PIX_ERR_PARAM) << h;
  }
  // The live instance still answers with its own error word.
  int32_t value = 0;
  EXPECT_EQ(static_cast<uint32_t>(Send(PIX_TAG_GET_LONG, 0x7FFE, &value)), 0xEE6A0003u);
}

TEST_F(HostileApplication, LengthsBeyondTheTagsChoiceAreRefused) {
  StartInstance();
  struct Case {
    uint16_t tag;
    int32_t length;
    int16_t code;
  };
  for (const Case& c :
       {Case{TAG_GAMMA_TABLE1, 0x7FFFFFFF, PIX_ERR_PARAM}, Case{TAG_GAMMA_TABLE1, 65537, PIX_ERR_PARAM},
        Case{TAG_XRESOLUTION, 0x7FFFFFFF, PIX_ERR_PARAM}, Case{TAG_SCANTYPE, 0x10000000, PIX_ERR_PARAM},
        Case{TAG_GAMMA_TABLE1, 65536, 0}, Case{TAG_GAMMA_TABLE1, 256, 0}, Case{TAG_GAMMA_TABLE1, 16, 0}}) {
    const int32_t result = Send(PIX_TAG_SET_LENGTH, Tag(c.tag), reinterpret_cast<void*>(intptr_t{c.length}));
    EXPECT_EQ(result < 0 ? AnswerCode(result) : 0, c.code) << std::hex << c.tag << " " << c.length;
  }
  int32_t length = 0;
  ASSERT_EQ(Send(PIX_TAG_GET_LENGTH, Tag(TAG_GAMMA_TABLE1), &length), 0);
  EXPECT_EQ(length, 16);
}

TEST_F(HostileApplication, TheScannerNameCannotOpenASectionOfItsOwn) {
  StartInstance();
  TempFile file("vz_hostile_section.ini");
  ASSERT_EQ(Send(PIX_TAG_SET_ASCII, Tag(TAG_SCANNERID),
                 const_cast<char*>("X]\r\n[Scanner]\r\nSDKDebugFile=C:\\evil.log\r\n[Y")),
            0);
  ASSERT_EQ(Send(PIX_TAG_SAVE_FILE, 0, file.path.data()), 0);
  char names[1024] = {};
  const DWORD n = GetPrivateProfileSectionNamesA(names, sizeof names, file.path.c_str());
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::strlen(names) + 1, n) << "more than one section";
  EXPECT_EQ(std::string(names).find_first_of("[]\r\n"), std::string::npos) << names;
  char value[64] = {};
  GetPrivateProfileStringA("Scanner", "SDKDebugFile", "", value, sizeof value, file.path.c_str());
  EXPECT_STREQ(value, "");
}

// A section name or a text value that would end its line and open a section
// of its own is refused, and the file is left as it was.
TEST_F(HostileApplication, NoSectionNameOrTextValueOpensALineOfItsOwn) {
  StartInstance();
  TempFile file("vz_hostile_inject.ini");
  ASSERT_EQ(Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), file.path.data()), 0);
  auto bytes = [&] {
    std::ifstream in(file.path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  ASSERT_FALSE(before.empty());
  struct Case {
    const char* section;
    const char* filterParameters;  // null: left empty
  };
  const char* const injected = "\r\n[Scanner]\r\nSDKDebugFile=C:\\evil.log\r\n";
  const std::string injectedSection = std::string("Profile]") + injected + "[Y";
  const std::string injectedValue = std::string("x") + injected + "SDKDebug=-1";
  const Case cases[] = {
      {injectedSection.c_str(), nullptr},
      {"Pro\nfile", nullptr},
      {"Pro\rfile", nullptr},
      {"[Profile", nullptr},
      {"Profile]", nullptr},
      {"Profile", injectedValue.c_str()},
      {"Profile", "a\rb"},
      {"Profile", "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        testing::PrintToString(std::string(c.section) + " / " + (c.filterParameters ? c.filterParameters : "")));
    if (c.filterParameters) {
      ASSERT_EQ(Send(PIX_TAG_SET_ASCII, Tag(TAG_CUSTOMFILTER_PARAMETERS), const_cast<char*>(c.filterParameters)), 0);
    }
    EXPECT_EQ(AnswerCode(Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>(c.section), file.path.data())),
              PIX_ERR_PARAM);
    EXPECT_TRUE(bytes() == before) << "the file changed";
    ASSERT_EQ(Send(PIX_TAG_SET_ASCII, Tag(TAG_CUSTOMFILTER_PARAMETERS), const_cast<char*>("")), 0);
  }
  char value[64] = {};
  GetPrivateProfileStringA("Scanner", "SDKDebugFile", "", value, sizeof value, file.path.c_str());
  EXPECT_STREQ(value, "");
  // A value with no line break still saves, with its brackets as written.
  ASSERT_EQ(Send(PIX_TAG_SET_ASCII, Tag(TAG_CUSTOMFILTER_PARAMETERS), const_cast<char*>("[a]=b")), 0);
  EXPECT_EQ(Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), file.path.data()), 0);
  GetPrivateProfileStringA("Profile", "FilterParameters", "", value, sizeof value, file.path.c_str());
  EXPECT_STREQ(value, "[a]=b");
}

TEST_F(HostileApplication, AChoiceTextIsCutToTheBufferTheDriverPromises) {
  StartInstance();
  const std::string name(1000, 'n');
  ASSERT_EQ(Send(PIX_TAG_SET_ASCII, Tag(TAG_SCANNERID), const_cast<char*>(name.c_str())), 0);
  std::string buffer(1024, '\x5A');
  ASSERT_EQ(Send(PIX_CHOICE_GET_ASCII, Tag(TAG_SCANNERID), buffer.data()), 0);
  EXPECT_EQ(std::strlen(buffer.c_str()), 255u);
  EXPECT_EQ(buffer.find_first_not_of('\x5A', 256), std::string::npos) << "written past 256 bytes";
}

TEST_F(HostileApplication, RestoringFromAFileThatIsNoSettingsFileIsAnError) {
  StartInstance();
  TempFile missing("vz_hostile_missing.ini"), folder("vz_hostile_folder.ini"), binary("vz_hostile_binary.ini"),
      good("vz_hostile_good.ini");
  fs::create_directories(folder.path);
  std::ofstream(binary.path, std::ios::binary) << std::string(
      "\x7F"
      "ELF\x01\x02\0\0garbage",
      16);
  ASSERT_EQ(Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), good.path.data()), 0);
  for (const TempFile* f : {&missing, &folder, &binary}) {
    const int32_t result =
        Send(PIX_TAG_RESTORE_FILE, reinterpret_cast<uintptr_t>("Profile"), const_cast<char*>(f->path.c_str()));
    EXPECT_EQ(AnswerCode(result), PIX_ERR_FILEOPEN) << f->path << " answered " << std::hex << result;
  }
  EXPECT_EQ(Send(PIX_TAG_RESTORE_FILE, reinterpret_cast<uintptr_t>("Profile"), good.path.data()), 0);
}

TEST_F(HostileApplication, ADefaultPageSizeFromTheSettingsFileIsFittedToItsChoices) {
  for (const std::string& stored :
       {std::string("garbage"), std::string(70 * 1024, 'x'), std::string("a4 - 210 x 297 MM")}) {
    WritePrivateProfileStringA(kSection, "DefaultPageSize", stored.c_str(), kIni);
    StartInstance();
    const std::string value = GetAscii(TAG_CONFIG_2);
    uint16_t count = 0;
    ASSERT_EQ(Send(PIX_CHOICE_GET_COUNT, Tag(TAG_CONFIG_2), &count), 0);
    bool listed = false;
    for (uint16_t i = 0; i < count; ++i) {
      char text[256] = {};
      ASSERT_EQ(Send(PIX_CHOICE_GET_ASCII, Tag(TAG_CONFIG_2, i), text), 0);
      listed = listed || value == text;
    }
    EXPECT_TRUE(listed) << stored.substr(0, 20) << " gave " << value.substr(0, 20);
    if (stored.size() < 32 && stored[0] == 'a') {
      EXPECT_EQ(value, "A4 - 210 x 297 mm");
    }
    EXPECT_EQ(Send(PIX_DRV_EDRIVER, 0, nullptr), 0);
    handle = 0;
  }
}

// Puts the settings file's write time `minutes` back, as if it had been
// written then: the driver keeps what it reads of a file written that long ago.
void BackdateSettingsFile(int minutes) {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, MAX_PATH);
  const std::string path = std::string(folder) + "\\" + kIni;
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= uint64_t(minutes) * 60 * 10000000;
  const FILETIME back{t.LowPart, t.HighPart};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &back));
  CloseHandle(file);
}

// The driver keeps what it read of the settings file only while the file is
// unchanged: an edit by another program shows at the next read, also when
// the new value is as long as the old one.
TEST_F(HostileApplication, ASettingsFileEditedWhileTheDriverRunsIsSeenAtTheNextRead) {
  WritePrivateProfileStringA(kSection, "DefaultPageSize", "Letter - 8.5 x 11 in", kIni);
  StartInstance();
  auto defaultPageSize = [&] {
    char text[256] = {};
    EXPECT_EQ(Send(PIX_TAG_GET_ASCII_DEF, Tag(TAG_CONFIG_2, sizeof text), text), 0);
    return std::string(text);
  };
  EXPECT_EQ(defaultPageSize(), "Letter - 8.5 x 11 in");
  int minutes = 60;
  for (const char* stored : {"A4 - 210 x 297 mm", "A5 - 148 x 210 mm", "Letter - 8.5 x 11 in"}) {
    WritePrivateProfileStringA(kSection, "DefaultPageSize", stored, kIni);
    EXPECT_EQ(defaultPageSize(), stored);
    BackdateSettingsFile(minutes--);
    EXPECT_EQ(defaultPageSize(), stored);
    EXPECT_EQ(defaultPageSize(), stored);
  }
  EXPECT_EQ(Send(PIX_DRV_EDRIVER, 0, nullptr), 0);
  handle = 0;
  WritePrivateProfileStringA(kSection, "DefaultPageSize", nullptr, kIni);
}

// A profile saved with one dither and restored in a new instance scans as
// the same dither set by hand: the page starts and the side has the bytes of
// the hand-set side.
TEST_F(HostileApplication, ARestoredProfileScansAsTheSameSettingsSetByHand) {
  TempFile file("vz_hostile_dither.ini");
  const DriverSection scanning{"Zerin VZ-5280CII", "STI - 0000"};
  auto open = [&] {
    StartInstance();
    ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), reinterpret_cast<void*>(intptr_t{3})), 0);
  };
  auto end = [&] {
    EXPECT_EQ(Send(PIX_DRV_EDRIVER, 0, nullptr), 0);
    handle = 0;
  };
  ASSERT_NO_FATAL_FAILURE(open());
  uint16_t count = 0;
  ASSERT_EQ(Send(PIX_CHOICE_GET_COUNT, Tag(TAG_DITHER), &count), 0);
  std::vector<std::string> choices;
  for (uint16_t i = 0; i < count; ++i) {
    char text[256] = {};
    ASSERT_EQ(Send(PIX_CHOICE_GET_ASCII, Tag(TAG_DITHER, i), text), 0);
    choices.push_back(text);
  }
  end();
  ASSERT_GE(choices.size(), 3u);
  // The library goes and comes back between save and restore, as in a new
  // application: nothing the save left in the process helps the restore.
  auto reload = [&] {
    FreeLibrary(module);
    module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
  };
  for (const std::string& dither : choices) {
    SCOPED_TRACE(dither);
    ASSERT_NO_FATAL_FAILURE(reload());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(Send(PIX_TAG_SET_ASCII, Tag(TAG_DITHER), const_cast<char*>(dither.c_str())), 0);
    ASSERT_EQ(Send(PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), file.path.data()), 0);
    int32_t byHandStart = -1;
    const size_t byHand = ScanSide(byHandStart);
    EXPECT_EQ(byHandStart, 0);
    EXPECT_GT(byHand, 0u);
    end();
    // The whole profile, and a file that holds only the dither.
    for (bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "whole profile" : "the dither alone");
      if (!whole) std::ofstream(file.path, std::ios::trunc) << "[Profile]\r\nDither=" << dither << "\r\n";
      ASSERT_NO_FATAL_FAILURE(reload());
      ASSERT_NO_FATAL_FAILURE(open());
      ASSERT_EQ(Send(PIX_TAG_RESTORE_FILE, reinterpret_cast<uintptr_t>("Profile"), file.path.data()), 0);
      EXPECT_EQ(GetAscii(TAG_DITHER), dither);
      int32_t restoredStart = -1;
      EXPECT_EQ(ScanSide(restoredStart), byHand);
      EXPECT_EQ(restoredStart, 0) << std::hex << restoredStart;
      end();
    }
  }
}

// A value outside a tag's choices is kept as written and read back fitted to
// them: a range's nearest end, a list's default. The page then scans at the
// fitted value.
TEST_F(HostileApplication, AValueOutsideTheChoicesReadsBackFittedToThem) {
  const DriverSection scanning{"Zerin VZ-5280CII", "STI - 0000"};
  StartInstance();
  struct Case {
    uint16_t tag;
    int32_t written, read;
  };
  const Case cases[] = {
      {TAG_XRESOLUTION, 250, 200},   {TAG_XRESOLUTION, 100000, 200}, {TAG_XRESOLUTION, 0, 200},
      {TAG_XRESOLUTION, 300, 300},   {TAG_MAXPAGES, 1, 500},         {TAG_BRIGHTNESS, -1000, 1},
      {TAG_BRIGHTNESS, 100000, 255}, {TAG_BRIGHTNESS, 127, 127},     {TAG_CONTRAST, -7, 1},
      {TAG_XRESOLUTION, -300, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(PIX_TAG_SET_LONG, Tag(c.tag), reinterpret_cast<void*>(intptr_t{c.written})), 0) << std::hex << c.tag;
    int32_t value[2] = {0, 1};
    EXPECT_EQ(Send(c.tag == TAG_XRESOLUTION ? PIX_TAG_GET_RATIONAL : PIX_TAG_GET_LONG, Tag(c.tag), value), 0);
    EXPECT_EQ(value[0] / value[1], c.read) << std::hex << c.tag << std::dec << " written " << c.written;
  }
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), reinterpret_cast<void*>(intptr_t{3})), 0);
  int32_t start = -1;
  const size_t bytes = ScanSide(start);
  EXPECT_EQ(start, 0);
  // An A5 sheet in a letter-wide window at 200 dpi: 1654 lines of 1700 pixels.
  EXPECT_EQ(bytes, size_t(1700 / 8 + 1) * 1654u);
}

// The settings file messages while a page is being scanned: each is refused
// with a code and touches nothing, and works again once the scan has ended.
TEST_F(HostileApplication, SettingsFileMessagesDuringAPageAreRefused) {
  const DriverSection scanning{"Zerin VZ-5280CII", "STI - 0000"};
  StartInstance();
  TempFile saved("vz_hostile_during_scan.ini"), missing("vz_hostile_missing_during_scan.ini");
  static int calls = 0;
  const auto writer = +[](const char*, const char*, const char*, void*) -> int32_t { return ++calls, 0; };
  const auto reader = +[](const char*, const char*, const char*, char* buffer, int32_t size, void*) -> int32_t {
    if (size > 0) *buffer = '\0';
    return ++calls, 0;
  };
  struct Case {
    const char* what;
    uint32_t message;
    uintptr_t lParam1;
    void* lParam2;
    int32_t afterScan;  // the answer once no scan runs
  };
  const Case cases[] = {
      {"save", PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("Profile"), saved.path.data(), 0},
      {"restore a missing file", PIX_TAG_RESTORE_FILE, reinterpret_cast<uintptr_t>("Profile"), missing.path.data(),
       PIX_ERR_FILEOPEN},
      {"save through a writer", PIX_TAG_SAVE_FILEEX, reinterpret_cast<uintptr_t>(writer), nullptr, 0},
      {"restore through a reader", PIX_TAG_RESTORE_FILEEX, reinterpret_cast<uintptr_t>(reader), nullptr, 0},
  };
  // 300 dpi grey: the page is more than the queues hold, so the scan runs
  // until the application has read it.
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_SCANTYPE), reinterpret_cast<void*>(intptr_t{3})), 0);
  ASSERT_EQ(Send(PIX_TAG_SET_LONG, Tag(TAG_BITSPERSAMPLE), reinterpret_cast<void*>(intptr_t{8})), 0);
  int32_t dpi[2] = {300, 1};
  ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, Tag(TAG_XRESOLUTION), dpi), 0);
  ASSERT_EQ(Send(PIX_TAG_SET_RATIONAL, Tag(TAG_YRESOLUTION), dpi), 0);
  int32_t loaded = 0;
  ASSERT_EQ(Send(PIX_DRV_STACK, 1, &loaded), 0);
  ASSERT_EQ(Send(PIX_DRV_SPAGE, 0, nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AnswerCode(Send(c.message, c.lParam1, c.lParam2)), PIX_ERR_DEVICEBUSY);
  }
  EXPECT_FALSE(fs::exists(saved.path));
  EXPECT_EQ(calls, 0);
  EXPECT_GE(Send(PIX_DRV_SCANAHEADCLEAR, 0, nullptr), 0);
  EXPECT_EQ(Send(PIX_DRV_ESTACK, 0, nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " after the scan");
    EXPECT_EQ(AnswerCode(Send(c.message, c.lParam1, c.lParam2)), c.afterScan);
  }
  EXPECT_TRUE(fs::exists(saved.path));
  EXPECT_GT(calls, 0);
}

TEST_F(HostileApplication, EveryScannerErrorHasItsText) {
  StartInstance();
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {-4429, "Scanner's upper unit is open."},
      {-4536, "Scanner is not configured."},
      {-4701, "Rounded Parameter"},
      {-4702, "Feeding Jam"},
      {-4703, "CPU check Error"},
      {-4704, "RAM check Error"},
      {-4705, "ROM check Error"},
      {-4706, "Invalid Field in CDB"},
      {-4707, "Unsupported LUN"},
      {-4708, "Too Many Windows Specified"},
      {-4709, "Invalid Bits in IDENTIFY Message"},
      {-4710, "Parameter Changed by another initiator"},
      {-4711, "Reselect Failure"},
      {-4712, "SCSI Parity Error"},
      {-4713, "Initiator Detected Error Message Received"},
      {-4714, "Invalid Message Error"},
      {-4715, "READ size is invalid value (zero)."},
      {-4716, "Power on Reset or Bus Device Reset"},
  };
  for (const Case& c : cases) {
    char text[128] = {};
    EXPECT_EQ(Send(PIX_DRV_GET_STRING, static_cast<uint32_t>(c.code), text), 0);
    EXPECT_STREQ(text, c.text) << c.code;
  }
}

}  // namespace
