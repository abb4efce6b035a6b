// The build started on request with a SCSI scanner only (ASPI stand-in,
// adapter 0, target 4), and the ASPI side's bounded wait for a command that
// never completes.
#include <gtest/gtest.h>

#include <chrono>

#include "simscanner/tests/scenariofolder.h"
#include "stibridge/aspi.h"
#include "stibridge/bridgeblocks.h"
#include "stibridge/tests/bridgeclient.h"

namespace {

// The target answers its first INQUIRY with CHECK CONDITION (unit attention);
// SLEEP (0xD9) never completes and stays pending until it is aborted.
const ScenarioFolder g_scenario("vzsim-bridge-aspi-",
                                "connection scsi\nscsi 0 4\naspi-timeout-ms 0\n"
                                "fault sense on=0x12 key=6 asc=0x29 count=1\n"
                                "fault hang on=0xD9 count=0\n"
                                "sheet front=text back=blank size=a6 count=1\n");

const char* ScsiModels(int32_t kind, int32_t index) {
  if (kind != MODELNAME_SCSI) return nullptr;
  return index == 0 ? "ZERIN VZ-5280C" : nullptr;
}

TEST(BridgeOverAspi, ProbesPastACheckConditionAndFindsTheScsiScanner) {
  BridgeDll dll("");
  auto start = dll.Ordinal<PFN_StartASPI32>(stibridge::kOrdStartASPI32);
  auto end = dll.Ordinal<PFN_EndASPI32>(stibridge::kOrdEndASPI32);
  auto info = dll.Ordinal<PFN_GetASPI32DeviceInfo>(stibridge::kOrdGetASPI32DeviceInfo);
  auto send = dll.Ordinal<PFN_BridgeSendASPI32Command>(stibridge::kOrdSendASPI32Command);
  ASSERT_TRUE(start && end && info && send);

  ASSERT_EQ(start(&ScsiModels), 1);
  ASPI32DEVICEINFO d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(info(&d), 1);
  EXPECT_EQ(d.dwKind, uint32_t(ASPI32_KIND_SCSI));
  EXPECT_EQ(d.nHaId, 0);
  EXPECT_EQ(d.nTargetId, 4);
  EXPECT_STREQ(d.szDeviceName, "ZERIN VZ-5280CII");
  EXPECT_STREQ(d.szInternalName, "ZERIN VZ-5280CII");
  EXPECT_EQ(d.dwMaxTransfer, 0x10000u);

  // The client's own adapter and target do not matter: the bridge sends to its scanner.
  AspiClient client(send);
  client.target = 6;
  Bytes inquiry(36);
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 13), "ZERIN");
  // CHECK CONDITION comes back with the scanner's sense.
  const Reply refused = client(Read10(0x77, 16), SRB_DIR_IN, inquiry.data(), 16);
  EXPECT_EQ(refused.status, SS_ERR);
  EXPECT_EQ(refused.targStat, STATUS_CHKCOND);
  EXPECT_EQ(refused.senseKey(), 0x05);
  EXPECT_EQ(end(), 1);

  // Names that match neither side: nothing found, commands fail with zero sense.
  ASSERT_EQ(start([](int32_t, int32_t index) -> const char* { return index == 0 ? "OTHER" : nullptr; }), 0);
  const Reply none = client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36);
  EXPECT_EQ(none.status, SS_ERR);
  EXPECT_EQ(none.sense[2], 0);
  EXPECT_EQ(end(), 1);
}

TEST(BridgeOverAspi, ACommandThatNeverCompletesIsAbortedAfterTheWaitLimit) {
  CAspi aspi;
  ASSERT_EQ(aspi.Probe(&ScsiModels), 1);
  aspi.SetWaitLimit(300);
  const uint8_t sleep[6] = {0xD9, 0, 0, 0, 0, 0};
  const auto before = std::chrono::steady_clock::now();
  const ExecOutcome hung = aspi.ExecSrb(0, 4, sleep, 6, SRB_DIR_OUT, nullptr, 0);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(hung.status, SS_ABORTED);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_GE(took, std::chrono::milliseconds(250));
  // The adapter gave the request back: the next command goes through.
  InquiryCDB cdb;
  InquiryData data;
  EXPECT_EQ(aspi.ExecRead(cdb, data).status, SS_COMP);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.Vendor.Data()), 5), "ZERIN");
}

}  // namespace
