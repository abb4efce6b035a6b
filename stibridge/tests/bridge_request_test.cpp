// The build started on request (the panel program's) over the Still Image and
// ASPI stand-ins, with a scanner attached both ways.
#include <gtest/gtest.h>

#include "simscanner/scanner.h"
#include "simscanner/tests/scenariofolder.h"
#include "stibridge/tests/bridgeclient.h"

namespace {

// One scenario for the whole program, set before any DLL is loaded: USB and
// SCSI (adapter 1, target 3), large transfers offered, equal sheets; the first
// SLEEP hangs until the Still Image device gives it up after 300 ms.
const ScenarioFolder g_scenario("vzsim-bridge-request-",
                                "connection both\nscsi 1 3\nlarge-transfer yes\nhang-ms 300\n"
                                "fault hang on=0xD9 count=1\n"
                                "sheet front=text back=blank size=a6 count=1 seed=5\n"
                                "sheet front=text back=blank size=a6 count=1 seed=5\n"
                                "sheet front=text back=blank size=a6 count=1 seed=5\n"
                                "sheet front=text back=blank size=a6 count=1 seed=5\n"
                                "sheet front=text back=blank size=a6 count=1 seed=5\n");

const char* PanelModels(int32_t kind, int32_t index) {
  static const char* const usb[] = {"ZERIN VZ-5280C USB", "ZERIN VZ-5280CII USB", nullptr};
  static const char* const scsi[] = {"ZERIN VZ-5280C", nullptr};
  if (index < 0 || index > 2) return nullptr;
  if (kind == MODELNAME_STI) return usb[index];
  return index < 2 ? scsi[index] : nullptr;
}

struct Bridge {
  BridgeDll dll{""};
  PFN_BridgeGetASPI32SupportInfo support =
      dll.Ordinal<PFN_BridgeGetASPI32SupportInfo>(stibridge::kOrdGetASPI32SupportInfo);
  PFN_BridgeSendASPI32Command send = dll.Ordinal<PFN_BridgeSendASPI32Command>(stibridge::kOrdSendASPI32Command);
  PFN_StartASPI32 start = dll.Ordinal<PFN_StartASPI32>(stibridge::kOrdStartASPI32);
  PFN_EndASPI32 end = dll.Ordinal<PFN_EndASPI32>(stibridge::kOrdEndASPI32);
  PFN_GetASPI32DeviceInfo info = dll.Ordinal<PFN_GetASPI32DeviceInfo>(stibridge::kOrdGetASPI32DeviceInfo);
  PFN_SwitchTarget switchTarget = dll.Ordinal<PFN_SwitchTarget>(stibridge::kOrdSwitchTarget);

