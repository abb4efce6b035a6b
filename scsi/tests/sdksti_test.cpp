#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "isis/tests/isistest.h"
#include "scsi/readarea.h"
#include "scsi/readsend.h"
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
  // A name that no scanner has opens none, whatever was chosen before.
  device.Open("STI - 0009");
  EXPECT_FALSE(device.IsStiDeviceOpen());
  EXPECT_FALSE(device.Match("FF", "1", 1));
  EXPECT_EQ(g_fakeSti.devices[0].locks, 0);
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

namespace {

// A scanner whose answers depend on their order, as the queued READs need
// it: each READ fills its data with 0x10 plus its number in arrival order;
// READ `shortAt` brings 1000 bytes less and ends with CHECK CONDITION; READ
// `holdAt` waits for `release` first. Like a SCSI target, it keeps the sense
// of the last command only: any other command clears it.
struct OrderedScanner {
  std::mutex lock;
  std::string arrived;  // R (READ), S (REQUEST SENSE), T (anything else)
  std::atomic<int> reads{0};
  int shortAt = -1, holdAt = -1;
  HANDLE release = nullptr;
  std::vector<uint8_t> sense;
  static constexpr uint8_t kShortSense[14] = {0x70, 0, 0x20, 0, 0, 0x03, 0xE8, 6, 0, 0, 0, 0, 0, 0};

  void Answer(StiScsiRequest& r) {
    auto* data = static_cast<uint8_t*>(r.pData);
    const uint8_t op = r.Cdb[0];
    std::unique_lock locked(lock);
    arrived += op == 0x28 ? 'R' : op == 0x03 ? 'S' : 'T';
    if (op == 0x03) {
      std::fill_n(data, r.dwDataLength, 0);
      std::copy_n(sense.begin(), std::min<size_t>(sense.size(), r.dwDataLength), data);
      r.pStatus->dwStatus = SS_COMP;
      return;
    }
    sense.clear();
    bool ended = false;
    if (op == 0x28) {
      const int k = reads++;
      locked.unlock();
      if (k == holdAt) WaitForSingleObject(release, 30000);
      ended = k == shortAt;
      std::fill_n(data, r.dwDataLength - (ended ? 1000 : 0), uint8_t(0x10 + k));
      locked.lock();
      if (ended) sense.assign(std::begin(kShortSense), std::end(kShortSense));
    }
    r.pStatus->dwStatus = ended ? 0x83 : SS_COMP;
  }
  std::string Arrived() {
    std::lock_guard locked(lock);
    return arrived;
  }
};

// Waits (bounded) until `done` holds.
template <class Done>
bool Eventually(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

constexpr uint32_t kChunk = 4096;

// One READ of a page, naming the one after it as the page reader does.
int32_t ReadChunk(TestScanner& device, std::vector<uint8_t>& page, int k) {
  vz::ReadCDB read, next;
  read.TransferLength.Set(kChunk);
  next.TransferLength.Set(kChunk);
  uint8_t* at = page.data() + k * kChunk;
  return CodeOf([&] { device.ExecReadThen(read, at, kChunk, next, at + kChunk, kChunk); });
}

}  // namespace

// A page's READs, each naming the next: the next reaches the scanner without
// the caller asking, and when asked for it is not sent again. The READ that
// ends the page short ends the queue: nothing is sent behind it (also when
// the caller named the one after it while it was still out), and its sense
// reaches the driver intact, also when another thread's command reaches the
// scanner before the caller takes the READ's answer.
TEST_F(StillImageDevice, QueuedReadsRunBackToBackAndAShortOneEndsTheQueueWithItsSense) {
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "another thread's command before the answer is taken" : "asked for while out");
    g_fakeSti.devices = {Scanner(L"X\\0000")};
    OrderedScanner scanner;
    scanner.shortAt = 3;
    if (!interleaved) scanner.holdAt = 3;
    scanner.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_fakeSti.devices[0].answer = [&](StiScsiRequest& r) { scanner.Answer(r); };
    TestScanner device;
    device.Initialize(0);
    device.Open("STI - 0000");
    std::vector<uint8_t> page(8 * kChunk, 0);
    device.LendReadArea(std::make_shared<ReadArea>(std::span(page), nullptr));

