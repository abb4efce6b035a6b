#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "isis/tests/isistest.h"
#include "scsi/readarea.h"
#include "scsi/sdkscannerdev.h"
#include "scsi/tests/fakeaspi.h"
#include "scsi/tests/fakesti.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The driver's device part over the in-process Still Image service and ASPI library.
class TestScanner : public SDKScannerDeviceC {
 public:
  bool shiftCtrl = false;
  std::vector<std::string> log;
  int32_t scannedPages = 0;

  bool IsDriverLogOn() const override { return true; }
  void WriteLogFile(const char* text) override { log.emplace_back(text); }
  void AdvancePageCounters(int32_t pages, int32_t) override { scannedPages += pages; }

 protected:
  std::unique_ptr<SDKStiC> CreateStiAccess() override { return std::make_unique<SDKStiC>(&FakeStiCreateInstanceW); }
  bool LoadAspiLibrary(AspiLibrary& library) override {
    library.send = &FakeSendASPI32Command;
    library.supportInfo = &FakeGetASPI32SupportInfo;
    library.version = 0x40007;
    return true;
  }
  void FreeAspiLibrary(AspiLibrary& library) override { library = AspiLibrary{}; }
  bool ShiftAndCtrlHeld() override { return shiftCtrl; }
};

FakeStiDevice Scanner(const wchar_t* internalName, const wchar_t* description = L"ZERIN VZ-5280CII USB") {
  FakeStiDevice d;
  d.internalName = internalName;
  d.description = description;
  d.inquiry = InquiryOf(6, "ZERIN", "VZ-5280CII", "1.03");
  return d;
}

std::vector<std::string> ListConnections(TestScanner& device) {
  std::vector<std::string> names;
  const char* name = nullptr;
  const char* description = nullptr;
  device.IterateBegin();
  while (device.IterateNext(&name, &description)) names.emplace_back(name);
  return names;
}

class StillImageDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    SDKCommandLayerC::ResetClearReadBufferSwitch();
    g_fakeSti = FakeStiService{};
    g_fakeAspi = FakeAspiBus{};
    g_fakeAspi.targets[{0, 4}].inquiry = InquiryOf(6, "ZERIN", "VZ-5280CII", "1.03");
  }
};

TEST_F(StillImageDevice, ListsStillImageScannersAndNoAspiTargetsBesideThem) {
  g_fakeSti.devices = {Scanner(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000"),
                       Scanner(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003", L"OTHER MAKER FLATBED"),
                       Scanner(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", L"ZERIN VZ-5280CII SCSI")};
  TestScanner device;
  device.Initialize(0);
  EXPECT_THAT(ListConnections(device), ElementsAre("STI - 0000", "STI - 0001"));
  EXPECT_TRUE(g_fakeAspi.cdbs.empty());

  device.shiftCtrl = true;
  EXPECT_THAT(ListConnections(device), ElementsAre("None", "STI - 0000", "STI - 0001"));
}

TEST_F(StillImageDevice, ListsAspiTargetsWhenNoStillImageScannerExists) {
  g_fakeSti.devices = {Scanner(L"X\\0003", L"OTHER MAKER FLATBED")};
  TestScanner device;
  device.Initialize(0);
  EXPECT_THAT(ListConnections(device), ElementsAre("SCSI 4"));
  EXPECT_EQ(device.GetAspiVersion(), 0x40007u);
}

TEST_F(StillImageDevice, ScannerHeldByAnotherProgramIsSkippedAndBusyOnOpen) {
  g_fakeSti.devices = {Scanner(L"X\\0000"), Scanner(L"X\\0001")};
  g_fakeSti.devices[0].heldElsewhere = true;
  TestScanner device;
  device.Initialize(0);
  EXPECT_THAT(ListConnections(device), ElementsAre("STI - 0001"));
  EXPECT_EQ(CodeOf([&] { device.Open("STI - 0000"); }), -4437);
}

TEST_F(StillImageDevice, CommandsReachTheScannerOpenedByName) {
  g_fakeSti.devices = {Scanner(L"X\\0000"), Scanner(L"X\\00aB")};
  TestScanner device;
  device.Initialize(0);
  ListConnections(device);  // probes both; the last probe leaves its device open
  for (auto& d : g_fakeSti.devices) d.cdbs.clear();

  device.Open("sti - 00ab");
  EXPECT_TRUE(device.IsStiDeviceOpen());
  EXPECT_TRUE(device.Match("FF", "1", 1));  // a chosen Still Image device matches
  InquiryCDB cdb;
  InquiryData data;
  device.ExecRead(cdb, data, 36);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.szProductId.Data()), 10), "VZ-5280CII");
  device.Open("STI - 0000");
  TestUnitReadyCB tur;
  device.ExecCommand(tur);
  EXPECT_EQ(g_fakeSti.devices[1].cdbs.size(), 1u);
  EXPECT_EQ(g_fakeSti.devices[0].cdbs.size(), 1u);
  EXPECT_EQ(g_fakeSti.devices[0].locks, 1);
  EXPECT_EQ(g_fakeSti.devices[1].locks, 0);
}

TEST_F(StillImageDevice, CheckConditionAsksForSenseAndTranslatesIt) {
  g_fakeSti.devices = {Scanner(L"X\\0000")};
  auto& scanner = g_fakeSti.devices[0];
  TestScanner device;
  device.Initialize(0);
  device.Open("STI - 0000");

  scanner.status = SS_ABORTED;
  scanner.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x80, 0x02};
  TestUnitReadyCB tur;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4702);
  ASSERT_EQ(scanner.cdbs.size(), 2u);
  EXPECT_THAT(scanner.cdbs[1], ElementsAre(0x03, 0, 0, 0, 14, 0));
  EXPECT_EQ(device.GetLastSense()[12], 0x80);

  // The REQUEST SENSE itself fails: aborted, and the next command asks again.
  scanner.senseStatus = SS_ABORTED;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4557);
  scanner.senseStatus = SS_COMP;
  scanner.cdbs.clear();
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4702);
  EXPECT_EQ(scanner.cdbs.size(), 2u);
}