  ASPI32DEVICEINFO Info() {
    ASPI32DEVICEINFO d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(info(&d), 1);
    return d;
  }
  ASPI32DEVICEINFO Target(uint32_t kind, int32_t ha, int32_t target) {
    ASPI32DEVICEINFO d{};
    d.dwSize = sizeof d;
    d.dwKind = kind;
    d.nHaId = ha;
    d.nTargetId = target;
    return d;
  }
};

TEST(BridgeOnRequest, ExportsByOrdinalAndRefusesEverythingBeforeStart) {
  Bridge b;
  ASSERT_NE(b.dll.module, nullptr);
  for (const char* name :
       {"GetASPI32SupportInfo", "SendASPI32Command", "FreeASPI32Buffer", "GetASPI32Buffer", "GetASPI32DllVersion",
        "TranslateASPI32Address", "StartASPI32", "EndASPI32", "GetASPI32DeviceInfo", "SwitchTarget"})
    EXPECT_NE(b.dll.Named<void*>(name), nullptr) << name;
  EXPECT_EQ(b.dll.Ordinal<void*>(6), nullptr);
  ASSERT_TRUE(b.support && b.send && b.start && b.end && b.info && b.switchTarget);

  EXPECT_EQ(b.support(), 0x0400u);
  ASPI32DEVICEINFO d{};
  d.dwSize = sizeof d;
  EXPECT_EQ(b.info(&d), 0);
  EXPECT_EQ(b.start(nullptr), 0);
  EXPECT_EQ(b.support(), 0x0400u);
  EXPECT_EQ(b.end(), 0);
  b.switchTarget(nullptr);  // no bridge: nothing happens
}

// One request the bridge refuses, as a caller that waits on its block or its
// event sees it.
struct Refusal {
  const char* name;
  uint8_t cmd, ha, target, cdbLength;
  uint8_t status;  // expected in the block
};

// Sends the request with an event asked for; expects its status set and, for
// an execution request, its event signalled at once.
void ExpectRefused(const Bridge& b, const Refusal& r, uint32_t expectedResult) {
  SCOPED_TRACE(r.name);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Every kind's fields lie inside an execution block; the bridge reads only
  // those of the kind named.
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = r.cmd;
  srb.SRB_Status = SS_PENDING;
  srb.SRB_HaId = r.ha;
  srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  srb.SRB_Target = r.target;
  uint8_t data[36] = {};
  srb.SRB_BufLen = sizeof data;
  srb.SRB_BufPointer = data;
  srb.SRB_SenseLen = 14;
  srb.SRB_CDBLen = r.cdbLength;
  srb.SRB_PostProc = event;
  std::memcpy(srb.CDBByte, Inquiry().data(), 6);
  if (r.cmd == SC_GET_DEV_TYPE) reinterpret_cast<SRB_GDEVBlock*>(&srb)->SRB_Target = r.target;
  EXPECT_EQ(b.send(&srb), expectedResult);
  EXPECT_EQ(srb.SRB_Status, r.status);
  if (r.cmd == SC_EXEC_SCSI_CMD) EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST(BridgeOnRequest, EveryRefusedRequestIsAnsweredInItsBlock) {
  Bridge b;
  const Refusal notStarted[] = {{"execution", SC_EXEC_SCSI_CMD, 0, 0, 6, SS_ERR},
                                {"adapter inquiry", SC_HA_INQUIRY, 0, 0, 0, SS_ERR},
                                {"unknown kind", 0x55, 0, 0, 6, SS_ERR}};
  for (const Refusal& r : notStarted) ExpectRefused(b, r, SS_ERR);

  ASSERT_EQ(b.start(&PanelModels), 1);
  const uint32_t commandsBefore = vzsim::Scanner::instance().snapshot().commandCount;
  const Refusal started[] = {
      {"execution at adapter 7", SC_EXEC_SCSI_CMD, 7, 0, 6, SS_INVALID_HA},
      {"execution at adapter 255", SC_EXEC_SCSI_CMD, 255, 0, 6, SS_INVALID_HA},
      {"execution at target 200", SC_EXEC_SCSI_CMD, 0, 200, 6, SS_NO_DEVICE},
      {"execution at target 255", SC_EXEC_SCSI_CMD, 0, 255, 6, SS_NO_DEVICE},
      {"12-byte block", SC_EXEC_SCSI_CMD, 0, 0, 12, SS_INVALID_SRB},
      {"adapter inquiry at 200", SC_HA_INQUIRY, 200, 0, 0, SS_INVALID_HA},
      {"adapter inquiry at 255", SC_HA_INQUIRY, 255, 0, 0, SS_INVALID_HA},
      {"device type at adapter 255", SC_GET_DEV_TYPE, 255, 0, 0, SS_INVALID_HA},
      {"device type at target 200", SC_GET_DEV_TYPE, 0, 200, 0, SS_NO_DEVICE},
      {"abort", SC_ABORT_SRB, 0, 0, 0, SS_ABORT_FAIL},
      {"time-outs", SC_GETSET_TIMEOUTS, 0, 0, 0, SS_INVALID_CMD},
      {"unknown kind", 0x55, 0, 0, 6, SS_INVALID_CMD},
  };
  // An execution request is complete when the call returns (pending, its
  // event set); the others answer their status.
  for (const Refusal& r : started) ExpectRefused(b, r, r.cmd == SC_EXEC_SCSI_CMD ? SS_PENDING : r.status);
  // None of them reached the scanner.
  EXPECT_EQ(vzsim::Scanner::instance().snapshot().commandCount, commandsBefore);

  EXPECT_EQ(b.end(), 1);
  for (const Refusal& r : notStarted) ExpectRefused(b, r, SS_ERR);
}

TEST(BridgeOnRequest, FindsTheUsbScannerAndDescribesIt) {
  Bridge b;
  ASSERT_EQ(b.start(&PanelModels), 1);
  EXPECT_EQ(b.support(), 0x0101u);

  // A record of the wrong size (or none at all) is refused and left alone.
  ASPI32DEVICEINFO small{};
  small.dwSize = 180;
  small.dwKind = 0xEEEE;
  EXPECT_EQ(b.info(&small), 0);
  EXPECT_EQ(small.dwKind, 0xEEEEu);
  EXPECT_EQ(b.info(nullptr), 0);
  EXPECT_EQ(b.info(reinterpret_cast<ASPI32DEVICEINFO*>(uintptr_t{0x10})), 0);

  const ASPI32DEVICEINFO d = b.Info();
  EXPECT_EQ(d.dwStarted, 1u);
  EXPECT_EQ(d.dwKind, uint32_t(ASPI32_KIND_STI_LARGE));
  EXPECT_EQ(d.nHaId, -1);
  EXPECT_EQ(d.nTargetId, -1);
  EXPECT_STREQ(d.szDeviceName, "ZERIN VZ-5280CII USB");
  EXPECT_GT(std::strlen(d.szInternalName), 0u);
  EXPECT_EQ(d.dwMaxTransfer, 0x100000u);

  // The adapter inquiry is filled; a reset is not done and says so.
  SRB_HAInquiry ha{};
  ha.SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(b.send(&ha), uint32_t(SS_COMP));
  EXPECT_EQ(ha.HA_Count, 1);
  SRB_GetSetTimeouts reset{};
  reset.SRB_Cmd = SC_RESET_DEV;
  EXPECT_EQ(b.send(&reset), uint32_t(SS_INVALID_CMD));
  // A second start without an end lets the first session go first: the
  // device lock is free for the new one at once.
  const auto before = GetTickCount64();
  EXPECT_EQ(b.start(&PanelModels), 1);
  EXPECT_LT(GetTickCount64() - before, 5000u);
  EXPECT_EQ(b.Info().dwKind, uint32_t(ASPI32_KIND_STI_LARGE));
  EXPECT_EQ(b.end(), 1);
  EXPECT_EQ(b.end(), 0);
  EXPECT_EQ(b.support(), 0x0400u);
}

TEST(BridgeOnRequest, AClientReadsThePageTheDriverReads) {
  GreyPage viaBridge;
  {
    Bridge b;
    ASSERT_EQ(b.start(&PanelModels), 1);
    // However the client learns of the end of a command, it reads the same
    // page: a client that waits on the event finds it set on return, one
    // that reads the block finds it final.
    using C = AspiClient::Completion;
    for (const C how : {C::WaitOnEvent, C::Poll, C::CheckBlockFirst}) {
      SCOPED_TRACE(int(how));
      AspiClient reader(b.send);
      reader.completion = how;
      const GreyPage page = ReadGreyPage(std::ref(reader), 200, 2400, 0x10000);
      EXPECT_EQ(reader.unsignalledOnReturn, 0);
      EXPECT_EQ(reader.sentWithEvent > 0, how != C::Poll);
      if (viaBridge.data.empty())
        viaBridge = page;
      else
        EXPECT_TRUE(page.data == viaBridge.data);
    }
    AspiClient client(b.send);
    // A command the scanner refuses: CHECK CONDITION with the bridge's own sense.
    Bytes data(16);
    const Reply refused = client(Read10(0x77, 16), SRB_DIR_IN, data.data(), 16);
    EXPECT_EQ(refused.status, SS_ERR);
    EXPECT_EQ(refused.targStat, STATUS_CHKCOND);
    EXPECT_EQ(refused.senseKey(), 0x05);  // ILLEGAL REQUEST
    EXPECT_EQ(refused.sense[0], 0x70);
    // A command the device never completes comes back failed, not done, once
    // the device gives it up; the next one goes through.
    const auto before = GetTickCount64();
    const Reply hung = client({0xD9, 0, 0, 0, 0, 0}, 0, nullptr, 0);
    EXPECT_EQ(hung.status, SS_ERR);
    EXPECT_LT(GetTickCount64() - before, 5000u);
    Bytes again(36);
    EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, again.data(), 36).ok());
    // A 12-byte block is refused whole: nothing is sent.
    const Reply longer = client({0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_IN, data.data(), 16);
    EXPECT_EQ(longer.status, SS_INVALID_SRB);
    EXPECT_EQ(b.end(), 1);
  }
  for (const Reply& r : viaBridge.steps) EXPECT_TRUE(r.ok()) << int(r.status);
  ASSERT_GT(viaBridge.data.size(), 0x10000u);

  DirectSti driver;
  ASSERT_NE(driver.device, nullptr);
  const GreyPage direct = ReadGreyPage(std::ref(driver), 200, 2400, 0x10000);
  EXPECT_EQ(viaBridge.inquiry, direct.inquiry);
  EXPECT_EQ(std::string(viaBridge.inquiry.begin() + 8, viaBridge.inquiry.begin() + 26), "ZERIN   VZ-5280CII");
  EXPECT_EQ(viaBridge.data.size(), direct.data.size());
  EXPECT_TRUE(viaBridge.data == direct.data);
  EXPECT_EQ(0, std::memcmp(viaBridge.end.sense, direct.end.sense, 14));
}

TEST(BridgeOnRequest, SwitchTargetRoutesToTheAspiTargetAndBack) {
  Bridge b;
  ASSERT_EQ(b.start(&PanelModels), 1);
  AspiClient client(b.send);
  Bytes inquiry(36);

  // The ASPI side was probed too and holds the scanner at adapter 1, target 3.
  ASPI32DEVICEINFO to = b.Target(ASPI32_KIND_SCSI, 1, 3);
  b.switchTarget(&to);
  ASPI32DEVICEINFO d = b.Info();
  EXPECT_EQ(d.dwKind, uint32_t(ASPI32_KIND_SCSI));
  EXPECT_EQ(d.nHaId, 1);
  EXPECT_EQ(d.nTargetId, 3);
  EXPECT_STREQ(d.szDeviceName, "ZERIN VZ-5280CII");
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());
  EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 26), "VZ-5280CII");

  // Nobody answers at adapter 0, target 5: the commands really go through ASPI.
  to = b.Target(ASPI32_KIND_SCSI, 0, 5);
  b.switchTarget(&to);
  const Reply nobody = client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36);
  EXPECT_EQ(nobody.status, SS_ERR);
  EXPECT_EQ(nobody.haStat, HASTAT_SEL_TO);

  // Negative values keep the probed address.
  to = b.Target(ASPI32_KIND_SCSI, -1, -1);
  b.switchTarget(&to);
  d = b.Info();
  EXPECT_EQ(d.nHaId, 1);
  EXPECT_EQ(d.nTargetId, 3);
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());

  to = b.Target(ASPI32_KIND_STI, 0, 0);
  b.switchTarget(&to);
  EXPECT_EQ(b.Info().dwKind, uint32_t(ASPI32_KIND_STI_LARGE));
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());

  to = b.Target(ASPI32_KIND_SCSI, 0, 5);
  b.switchTarget(&to);
  b.switchTarget(nullptr);
  d = b.Info();
  EXPECT_EQ(d.dwKind, uint32_t(ASPI32_KIND_STI_LARGE));
  EXPECT_EQ(d.nHaId, -1);
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());
  EXPECT_EQ(b.end(), 1);
}

}  // namespace
