// THR.DLL loaded by name as the driver does, and a grey window thresholded
// through the scan queue with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdklib/sdkfixq.h"
#include "sdklib/sdkscantags.h"
#include "sdklib/sdkthrload.h"

namespace {

namespace tag = sdk::tag;
using ::testing::ElementsAre;

// Loads the library, queues one window of 16 by 2 grey pixels and reads back packed black and
// white. The type opened at load, 5, is the last of the listed methods and the one the window asks
// for.
TEST(ThrDll, LoadsAndThresholdsAGreyWindow) {
  SDKThresholderC object;
  SDKThresholderLibC lib;
  ASSERT_TRUE(SDKLoadThresholder(object, lib));
  EXPECT_THAT(lib.methods, ElementsAre(4, 3, 5));
  EXPECT_FALSE(lib.version.empty());
  EXPECT_EQ(object.lOpenType, 5);

  SDKFixQueueC q;
  q.SetMaximum(0x7FFFFFFF);
  q.ResetSemaphore(100);
  auto L = [&](std::uint16_t t, std::intptr_t v) { q.PutBuffer(std::make_unique<SDKMsgTagLongC>(t, v)); };
  // The queue gets the object's address as a tag value, so the object must stay alive and loaded
  // until the window has been read.
  L(tag::kThresholder, reinterpret_cast<std::intptr_t>(&object));
  L(tag::kThresholdType, 5);
  q.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
  L(tag::kImageWidth, 16);
  L(tag::kImageLength, 2);
  L(tag::kCompression, 1);
  // Two lines: dark on the left half, light on the right.
  auto data = std::make_unique<SDKMsgDataC>(0, 32u);
  for (int i = 0; i < 32; ++i) data->GetData()[i] = (i % 16) < 8 ? 30 : 220;
  q.PutBuffer(std::move(data));
  q.PutBuffer(std::make_unique<SDKMsgWindowDoneC>());

  std::vector<std::uint8_t> bits;
  int bitsPerSample = 0;
  // An empty pointer from GetBuffer ends the loop. Data is appended, so the result does not depend
  // on how many messages carry it.
  while (SDKMsgPtr m = q.GetBuffer(1, {}, 1)) {
    if (m->GetType() == SDK_MSG_DATA) {
      auto& d = MsgAs<SDKMsgDataC>(*m);
      bits.insert(bits.end(), d.GetData(), d.GetData() + d.GetLength());
    }
    if (m->GetType() == SDK_MSG_TAG_LONG && MsgAs<SDKMsgTagLongC>(*m).m_wTag == tag::kBitsPerSample)
      bitsPerSample = static_cast<int>(MsgAs<SDKMsgTagLongC>(*m).m_lValue);
  }
  EXPECT_EQ(bitsPerSample, 1);
  // Eight pixels fill a byte and 1 is black: each line's eight dark pixels give 0xFF and its eight
  // light ones 0x00.
  EXPECT_THAT(bits, ElementsAre(0xFF, 0x00, 0xFF, 0x00));
  SDKUnloadThresholder(object, lib);
  EXPECT_FALSE(object.IsLoaded());
}

// A failed load reports false and leaves the object unloaded, with nothing thrown.
TEST(ThrDll, MissingLibraryLeavesThresholdingOff) {
  SDKThresholderC object;
  SDKThresholderLibC lib;
  EXPECT_FALSE(SDKLoadThresholder(object, lib, "NOSUCHTHR.DLL"));
  EXPECT_FALSE(object.IsLoaded());
}

}  // namespace