    int k = 0;
    for (; k < 3; ++k) {
      ASSERT_EQ(ReadChunk(device, page, k), 0) << k;
      // The next READ goes out on its own.
      EXPECT_TRUE(Eventually([&] { return scanner.reads.load() == k + 2; })) << k;
    }
    std::thread other;
    if (interleaved) {
      // The short READ has run, with its sense right behind it; then another
      // thread's command.
      EXPECT_TRUE(Eventually([&] { return scanner.Arrived() == "RRRRS"; })) << scanner.Arrived();
      other = std::thread([&] {
        TestUnitReadyCB tur;
        device.ExecCommand(tur);
      });
      other.join();
    } else {
      // The short READ ends while its caller waits for it.
      other = std::thread([&] {
        Sleep(200);
        SetEvent(scanner.release);
      });
    }
    EXPECT_EQ(ReadChunk(device, page, k), PIX_ERR_SHORTPAGE);
    if (other.joinable()) other.join();
    EXPECT_EQ(device.GetLastResidue(), 1000u);
    EXPECT_THAT(device.GetLastSense(), ::testing::ElementsAreArray(OrderedScanner::kShortSense));
    EXPECT_EQ(device.scannedPages, 1);
    Sleep(50);
    EXPECT_EQ(scanner.Arrived(), interleaved ? "RRRRST" : "RRRRS");  // nothing behind the short READ
    for (uint32_t i = 0; i < 4 * kChunk - 1000; ++i)
      ASSERT_EQ(page[i], 0x10 + i / kChunk) << i;  // each chunk once, in order
    CloseHandle(scanner.release);
  }
}

// A queued READ the scanner keeps: the caller that asks for it gets a
// time-out, or the owner takes its area back while it is out. Either way the
// READ takes the area along, nothing queued behind it is sent, its late data
// lands only in the lost area, and the scanner serves again once it gives the
// READ back.
TEST_F(StillImageDevice, AQueuedReadTheScannerKeepsTakesItsAreaAlong) {
  for (const bool askedFor : {true, false}) {
    SCOPED_TRACE(askedFor ? "given up by its caller" : "its area taken back by the owner");
    g_fakeSti.devices = {Scanner(L"X\\0000")};
    OrderedScanner scanner;
    scanner.holdAt = 1;
    scanner.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_fakeSti.devices[0].answer = [&](StiScsiRequest& r) { scanner.Answer(r); };
    TestScanner device;
    device.Initialize(0);
    device.Open("STI - 0000");
    device.SetTimeout(200);
    std::vector<uint8_t> page(8 * kChunk, 0);
    std::atomic<bool> released{false};
    auto area = std::make_shared<ReadArea>(std::span(page), [&](uint8_t*) { released = true; });
    device.LendReadArea(area);

    ASSERT_EQ(ReadChunk(device, page, 0), 0);
    ASSERT_TRUE(Eventually([&] { return scanner.reads.load() == 2; }));  // READ 1 is out, held
    if (askedFor)
      EXPECT_EQ(ReadChunk(device, page, 1), PIX_ERR_TIMEOUT);
    else
      device.WithdrawReadArea(area.get());
    EXPECT_TRUE(area->Lost());
    area.reset();
    EXPECT_FALSE(released);
    EXPECT_EQ(page[kChunk], 0);
    SetEvent(scanner.release);
    EXPECT_TRUE(Eventually([&] { return released.load(); }));
    EXPECT_EQ(page[kChunk], 0x11);  // the late data, in the lost area only

    TestUnitReadyCB tur;
    EXPECT_TRUE(Eventually([&] { return CodeOf([&] { device.ExecCommand(tur); }) == 0; }));
    EXPECT_EQ(scanner.Arrived().substr(0, 2), "RR");
    EXPECT_EQ(scanner.reads.load(), 2);  // nothing queued behind the kept READ went out
    std::vector<uint8_t> fresh(2 * kChunk, 0);
    device.LendReadArea(std::make_shared<ReadArea>(std::span(fresh), nullptr));
    EXPECT_EQ(ReadChunk(device, fresh, 0), 0);
    EXPECT_EQ(fresh[0], 0x12);
    // The READ named after it is taken too: none may still be inside the
    // scanner when the scanner and the buffer go away.
    vz::ReadCDB followUp;
    followUp.TransferLength.Set(kChunk);
    EXPECT_EQ(CodeOf([&] { device.ExecRead(followUp, fresh.data() + kChunk, kChunk); }), 0);
    EXPECT_EQ(fresh[kChunk], 0x13);
    EXPECT_EQ(scanner.reads.load(), 4);  // taken from the queue, not sent again
    CloseHandle(scanner.release);
  }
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
