// The driver's device part against the virtual scanner, through the stand-in
// STI.DLL from the system folder and WNASPI32.DLL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "isis/tests/isistest.h"
#include "scsi/sdkscannerdev.h"
#include "scsi/tests/greypage.h"
#include "simscanner/tests/scenariofolder.h"

using ::testing::ElementsAre;

namespace {

// Each sense fault fires once, in this order, on successive TEST UNIT READY commands.
struct SenseRow {
  const char* fault;
  int32_t code;
};
const SenseRow kSenseRows[] = {
    {"rounded", -4701},
    {"no-paper", -4401},
    {"double-feed", -4426},
    {"cover-open", -4429},
    {"jam", -4702},
    {"cpu-error", -4703},
    {"hardware-error", -4431},
    {"param-list-length", -4408},
    {"invalid-opcode", -4624},
    {"too-many-windows", -4708},
    {"unit-attention", -4716},
    {"param-changed", -4710},
    {"aborted", -4557},
    {"timeout", -4410},
    {"sense key=2 asc=4 ascq=0", -4523},
};

// One scenario for the whole program, named before either library is loaded.
const ScenarioFolder g_scenario("vzsim-cmdlayer-", [] {
  std::string lines =
      "connection both\nscsi 0 4\npower-on-reset no\n"
      "sheet front=text back=text size=a6 count=4\n"
      "fault busy on=0x16 count=0\n";
  for (const auto& row : kSenseRows) lines += std::string("fault ") + row.fault + " on=0x00 count=1\n";
  return lines;
}());

class Driver : public SDKScannerDeviceC {
 public:
  int32_t scannedPages = 0;
  void AdvancePageCounters(int32_t pages, int32_t) override { scannedPages += pages; }

 protected:
  bool ShiftAndCtrlHeld() override { return false; }
};

// Reads the page in pieces until it ends short; returns the bytes delivered.
size_t ReadPage(Driver& driver, uint32_t piece) {
  std::vector<uint8_t> buffer(piece);
  const uint8_t read[10] = {0x28,
                            0,
                            0x00,
                            0,
                            0,
                            0,
                            static_cast<uint8_t>(piece >> 16),
                            static_cast<uint8_t>(piece >> 8),
                            static_cast<uint8_t>(piece),
                            0};
  size_t total = 0;
  for (int i = 0; i < 200; ++i) {
    const int32_t code = CodeOf([&] { driver.ExecRead(read, buffer.data(), piece); });
    if (code == -4700) return total + piece - driver.GetLastResidue();
    if (code != 0) {
      ADD_FAILURE() << "READ failed with " << code;
      return total;
    }
    total += piece;
  }
  ADD_FAILURE() << "the page did not end";
  return total;
}

TEST(VirtualScanner, ListedOpenedMatchedAndReadOverStillImage) {
  Driver driver;
  driver.Initialize(0);
  std::vector<std::string> names;
  const char* name = nullptr;
  const char* description = nullptr;
  driver.IterateBegin();
  while (driver.IterateNext(&name, &description)) names.emplace_back(name);
  // A Still Image scanner hides the ASPI targets.
  EXPECT_THAT(names, ElementsAre("STI - 0000"));

  driver.Open("STI - 0000");
  ASSERT_TRUE(driver.IsStiDeviceOpen());
  driver.InitializeStiDevice();
  EXPECT_TRUE(driver.GetStiDevice()->IsUsbDevice());
  EXPECT_TRUE(driver.Match("06", "1", 1));
  InquiryCDB cdb;
  InquiryData inquiry;
  driver.ExecRead(cdb, inquiry, 36);
  EXPECT_EQ(inquiry.ucDeviceType.Get(), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.szProductId.Data()), 10), "VZ-5280CII");

  // The sense faults, one per TEST UNIT READY, each through REQUEST SENSE to its code.
  for (const auto& row : kSenseRows) {
    TestUnitReadyCB tur;
    EXPECT_EQ(CodeOf([&] { driver.ExecCommand(tur); }), row.code) << row.fault;
  }
  TestUnitReadyCB tur;
  EXPECT_EQ(CodeOf([&] { driver.ExecCommand(tur); }), 0);

  StartGreyPage(driver);
  EXPECT_EQ(ReadPage(driver, 65503), size_t{2016} * 400);
  EXPECT_EQ(driver.scannedPages, 1);
  driver.CloseStiDevice();
}

TEST(VirtualScanner, OpenedByAspiTargetWithBusyPassedThrough) {
  Driver driver;
  driver.Initialize(0);
  ASSERT_FALSE(driver.IsLibraryMissing());
  driver.Open("SCSI 4");
  EXPECT_TRUE(driver.IsAspiConnection());
  // Byte 0 is the scanner device type 06; bytes 8-12 are "ZERIN".
  EXPECT_TRUE(driver.Match("06000000000000005A4552494E", "1000000011111", 13));
  EXPECT_FALSE(driver.Match("07", "1", 1));

  const uint8_t reserve[6] = {0x16, 0, 0, 0, 0, 0};
  EXPECT_EQ(CodeOf([&] { driver.ExecCommand(reserve, 6); }), -4437);
  EXPECT_EQ(driver.GetLastSense()[0], 0) << "BUSY asks for no sense data";

  StartGreyPage(driver);
  const uint32_t piece = std::min<uint32_t>(driver.GetMaxTransferLength(), 32768);
  EXPECT_EQ(ReadPage(driver, piece), size_t{2016} * 400);
  EXPECT_EQ(driver.scannedPages, 1);
}

}  // namespace
