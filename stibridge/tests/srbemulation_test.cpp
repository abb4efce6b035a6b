// The emulation of ASPI requests over a device, as one table of cases.
#include "stibridge/srbemulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "stibridge/tests/fakeside.h"

namespace {

// Feeds ASPI request blocks to EmulateSrb and RefuseSrb over a FakeSide and checks the places
// where an answer can show: the return value, the status fields in the block, the commands the
// fake recorded and the events signalled. Signal is handed in as the notification function and
// appends to g_signalled. That list outlives a single test, so a test that counts events clears it
// first.
std::vector<void*> g_signalled;
void Signal(void* event) { g_signalled.push_back(event); }

// One execution request and its expected result. The address comes last with defaults of 0, so a
// row names it only when the address is what it tests.
struct ExecCase {
  const char* name;
  uint8_t cdbLength;
  uint8_t flags;
  uint32_t bufLen;
  bool nullBuffer;
  FakeSide::Answer answer;
  ExecOutcome outcome;  // for Answer::Status
  // Expected.
  const char* reaches;  // "" when nothing may reach the device
  uint8_t status, haStat, targStat;
  bool signalled;
  uint8_t ha = 0, target = 0;  // the request's address
};

constexpr uint8_t kIn = SRB_DIR_IN, kEv = SRB_EVENT_NOTIFY;
const ExecOutcome kNone{};
// Adapter status set while the target status stays good, so a row can show that the two are passed
// on separately.
const ExecOutcome kTimedOut{SS_ABORTED, HASTAT_COMMAND_TIMEOUT, STATUS_GOOD};

// With data, the direction flag decides between read and write; with length 0 the request goes out
// as a plain command even if kIn is set. Command lengths 6, 8 and 10 get through, while 0, 7, 12
// and 16 are refused. A refused request still signals its event when kEv is set, and stays silent
// without it.
const ExecCase kExecCases[] = {
    {"inquiry 36 bytes in, event", 6, kIn | kEv, 36, false, FakeSide::Answer::Done, kNone, "read", SS_COMP, 0, 0, true},
    {"10-byte write", 10, kEv, 52, false, FakeSide::Answer::Done, kNone, "write", SS_COMP, 0, 0, true},
    {"8-byte vendor command", 8, 0, 4, false, FakeSide::Answer::Done, kNone, "write", SS_COMP, 0, 0, false},
    {"no data: command", 6, kIn | kEv, 0, false, FakeSide::Answer::Done, kNone, "command", SS_COMP, 0, 0, true},
    {"check condition", 10, kIn | kEv, 512, false, FakeSide::Answer::CheckCondition, kNone, "read", SS_ERR, 0,
     STATUS_CHKCOND, true},
    {"adapter time-out passed on", 6, kIn | kEv, 36, false, FakeSide::Answer::Status, kTimedOut, "read", SS_ABORTED,
     HASTAT_COMMAND_TIMEOUT, 0, true},
    {"12-byte block refused", 12, kIn | kEv, 36, false, FakeSide::Answer::Done, kNone, "", SS_INVALID_SRB, 0, 0, true},
    {"16-byte block refused", 16, kEv, 0, false, FakeSide::Answer::Done, kNone, "", SS_INVALID_SRB, 0, 0, true},
    {"7-byte block refused", 7, kIn, 36, false, FakeSide::Answer::Done, kNone, "", SS_INVALID_SRB, 0, 0, false},
    {"empty block refused", 0, kIn | kEv, 36, false, FakeSide::Answer::Done, kNone, "", SS_INVALID_SRB, 0, 0, true},
    {"data without buffer refused", 10, kIn | kEv, 36, true, FakeSide::Answer::Done, kNone, "", SS_INVALID_SRB, 0, 0,
     true},
    {"last target of the adapter", 6, kIn | kEv, 36, false, FakeSide::Answer::Done, kNone, "read", SS_COMP, 0, 0, true,
     0, 7},
    {"adapter 7 refused", 6, kIn | kEv, 36, false, FakeSide::Answer::Done, kNone, "", SS_INVALID_HA, 0, 0, true, 7, 0},
    {"adapter 255 refused", 6, kIn, 36, false, FakeSide::Answer::Done, kNone, "", SS_INVALID_HA, 0, 0, false, 255, 0},
    {"target 200 refused", 6, kIn | kEv, 36, false, FakeSide::Answer::Done, kNone, "", SS_NO_DEVICE, 0, 0, true, 0,
     200},
    {"target 255 refused", 10, kEv, 0, false, FakeSide::Answer::Done, kNone, "", SS_NO_DEVICE, 0, 0, true, 0, 255},
};

TEST(SrbEmulation, ExecutesOrRefusesEachCommandAndReportsInTheBlock) {
  for (const ExecCase& c : kExecCases) {
    SCOPED_TRACE(c.name);
    FakeSide device;
    device.answer = c.answer;
    device.outcome = c.outcome;
    g_signalled.clear();
    std::vector<uint8_t> buffer(c.bufLen, 0);
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = c.flags;
    srb.SRB_HaId = c.ha;
    srb.SRB_Target = c.target;
    srb.SRB_BufLen = c.bufLen;
    // A nullBuffer row keeps its non-zero SRB_BufLen, which is the contradiction to be refused; a
    // length of 0 with a null pointer is a valid request without data.
    srb.SRB_BufPointer = c.nullBuffer || c.bufLen == 0 ? nullptr : buffer.data();
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = c.cdbLength;
    srb.SRB_HaStat = 0x77;  // stale values the bridge must overwrite
    srb.SRB_TargStat = 0x77;
    // Only the address of this local matters: it identifies the event, and Signal stores it
    // without reading through it.
    int event = 0;
    srb.SRB_PostProc = &event;
    // All 16 bytes are filled with distinct values, so a block passed on too long or shifted shows
    // up. A 6-byte command must arrive as 0x28 to 0x2D.
    for (int i = 0; i < 16; ++i) srb.CDBByte[i] = uint8_t(0x28 + i);

    // The return value is SS_PENDING even for refused requests; the real result is in SRB_Status,
    // already set when the call returns.
    EXPECT_EQ(EmulateSrb(&srb, device, true, &Signal), uint32_t(SS_PENDING));
    EXPECT_EQ(srb.SRB_Status, c.status);
    EXPECT_EQ(srb.SRB_HaStat, c.haStat);
    EXPECT_EQ(srb.SRB_TargStat, c.targStat);
    EXPECT_EQ(g_signalled.size(), c.signalled ? 1u : 0u);
    // EXPECT_EQ does not stop the test, so the emptiness check keeps a missing signal from turning
    // into an index out of range.
    if (c.signalled && !g_signalled.empty()) {
      EXPECT_EQ(g_signalled[0], &event);
    }
    if (*c.reaches == 0) {
      EXPECT_TRUE(device.calls.empty());
      continue;
    }
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].how, c.reaches);
    // Exactly the caller's bytes, at the caller's length.
    EXPECT_EQ(device.calls[0].cdb, std::vector<uint8_t>(srb.CDBByte, srb.CDBByte + c.cdbLength));
    EXPECT_EQ(device.calls[0].length, c.bufLen);
    if (c.answer == FakeSide::Answer::CheckCondition) {
      EXPECT_EQ(0, std::memcmp(srb.SenseArea, device.sense, 14));
    }
    // The buffer started as zeros, so finding the fake's fill byte in every position proves that
    // the device wrote into the caller's own memory for the full length.
    if (c.status == SS_COMP && std::string(c.reaches) == "read") {
      EXPECT_EQ(buffer, std::vector<uint8_t>(c.bufLen, device.fill));
    }
  }
}