// What the status block cannot carry: an escape call that fails, and a
// scanner that refuses the command and the REQUEST SENSE after it (busy).
TEST_F(StillImageDevice, FailedEscapesAndABusyScannerHaveTheirOwnCodes) {
  struct Row {
    const char* name;
    HRESULT result;
    uint32_t status, senseStatus;
    int32_t code;
    size_t sent;  // commands that reached the device, REQUEST SENSE included
  };
  const Row rows[] = {
      {"escape fails, no status", E_FAIL, SS_PENDING, SS_COMP, PIX_ERR_HARDWARE, 1},
      {"escape fails, status good", E_FAIL, SS_COMP, SS_COMP, PIX_ERR_HARDWARE, 1},
      {"escape fails, device gone", E_FAIL, SS_NO_DEVICE, SS_NO_DEVICE, PIX_ERR_NODEVICE, 2},
      {"busy: the sense request fails too", S_OK, SS_ERR, SS_ERR, PIX_ERR_DEVICEBUSY, 2},
      {"error with sense", S_OK, SS_ERR, SS_COMP, -4702, 2},
  };
  g_fakeSti.devices = {Scanner(L"X\\0000")};
  auto& scanner = g_fakeSti.devices[0];
  TestScanner device;
  device.Initialize(0);
  device.Open("STI - 0000");
  scanner.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x80, 0x02};
  TestUnitReadyCB tur;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scanner.result = row.result;
    scanner.status = row.status;
    scanner.senseStatus = row.senseStatus;
    scanner.cdbs.clear();
    EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), row.code);
    EXPECT_EQ(scanner.cdbs.size(), row.sent);
  }
  // The scanner serves again once it is free.
  scanner.result = S_OK;
  scanner.status = SS_COMP;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), 0);
}

// A short READ ends the page with the residue the sense data gives, whether
// the READ filled a lent area in place or went through the runner's buffer:
// the sense read after it reaches the driver whole, and the bytes the READ
// did not bring keep what the buffer held.
TEST_F(StillImageDevice, ShortImageReadEndsThePageWithItsResidue) {
  for (const bool lent : {false, true}) {
    SCOPED_TRACE(lent ? "in a lent area" : "through the runner");
    g_fakeSti.devices = {Scanner(L"X\\0000")};
    auto& scanner = g_fakeSti.devices[0];
    TestScanner device;
    device.Initialize(0);
    device.Open("STI - 0000");
    scanner.status = 0x83;  // any status but good ends in REQUEST SENSE
    scanner.shortBy = 1000;
    scanner.sense = {0x70, 0, 0x20, 0, 0, 0x03, 0xE8, 6, 0, 0, 0, 0, 0, 0};
    const uint8_t read[10] = {0x28, 0, 0x00, 0, 0, 0, 0, 0x10, 0x00, 0};
    std::vector<uint8_t> page(4096, 0);
    if (lent) device.LendReadArea(std::make_shared<ReadArea>(std::span(page), nullptr));
    EXPECT_EQ(CodeOf([&] { device.ExecRead(read, page.data(), 4096); }), -4700);
    EXPECT_EQ(device.GetLastResidue(), 1000u);
    EXPECT_EQ(device.scannedPages, 1);
    EXPECT_THAT(device.GetLastSense(), ::testing::ElementsAreArray(scanner.sense));
    EXPECT_EQ(page[3095], 0x5A);
    EXPECT_EQ(page[3096], 0);
  }
}

