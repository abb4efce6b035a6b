// The Still Image side over an in-process Still Image service: matching by
// local name, the large-transfer mode, and the one REQUEST SENSE that follows
// a failed command.
#include "stibridge/stiif.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "scsi/tests/fakesti.h"
#include "stibridge/bridgeblocks.h"
#include "stibridge/bridgetrace.h"

namespace {

// Runs CSTIIF against the global g_fakeSti, which it reaches through the FakeStiCreateInstanceW
// function given to its constructor. The fixture rebuilds that service with three devices before
// each test; NamesA leads to the second and NamesB to the third. Tests script a device through its
// fields, call Probe, and then look at its lock count and the command blocks it received. Those
// blocks are cleared after Probe where they are counted, so that only later commands matter.
const char* NamesA(int32_t kind, int32_t index) {
  return kind == MODELNAME_STI && index == 0 ? "ZERIN VZ-5280CII USB" : nullptr;
}
// The first name matches nothing: "ZERIN VZ-5280C SCSI" parts from "ZERIN VZ-5280CII USB 2" right
// after the C. The second is the beginning of "ZERIN VZ-5260/5280C USB", so a probe has to go on
// past a failed name.
const char* NamesB(int32_t kind, int32_t index) {
  static const char* const names[] = {"ZERIN VZ-5280C SCSI", "ZERIN VZ-5260", nullptr};
  return kind == MODELNAME_STI && index >= 0 && index < 3 ? names[index] : nullptr;
}

FakeStiDevice Device(const wchar_t* internal, const wchar_t* local) {
  FakeStiDevice d;
  d.internalName = internal;
  d.description = local;
  d.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00};  // medium error
  return d;
}

class StillImageSide : public ::testing::Test {
 protected:
  // Assigning a fresh service drops state left by an earlier test. The order of the devices
  // matters, since A and B pick them by index; the first fits neither name list.
  void SetUp() override {
    g_fakeSti = FakeStiService{};
    g_fakeSti.devices.push_back(Device(L"dev\\0000", L"OTHER SCANNER"));
    g_fakeSti.devices.push_back(Device(L"dev\\0001", L"ZERIN VZ-5280CII USB 2"));
    g_fakeSti.devices.push_back(Device(L"dev\\0002", L"ZERIN VZ-5260/5280C USB"));
  }
  // Looks the device up on each call, because SetUp replaces the vector and a kept reference would
  // dangle.
  FakeStiDevice& A() { return g_fakeSti.devices[1]; }
  FakeStiDevice& B() { return g_fakeSti.devices[2]; }
};

TEST_F(StillImageSide, MatchesTheLocalNameByItsBeginningAndLocksTheDevice) {
  // Must be set before Probe, which settles the transfer mode: without large transfers the kind is
  // plain STI and the limit 0x10000 instead of 0x100000.
  A().large = false;
  CSTIIF a(&FakeStiCreateInstanceW);
  ASSERT_EQ(a.Probe(&NamesA), 1);
  EXPECT_STREQ(a.GetDeviceName(), "ZERIN VZ-5280CII USB 2");
  EXPECT_STREQ(a.GetInternalName(), "dev\\0001");
  EXPECT_EQ(A().locks, 1);
  EXPECT_EQ(a.GetKind(), uint32_t(ASPI32_KIND_STI));
  EXPECT_EQ(a.GetMaxTransfer(), 0x10000u);
  EXPECT_FALSE(A().largeEnabled);

  // The second name of a list finds the device; large transfers are switched on.
  CSTIIF b(&FakeStiCreateInstanceW);
  ASSERT_EQ(b.Probe(&NamesB), 1);
  EXPECT_STREQ(b.GetDeviceName(), "ZERIN VZ-5260/5280C USB");
  EXPECT_EQ(b.GetKind(), uint32_t(ASPI32_KIND_STI_LARGE));
  EXPECT_EQ(b.GetMaxTransfer(), 0x100000u);
  EXPECT_TRUE(B().largeEnabled);

  a.Close();
  EXPECT_EQ(A().locks, 0);
  EXPECT_EQ(a.GetDeviceName(), std::string());
  InquiryCDB cdb;
  // After Close a command ends in an Error instead of reaching a device.
  EXPECT_THROW(a.ExecCommand(cdb), Error);
}

TEST_F(StillImageSide, ADeviceThatRefusesTheLargeTransferQueryRunsNormally) {
  // The refused query costs only the large mode: Probe still succeeds, with the normal limit.
  B().refuseLargeQuery = true;
  CSTIIF b(&FakeStiCreateInstanceW);
  ASSERT_EQ(b.Probe(&NamesB), 1);
  EXPECT_EQ(b.GetKind(), uint32_t(ASPI32_KIND_STI));
  EXPECT_EQ(b.GetMaxTransfer(), 0x10000u);
}

TEST_F(StillImageSide, NothingMatchesOrTheDeviceIsHeld) {
  CSTIIF none(&FakeStiCreateInstanceW);
  EXPECT_EQ(none.Probe([](int32_t, int32_t index) -> const char* { return index == 0 ? "ZERIN VZ-9" : nullptr; }), 0);
  // With no matching name the service's created count stays at 0.
  EXPECT_EQ(g_fakeSti.created, 0);

  // Here the name does match, but a device held elsewhere makes Probe return 0 and leaves neither
  // a lock nor a device name behind.
  A().heldElsewhere = true;
  CSTIIF held(&FakeStiCreateInstanceW);
  EXPECT_EQ(held.Probe(&NamesA), 0);
  EXPECT_EQ(A().locks, 0);
  EXPECT_EQ(held.GetDeviceName(), std::string());
}