TEST(SrbEmulation, OtherRequestsDoTheirJobOrSayTheyCannot) {
  FakeSide device;
  // This kind makes the fake report a transfer limit of 0x100000, the value expected below at
  // offset 8 of HA_Unique.
  device.kind = ASPI32_KIND_STI_LARGE;
  g_signalled.clear();

  SRB_HAInquiry ha{};
  ha.SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(EmulateSrb(&ha, device, true, &Signal), uint32_t(SS_COMP));
  EXPECT_EQ(ha.SRB_Status, SS_COMP);
  EXPECT_EQ(ha.HA_Count, 1);
  EXPECT_EQ(0, std::memcmp(ha.HA_ManagerId, "ASPI for WIN32  ", 16));
  uint32_t max = 0;
  // The limit lies inside a byte array, so it is copied out rather than read through a cast
  // pointer.
  std::memcpy(&max, ha.HA_Unique + 8, 4);
  EXPECT_EQ(max, 0x100000u);
  // One adapter is reported, so 0 is the only valid number here and 1 is already out of range.
  ha.SRB_HaId = 1;
  EXPECT_EQ(EmulateSrb(&ha, device, true, &Signal), uint32_t(SS_INVALID_HA));

  // The found column is passed as EmulateSrb's third argument. Type 0xEE is the value preset
  // before the call: a wrong adapter leaves it untouched, whereas a missing scanner overwrites it
  // with 0x1F.
  struct Case {
    const char* name;
    bool found;
    uint8_t ha;
    uint32_t status;
    uint8_t type;
  } const types[] = {{"scanner", true, 0, SS_COMP, 0x06},
                     {"none found", false, 0, SS_NO_DEVICE, 0x1F},
                     {"other adapter", true, 2, SS_INVALID_HA, 0xEE}};
  for (const Case& c : types) {
    SCOPED_TRACE(c.name);
    SRB_GDEVBlock d{};
    d.SRB_Cmd = SC_GET_DEV_TYPE;
    d.SRB_HaId = c.ha;
    d.SRB_DeviceType = 0xEE;
    EXPECT_EQ(EmulateSrb(&d, device, c.found, &Signal), c.status);
    EXPECT_EQ(d.SRB_Status, c.status);
    EXPECT_EQ(d.SRB_DeviceType, c.type);
  }

  // Nothing is ever pending, so there is nothing to abort; a reset is not done.
  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  EXPECT_EQ(EmulateSrb(&abort, device, true, &Signal), uint32_t(SS_ABORT_FAIL));
  for (uint8_t cmd : std::initializer_list<uint8_t>{SC_RESET_DEV, SC_RESCAN_SCSI_BUS, SC_GETSET_TIMEOUTS, 0x55}) {
    SRB_GetSetTimeouts other{};
    other.SRB_Cmd = cmd;
    EXPECT_EQ(EmulateSrb(&other, device, true, &Signal), uint32_t(SS_INVALID_CMD)) << int(cmd);
    EXPECT_EQ(other.SRB_Status, SS_INVALID_CMD);
  }
  EXPECT_EQ(EmulateSrb(nullptr, device, true, &Signal), uint32_t(SS_INVALID_SRB));
  // None of the requests above may turn into a device command or signal an event, even those that
  // succeed.
  EXPECT_TRUE(device.calls.empty());
  EXPECT_TRUE(g_signalled.empty());
}