// A READ into a lent area is filled in place. One the device keeps past the
// wait takes its area along: the owner's buffer is lost to it, the device's
// late data lands only there, the memory is released once both the owner and
// the kept READ have let it go, and the area is not lent again. A fresh area
// then serves as before.
TEST_F(StillImageDevice, AKeptReadTakesItsLentAreaAlong) {
  g_fakeSti.devices = {Scanner(L"X\\0000")};
  auto& scanner = g_fakeSti.devices[0];
  TestScanner device;
  device.Initialize(0);
  device.Open("STI - 0000");
  device.SetTimeout(200);
  const uint8_t read[10] = {0x28, 0, 0x00, 0, 0, 0, 0, 0x10, 0x00, 0};
  std::vector<uint8_t> first(4096, 0), second(4096, 0), other(4096, 0);
  std::atomic<bool> released{false};
  auto area = std::make_shared<ReadArea>(std::span(first), [&](uint8_t* p) { released = p == first.data(); });
  device.LendReadArea(area);
  device.ExecRead(read, first.data() + 96, 4000);
  EXPECT_EQ(scanner.lastData, first.data() + 96);
  EXPECT_EQ(first[96], 0x5A);
  device.ExecRead(read, other.data(), 4096);  // not lent: through the runner's buffer
  EXPECT_NE(scanner.lastData, other.data());
  EXPECT_EQ(other[0], 0x5A);

  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  scanner.holdUntil = release;
  std::fill(first.begin(), first.end(), 0);
  EXPECT_EQ(CodeOf([&] { device.ExecRead(read, first.data(), 4096); }), PIX_ERR_TIMEOUT);
  EXPECT_TRUE(area->Lost());
  area.reset();  // the owner lets the lost buffer go
  EXPECT_FALSE(released);
  scanner.holdUntil = nullptr;
  SetEvent(release);
  TestUnitReadyCB tur;
  for (int i = 0; i < 200 && CodeOf([&] { device.ExecCommand(tur); }) == PIX_ERR_TIMEOUT; ++i) Sleep(10);
  EXPECT_EQ(first[0], 0x5A);  // the kept READ's data, in the lost area only
  EXPECT_TRUE(released);
  CloseHandle(release);

  device.ExecRead(read, first.data(), 4096);  // no longer lent
  EXPECT_NE(scanner.lastData, first.data());
  device.LendReadArea(std::make_shared<ReadArea>(std::span(second), nullptr));
  device.ExecRead(read, second.data(), 4096);
  EXPECT_EQ(scanner.lastData, second.data());
  EXPECT_EQ(second[4095], 0x5A);
}

// A command the device keeps: the caller gets a time-out within the
// command's bound and its buffer is never written afterwards; commands sent
// while the device still holds it fail at once without reaching it; once the
// device gives it back the device serves again.
TEST_F(StillImageDevice, ACommandTheDeviceKeepsEndsWithinItsTimeOut) {
  g_fakeSti.devices = {Scanner(L"X\\0000")};
  auto& scanner = g_fakeSti.devices[0];
  TestScanner device;
  device.Initialize(0);
  device.Open("STI - 0000");
  device.SetTimeout(200);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  scanner.holdUntil = release;

  const uint8_t read[10] = {0x28, 0, 0x00, 0, 0, 0, 0, 0x10, 0x00, 0};
  std::vector<uint8_t> page(4096, 0);
  const DWORD begin = GetTickCount();
  EXPECT_EQ(CodeOf([&] { device.ExecRead(read, page.data(), 4096); }), PIX_ERR_TIMEOUT);
  const DWORD waited = GetTickCount() - begin;
  const std::vector<uint8_t> asLeft = page;
  EXPECT_GE(waited, 150u);
  EXPECT_LT(waited, 3000u);
  TestUnitReadyCB tur;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), PIX_ERR_TIMEOUT);
  EXPECT_EQ(scanner.cdbs.size(), 1u);  // only the kept READ reached the device

  scanner.holdUntil = nullptr;
  SetEvent(release);
  for (int i = 0; i < 200 && CodeOf([&] { device.ExecCommand(tur); }) == PIX_ERR_TIMEOUT; ++i) Sleep(10);
  EXPECT_EQ(page, asLeft);  // the late READ's data stayed with the runner
  device.ExecRead(read, page.data(), 4096);
  EXPECT_EQ(page[0], 0x5A);
  CloseHandle(release);

  // A driver ending with a thread still inside a command lets the scanner
  // go for others; that thread's later commands reach nothing.
  device.GetStiDevice()->LetGo();
  EXPECT_EQ(scanner.locks, 0);
  const size_t sent = scanner.cdbs.size();
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), PIX_ERR_NODEVICE);
  EXPECT_EQ(scanner.cdbs.size(), sent);
}

