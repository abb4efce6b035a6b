// The image-processing filter stage end to end under Wine: a page scanned
// by a scripted device passes the filter thread and a real rotation chain
// (PIXROT loaded by name) and reaches the application side upright.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "isis/sdkprompt.h"
#include "sdklib/filterstage.h"
#include "sdklib/tests/appside.h"
#include "sdklib/tests/scriptdrv.h"

SDKDriverBaseC* CreateDriverObject() { return new ScriptDriver; }

namespace {

namespace tag = sdk::tag;

// One 8-bit page of 4 x 8 pixels with distinct values, read in one go.
class PageDriver : public ScriptDriver {
 public:
  int32_t ScanReadFirstData(uint32_t, SDKMsgC** msg) override {
    SDKMsgDataPtr data = CreateDataMessage(32);
    for (uint8_t i = 0; i < 32; ++i) data->GetData()[i] = i;
    *msg = data.release();
    return PIX_ERR_ENDZONE;
  }
};

struct FilterPagesTest : ::testing::Test {
  PageDriver d;
  FilterPagesTest() {
    d.tags = {{tag::kScanType, tag::kScanFeeder},
              {tag::kFeeder, tag::kFeederPresent},
              {tag::kNoPageTimeout, 250},
              {0x113, 1},
              {0x114, 2},
              {tag::kImageWidth, 4},
              {tag::kImageLength, 8},
              {tag::kBitsPerSample, 8},
              {tag::kSamplesPerPixel, 1},
              {tag::kCompression, 1},
              {tag::kXResolution, 300},
              {tag::kYResolution, 200}};
    d.defaults = {{11000, 100}, {11001, 0}, {13000, 1}, {13001, 1}, {0, 0}};
  }
  int32_t Call(const std::function<void()>& f) { return AppCall(d, f); }
  std::vector<uint8_t> ReadWindow() { return ReadAppWindow(d, 10); }
};

TEST_F(FilterPagesTest, APageIsTurnedUprightByTheRotationChain) {
  d.sides = {ScriptSide{}};
  EXPECT_STREQ(d.GetFilterList(), "PIXROT,1");
  ASSERT_EQ(Call([&] { d.StartPage(true); }), 0);
  EXPECT_EQ(d.m_ScanState, ScanTags);
  ASSERT_EQ(Call([&] { d.Forward(0); }), 0);
  // The chain's tags reached the application: the page is 8 wide, 4 long,
  // and the resolutions swapped with the axes.
  EXPECT_EQ(d.tags[tag::kImageWidth], 8);
  EXPECT_EQ(d.tags[tag::kImageLength], 4);
  EXPECT_EQ(d.tags[tag::kXResolution], 200);
  EXPECT_EQ(d.tags[tag::kYResolution], 300);
  // Row y of the turned page is column y of the source from the bottom up.
  std::vector<uint8_t> want;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) want.push_back(uint8_t((7 - x) * 4 + y));
  EXPECT_EQ(ReadWindow(), want);
  // The end of the stack meets the chain's next-page message after the page,
  // then the end of the scan.
  for (int i = 0; i < 3 && d.m_ScanState != ScanIdle; ++i) EXPECT_EQ(Call([&] { d.DrainUntilScanEnds(); }), 0);
  EXPECT_EQ(d.m_ScanState, ScanIdle);
  // The filter thread ends right after its last message.
  for (int i = 0; i < 200 && d.m_bFilterThreadRunning; ++i) Sleep(10);
  EXPECT_FALSE(d.m_bFilterThreadRunning);
}

TEST_F(FilterPagesTest, AChainThatCannotBeBuiltEndsTheBatchWithItsError) {
  // No rotation driver of that name: the error reaches the application and
  // the scan thread is not left blocked on the filter thread's input.
  class MissingChain : public PageDriver {
   public:
    const char* GetFilterList() override { return "NOSUCHFILTER"; }
  } m;
  m.tags = d.tags;
  m.defaults = d.defaults;
  m.sides = {ScriptSide{}, ScriptSide{}, ScriptSide{}};
  SDKPromptHandler previous = SDKSetPromptHandler([](const SDKPromptRequest&) { return SDK_ANSWER_OK; });
  m.m_dwMessageStart = GetTickCount();
  EXPECT_EQ(CodeOf([&] { m.StartPage(true); }), PIX_ERR_PARAM);
  SDKSetPromptHandler(previous);
  EXPECT_EQ(m.m_ScanState, ScanIdle);
  EXPECT_TRUE(m.WaitScanThreadEnd(5000));
}

TEST_F(FilterPagesTest, AForeignExceptionInTheFilterThreadEndsTheBatchWithASoftwareError) {
  // The application thread asks for the list first; the filter thread's own
  // request throws something that is no ISIS error. It must not end the
  // process: the application gets -4433 and the driver ends normally.
  class ThrowingChain : public PageDriver {
   public:
    const char* GetFilterList() override {
      if (calls.fetch_add(1) == 0) return "PIXROT,1";
      throw std::runtime_error("not an ISIS error");
    }
    std::atomic<int> calls{0};
  } m;
  m.tags = d.tags;
  m.defaults = d.defaults;
  m.sides = {ScriptSide{}, ScriptSide{}, ScriptSide{}};
  m.m_dwMessageStart = GetTickCount();
  EXPECT_EQ(CodeOf([&] { m.StartPage(true); }), PIX_ERR_SOFTWARE);
  EXPECT_EQ(m.calls.load(), 2);
  EXPECT_EQ(m.m_ScanState, ScanIdle);
  EXPECT_TRUE(m.WaitScanThreadEnd(5000));
  EXPECT_FALSE(m.m_bFilterThreadRunning);
  EXPECT_EQ(AppCall(m, [&] { m.EndDriver(); }), 0);
}

}  // namespace
