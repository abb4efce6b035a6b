/*
 * Tests CommandLayerPort, which lets code that expects result codes work with a driver that
 * throws. FakeDriver records commands and log lines and throws a chosen code, while the functions
 * under test, such as ExecInquiry and SendGammaWorker, reach it only through the port.
 * PromptCapture stands in for the message box and keeps what would have been shown.
 */
#include "scsi/cmdport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vz {
namespace {

// The parts of a device driver the port uses: commands that throw, a log
// switch, INI settings and error texts.
struct FakeDriver {
  // Any value but 0 is thrown by both ExecRead and ExecWrite, after the command has been recorded,
  // so failed attempts can be counted too.
  int32_t failWith = 0;
  bool logOn = false;
  bool simulated = false;
  std::vector<std::string> logged;
  std::vector<std::string> commands;

  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
    commands.push_back(cdb.GetName());
    if (failWith) SDKThrow(failWith);
    // A recognisable fill lets a test see that the data reached the caller's buffer.
    std::memset(buffer, 0x5A, length);
  }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    commands.push_back(std::string(cdb.GetName()) + "+" + data.GetName());
    if (failWith) SDKThrow(failWith);
  }
  bool IsSimulated() const { return simulated; }
  bool IsDriverLogOn() const { return logOn; }
  void WriteLogFile(const char* text) { logged.emplace_back(text); }
  int32_t ReadIniInt(const char* key, int32_t fallback) {
    return std::string(key) == "ColorEdgeEmphasis" ? 0 : fallback;
  }
  bool GetString(int32_t code, char* text) {
    if (code == -4702) {
      std::strcpy(text, "Feeding Jam");
      return true;
    }
    // A code without a text throws instead of returning false, so the port has to cope with a
    // second error while it reports the first.
    SDKThrow(-4502);
  }
};

// Installs a prompt handler for its own lifetime and puts the previous one back at the end. The
// handler holds a pointer to this object, so it must not stay installed after the object is gone.
class PromptCapture {
 public:
  PromptCapture() {
    m_previous = SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      requests.push_back(r);
      return SDK_ANSWER_OK;
    });
  }
  ~PromptCapture() { SDKSetPromptHandler(m_previous); }
  std::vector<SDKPromptRequest> requests;

 private:
  SDKPromptHandler m_previous;
};

TEST(CommandLayerPort, ThrownCodesComeBackAsResults) {
  FakeDriver driver;
  CommandLayerPort port(driver);
  std::uint8_t inquiry[kInquiryDataSize] = {};
  EXPECT_EQ(ExecInquiry(port, inquiry), 0);
  EXPECT_EQ(inquiry[0], 0x5A);

  driver.failWith = -4523;
  EXPECT_EQ(ExecInquiry(port, inquiry), -4523);
  // ReadAutoLength has no result code to return, so a failure appears as length 0.
  EXPECT_EQ(ReadAutoLength(port, true), 0u);
  EXPECT_EQ(driver.commands.back(), "ModeSelectCDB+ModeSelectUnitsPage");
  EXPECT_EQ(driver.commands.size(), 4u);  // inquiry twice, two failed MODE SELECTs

  // The INI setting reaches the vendor page: 0 sets the edge-emphasis bit.
  driver.failWith = 0;
  ExtendedInquiry data{};
  ASSERT_EQ(GetExtendedInquiry(port, data), 0);
  EXPECT_EQ(data[28], 0x5A | 0x40);
}

TEST(CommandLayerPort, LogFollowsTheDriverLogSwitch) {
  FakeDriver driver;
  CommandLayerPort port(driver);
  ExtendedInquiry data{};
  ASSERT_EQ(GetExtendedInquiry(port, data), 0);
  EXPECT_TRUE(driver.logged.empty());
  // Changed after the port was built, so the port must ask the driver at the time of logging
  // rather than keep an early answer.
  driver.logOn = true;
  ASSERT_EQ(GetExtendedInquiry(port, data), 0);
  EXPECT_EQ(driver.logged, std::vector<std::string>{"GetExtendedInquiry"});
}

TEST(CommandLayerPort, FailedGammaSendShowsTheDriverTextThroughThePrompt) {
  PromptCapture prompts;
  FakeDriver driver;
  driver.failWith = -4702;
  CommandLayerPort port(driver);
  EXPECT_EQ(SendGammaWorker(port, std::vector<long>(256, 0), 0), -4702);
  ASSERT_EQ(prompts.requests.size(), 1u);
  EXPECT_EQ(prompts.requests[0].text, "Feeding Jam");
  EXPECT_EQ(prompts.requests[0].caption, "");
  // The mask picks the icon bits out of the style, leaving the choice of buttons untested.
  EXPECT_EQ(prompts.requests[0].style & 0xF0, SDK_PROMPT_ICONERROR);

  // A code without a text still gets its box.
  driver.failWith = -4410;
  // The text lookup throws -4502 for this code, yet the caller must still receive the original
  // -4410.
  EXPECT_EQ(SendGammaWorker(port, std::vector<long>(256, 0), 0), -4410);
  EXPECT_EQ(prompts.requests.size(), 2u);
}

}  // namespace
}  // namespace vz