TEST_F(StillImageDevice, UnsendableCommandsAreRefused) {
  g_fakeSti.devices = {Scanner(L"X\\0000")};
  TestScanner device;
  device.Initialize(0);
  device.Open("STI - 0000");
  const uint8_t twelve[12] = {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
  uint8_t buffer[16];
  EXPECT_EQ(CodeOf([&] { device.ExecRead(twelve, buffer, 16); }), -4501);
  EXPECT_THAT(g_fakeSti.devices[0].cdbs, IsEmpty());

  // A name whose device is missing leaves no device: commands report it.
  TestScanner other;
  other.Initialize(0);
  other.Open("STI - 9999");
  EXPECT_FALSE(other.IsStiDeviceOpen());
  TestUnitReadyCB tur;
  EXPECT_EQ(CodeOf([&] { other.ExecCommand(tur); }), -4560);
}

TEST_F(StillImageDevice, StillImageSettingsTravelAsEscapes) {
  g_fakeSti.devices = {Scanner(L"X\\0000")};
  TestScanner device;
  device.Initialize(0);
  device.Open("STI - 0000");
  device.InitializeStiDevice();
  EXPECT_TRUE(g_fakeSti.devices[0].largeEnabled);
  EXPECT_TRUE(device.GetStiDevice()->IsUsbDevice());
  device.SetSenseLength(20);
  EXPECT_THAT(g_fakeSti.devices[0].senseLengthsSet, ElementsAre(20u));

  device.CloseStiDevice();
  EXPECT_EQ(g_fakeSti.devices[0].locks, 0);
  device.OpenStiDevice();
  EXPECT_EQ(g_fakeSti.devices[0].locks, 1);
}

TEST_F(StillImageDevice, SimulatedAndAspiConnectionsByName) {
  TestScanner device;
  device.Initialize(0);
  device.Open("None");
  EXPECT_TRUE(device.IsSimulated());
  uint8_t buffer[8];
  std::memset(buffer, 0xCC, sizeof buffer);
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0};
  device.ExecRead(read, buffer, 8);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0);

  device.Open("SCSI 4");
  EXPECT_TRUE(device.IsAspiConnection());
  EXPECT_TRUE(device.Match("06", "1", 1));
  g_fakeAspi.targets[{0, 4}].targetStatus = STATUS_BUSY;
  TestUnitReadyCB tur;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4437);
  EXPECT_EQ(CodeOf([&] { device.Open("SCSI 1-2-3"); }), -4501);
}

TEST_F(StillImageDevice, MatchStiAcceptsOnlyThisScannersDescriptionsAndLogsRefusals) {
  TestScanner device;
  SDKStiDeviceEntry entry{};
  for (const char* text : {"ZERIN VZ-5280CII SCSI", "ZERIN VZ-5280CII USB"}) {
    std::strcpy(entry.szDescription, text);
    EXPECT_TRUE(device.MatchSTI(&entry)) << text;
  }
  std::strcpy(entry.szDescription, "zerin vz-5280cii usb");
  EXPECT_FALSE(device.MatchSTI(&entry));
  EXPECT_THAT(device.log, ElementsAre("MatchSTI \"ZERIN VZ-5280CII SCSI\"", "MatchSTI \"ZERIN VZ-5280CII USB\"",
                                      "MatchSTI \"zerin vz-5280cii usb\"", "MatchSTI return false"));
}

}  // namespace