// The ASPI side's own address reaches the scanner; beside it on its adapter
// there is nothing.
TEST(SrbEmulation, TheAspiSidesOwnAddressReachesTheScanner) {
  FakeSide device;
  device.kind = ASPI32_KIND_SCSI;
  // Makes the fake report adapter 1, target 3 as its own address.
  device.SwitchAddress(1, 3);
  // Address 0-0 is answered as well as 1-3. On the known adapter 1 a different target gives
  // SS_NO_DEVICE, while the unknown adapter 2 gives SS_INVALID_HA before the target counts.
  struct Case {
    uint8_t ha, target;
    uint8_t exec, type;
  } const cases[] = {{1, 3, SS_COMP, SS_COMP},
                     {0, 0, SS_COMP, SS_COMP},
                     {1, 4, SS_NO_DEVICE, SS_NO_DEVICE},
                     {2, 3, SS_INVALID_HA, SS_INVALID_HA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ha) + "-" + std::to_string(c.target));
    // The device is shared by all rows, so its record is emptied to count this row's commands
    // alone.
    device.calls.clear();
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = c.ha;
    srb.SRB_Target = c.target;
    srb.SRB_CDBLen = 6;
    EXPECT_EQ(EmulateSrb(&srb, device, true, &Signal), uint32_t(SS_PENDING));
    EXPECT_EQ(srb.SRB_Status, c.exec);
    EXPECT_EQ(device.calls.size(), c.exec == SS_COMP ? 1u : 0u);
    SRB_GDEVBlock d{};
    d.SRB_Cmd = SC_GET_DEV_TYPE;
    d.SRB_HaId = c.ha;
    d.SRB_Target = c.target;
    // Unlike an execution request, a device type request returns its final status directly.
    EXPECT_EQ(EmulateSrb(&d, device, true, &Signal), c.type);
  }
}

// Without a bridge a request is refused, but its status is set and an
// execution request's event signalled: a caller waiting on either goes on.
TEST(SrbEmulation, ARefusedRequestIsAnsweredInItsBlock) {
  g_signalled.clear();
  int event = 0;
  SRB_ExecSCSICmd exec{};
  exec.SRB_Cmd = SC_EXEC_SCSI_CMD;
  exec.SRB_Flags = SRB_EVENT_NOTIFY;
  exec.SRB_PostProc = &event;
  // A refusal returns the given status itself, not SS_PENDING.
  EXPECT_EQ(RefuseSrb(&exec, SS_ERR, &Signal), uint32_t(SS_ERR));
  EXPECT_EQ(exec.SRB_Status, SS_ERR);
  ASSERT_EQ(g_signalled.size(), 1u);
  EXPECT_EQ(g_signalled[0], &event);
  // Other kinds carry no event; their status is set all the same.
  for (uint8_t cmd : std::initializer_list<uint8_t>{SC_HA_INQUIRY, SC_GET_DEV_TYPE, SC_ABORT_SRB, 0x55}) {
    SRB_GetSetTimeouts other{};
    other.SRB_Cmd = cmd;
    EXPECT_EQ(RefuseSrb(&other, SS_ERR, &Signal), uint32_t(SS_ERR));
    EXPECT_EQ(other.SRB_Status, SS_ERR) << int(cmd);
  }
  // Still the one signal from the execution request: the loop added none.
  EXPECT_EQ(g_signalled.size(), 1u);
  // Without a block there is nowhere to store a status, so the result is SS_INVALID_SRB and not
  // the SS_ERR passed in.
  EXPECT_EQ(RefuseSrb(nullptr, SS_ERR, &Signal), uint32_t(SS_INVALID_SRB));
}

}  // namespace