TEST_F(StillImageSide, AFailedCommandIsFollowedByExactlyOneRequestSense) {
  // A senseKey of 0xFF means that no Error is expected. The row whose REQUEST SENSE fails too
  // still expects key 0x03 and no second attempt, hence 2 commands.
  struct Case {
    const char* name;
    uint32_t status, senseStatus;
    size_t commands;   // what reaches the device in all
    uint8_t senseKey;  // in the Error
  } const cases[] = {
      {"good", SS_COMP, SS_COMP, 1, 0xFF},
      {"failed, sense read", SS_ERR, SS_COMP, 2, 0x03},
      {"failed, the sense fails too", SS_ERR, SS_ERR, 2, 0x03},
      {"aborted", SS_ABORTED, SS_COMP, 2, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again by hand because gtest runs it once per test, while each row needs a device
    // without the previous row's state.
    SetUp();
    A().status = c.status;
    A().senseStatus = c.senseStatus;
    CSTIIF a(&FakeStiCreateInstanceW);
    ASSERT_EQ(a.Probe(&NamesA), 1);
    // Bytes 6 to 8 hold the transfer length, 0x001000, which equals the size of data below.
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
    CDB10 cdb;
    std::memcpy(cdb.GetBuffer(), read10, 10);
    uint8_t data[0x1000];
    A().cdbs.clear();
    try {
      a.ExecRead(cdb, data, sizeof data);
      // Reached only when nothing was thrown, so a row that expects an Error fails here; the good
      // row would fail in the handler, where its 0xFF cannot match.
      EXPECT_EQ(c.senseKey, 0xFF) << "no Error";
    } catch (const Error& e) {
      EXPECT_EQ(e.abSense[2], c.senseKey);
      EXPECT_EQ(e.ucCdbLength, 10);
      EXPECT_EQ(0, std::memcmp(e.abCdb, read10, 10));
    }
    ASSERT_EQ(A().cdbs.size(), c.commands);
    if (c.commands == 2) {
      // The second block is REQUEST SENSE (0x03) asking for 14 bytes.
      EXPECT_EQ(A().cdbs[1], (std::vector<uint8_t>{0x03, 0, 0, 0, 14, 0}));
    }
  }
}

TEST_F(StillImageSide, EachThreadHasItsOwnRequestSense) {
  // While one thread waits in its REQUEST SENSE, a failed command of another
  // thread still gets its own sense and its Error.
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  A().status = SS_ERR;
  A().senseStarted = started;
  A().holdSenseUntil = release;
  B().status = SS_ERR;
  CSTIIF a(&FakeStiCreateInstanceW), b(&FakeStiCreateInstanceW);
  ASSERT_EQ(a.Probe(&NamesA), 1);
  ASSERT_EQ(b.Probe(&NamesB), 1);
  A().cdbs.clear();
  B().cdbs.clear();

  bool aFailed = false;
  std::thread first([&] {
    InquiryCDB cdb;
    uint8_t data[36];
    try {
      a.ExecRead(cdb, data, sizeof data);
    } catch (const Error&) {
      aFailed = true;
    }
  });
  // From here the first thread is known to sit in its REQUEST SENSE, so the whole of b's failed
  // command overlaps that wait.
  ASSERT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
  InquiryCDB cdb;
  uint8_t data[36];
  bool bFailed = false;
  try {
    b.ExecRead(cdb, data, sizeof data);
  } catch (const Error& e) {
    bFailed = true;
    EXPECT_EQ(e.abSense[2], 0x03);
  }
  EXPECT_TRUE(bFailed);
  EXPECT_EQ(B().cdbs.size(), 2u);
  // Released only after b has its result: if b had to wait for a's sense, it could not have got
  // this far.
  SetEvent(release);
  first.join();
  // Read after join, so the write made by the other thread is complete and visible.
  EXPECT_TRUE(aFailed);
  EXPECT_EQ(A().cdbs.size(), 2u);
  CloseHandle(started);
  CloseHandle(release);
}

// Global so that the sink can append to it without capturing anything.
std::vector<std::string> g_trace;

// The probe's steps in the trace: the names it compares, a device already
// open, a service without devices.
TEST_F(StillImageSide, TheProbeTracesItsSteps) {
  SetBridgeTraceSink([](const char* line) { g_trace.emplace_back(line); });
  // Compares whole lines, including the newline at the end.
  const auto traced = [](const std::string& line) {
    return std::find(g_trace.begin(), g_trace.end(), line) != g_trace.end();
  };
  g_trace.clear();
  CSTIIF a(&FakeStiCreateInstanceW);
  ASSERT_EQ(a.Probe(&NamesA), 1);
  EXPECT_TRUE(traced("szLocalName:OTHER SCANNER\n"));
  EXPECT_TRUE(traced("GetName:ZERIN VZ-5280CII USB\n"));
  EXPECT_TRUE(traced("tcsncmp OK\n"));
  EXPECT_FALSE(traced("LoadDevice()=>m_pDevice\n"));
  // The device is still open from Probe, so this second load reports success by the short path,
  // whose trace line was absent before.
  EXPECT_EQ(a.LoadDevice(&NamesA), 1);
  EXPECT_TRUE(traced("LoadDevice()=>m_pDevice\n"));

  // From here A and B have no element to refer to.
  g_fakeSti.devices.clear();
  g_trace.clear();
  CSTIIF none(&FakeStiCreateInstanceW);
  EXPECT_EQ(none.Probe(&NamesA), 0);
  EXPECT_TRUE(traced("dwStiTotal = 0\n"));
  EXPECT_TRUE(traced("CSTIIF::Probe()=>LoadDevice NG!!\n"));
  // Takes the sink out again so that later tests do not add to g_trace.
  SetBridgeTraceSink(nullptr);
}

}  // namespace
