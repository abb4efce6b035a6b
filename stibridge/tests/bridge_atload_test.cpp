// The build started at load (the adjustment tool's): it looks for the scanner
// on the first call, not while it is loaded; it emulates ASPI over a USB
// scanner and passes every call to the system's ASPI layer otherwise.
// Built twice: with VZ_ATLOAD_SCSI the scanner is attached by SCSI only.
#include <gtest/gtest.h>

#include "simscanner/tests/scenariofolder.h"
#include "stibridge/tests/bridgeclient.h"

namespace {

#ifdef VZ_ATLOAD_SCSI
const ScenarioFolder g_scenario("vzsim-bridge-atload-scsi-",
                                "connection scsi\nscsi 1 3\nsheet front=text back=blank size=a6 count=1\n");
#else
const ScenarioFolder g_scenario("vzsim-bridge-atload-usb-",
                                "connection usb\nlarge-transfer no\nsheet front=text back=blank size=a6 count=1\n");
#endif

struct AtLoad {
  BridgeDll dll{"atload"};
  PFN_BridgeASPI32Buffer freeBuffer = dll.Ordinal<PFN_BridgeASPI32Buffer>(stibridge::kLoadOrdFreeASPI32Buffer);
  PFN_BridgeASPI32Buffer getBuffer = dll.Ordinal<PFN_BridgeASPI32Buffer>(stibridge::kLoadOrdGetASPI32Buffer);
  PFN_BridgeGetASPI32DllVersion version =
      dll.Ordinal<PFN_BridgeGetASPI32DllVersion>(stibridge::kLoadOrdGetASPI32DllVersion);
  PFN_BridgeGetASPI32SupportInfo support =
      dll.Ordinal<PFN_BridgeGetASPI32SupportInfo>(stibridge::kLoadOrdGetASPI32SupportInfo);
  PFN_BridgeSendASPI32Command send = dll.Ordinal<PFN_BridgeSendASPI32Command>(stibridge::kLoadOrdSendASPI32Command);
};

TEST(BridgeAtLoad, ExportsTheSixFunctionsInAlphabeticalOrder) {
  AtLoad b;
  ASSERT_NE(b.dll.module, nullptr);
  const char* names[] = {"FreeASPI32Buffer",     "GetASPI32Buffer",   "GetASPI32DllVersion",
                         "GetASPI32SupportInfo", "SendASPI32Command", "TranslateASPI32Address"};
  for (uint16_t n = 1; n <= 6; ++n)
    EXPECT_EQ(b.dll.Ordinal<void*>(n), b.dll.Named<void*>(names[n - 1])) << names[n - 1];
  EXPECT_EQ(b.dll.Named<void*>("StartASPI32"), nullptr);
  EXPECT_EQ(b.dll.Ordinal<void*>(7), nullptr);
}

#ifndef VZ_ATLOAD_SCSI

TEST(BridgeAtLoad, FindsTheUsbScannerOnTheFirstCallAndEmulates) {
  AtLoad b;
  ASSERT_NE(b.dll.module, nullptr);
  {
    // Loaded but not yet called: the scanner is free for others.
    DirectSti other;
    EXPECT_NE(other.device, nullptr);
  }
  EXPECT_EQ(b.support(), 0x0101u);
  {
    DirectSti other(200);  // now the bridge holds it
    EXPECT_EQ(other.device, nullptr);
  }
  AspiClient client(b.send);
  Bytes inquiry(36);
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());
  EXPECT_EQ(client.unsignalledOnReturn, 0);
  EXPECT_EQ(client.sentWithEvent, 1);
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 13), "ZERIN");
  SRB_HAInquiry ha{};
  ha.SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(b.send(&ha), uint32_t(SS_COMP));
  uint32_t max = 0;
  std::memcpy(&max, ha.HA_Unique + 8, 4);
  EXPECT_EQ(max, 0x10000u);  // the device does not offer large transfers
  const GreyPage page = ReadGreyPage(std::ref(client), 200, 1200, 0x10000);
  EXPECT_EQ(page.data.size(), 2016u * 200);
  ASPI32BUFF buffer{};
  buffer.AB_BufLen = 4096;
  EXPECT_EQ(b.getBuffer(&buffer), 0);
  EXPECT_EQ(b.version(), 0u);
}

#else

TEST(BridgeAtLoad, PassesEveryCallToTheAspiLayerWhenNoUsbScannerIsThere) {
  AtLoad b;
  ASSERT_NE(b.dll.module, nullptr);
  // The stand-in's own answers: two adapters (the scanner sits on adapter 1).
  EXPECT_EQ(b.support(), 0x0102u);
  EXPECT_EQ(b.version(), 0x43Cu);
  AspiClient client(b.send);
  client.ha = 1;
  client.target = 3;
  Bytes inquiry(36);
  EXPECT_TRUE(client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36).ok());
  EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 26), "VZ-5280CII");
  client.ha = 0;  // addressed as the caller says: nobody there
  const Reply nobody = client(Inquiry(), SRB_DIR_IN, inquiry.data(), 36);
  EXPECT_EQ(nobody.status, SS_ERR);
  EXPECT_EQ(nobody.haStat, HASTAT_SEL_TO);
  ASPI32BUFF buffer{};
  buffer.AB_BufLen = 4096;
  ASSERT_NE(b.getBuffer(&buffer), 0);
  EXPECT_NE(buffer.AB_BufPointer, nullptr);
  EXPECT_NE(b.freeBuffer(&buffer), 0);
}

#endif

}  // namespace
