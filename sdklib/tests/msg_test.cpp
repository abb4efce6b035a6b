#include <gtest/gtest.h>

#include <cstring>

#include "isis/sdkisis.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/sdktick.h"

namespace {

TEST(SdkMsg, CreateDataMessageOwnsMarkedBuffer) {
  SDKMsgDataPtr msg = CreateDataMessage(10000);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->GetType(), SDK_MSG_DATA);
  EXPECT_EQ(msg->GetLength(), 10000u);
  const std::uint8_t* p = msg->GetData();
  // Fill markers at the ends and every 512 bytes from 256 on.
  EXPECT_EQ(p[0], 0x6A);
  EXPECT_EQ(p[256], 0x6A);
  EXPECT_EQ(p[768], 0x6A);
  EXPECT_EQ(p[9472], 0x6A);
  EXPECT_EQ(p[9999], 0x6A);
  std::memset(msg->GetData(), 1, 10000);  // the whole range is writable (ASan checks)
}

TEST(SdkMsg, SharedBufferLivesUntilLastMessage) {
  SDKDataBufferC* buffer = SDKDataBufferC::Allocate(8192);
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer->GetData(), 0x11, 4096);
  std::memset(buffer->GetData() + 4096, 0x22, 4096);
  auto first = std::make_unique<SDKMsgDataC>(0, buffer, 0, 4096);
  auto second = std::make_unique<SDKMsgDataC>(0, buffer, 4096, 4096);
  EXPECT_EQ(buffer->Release(), 2);  // only the two messages hold it now
  EXPECT_EQ(second->GetData(), buffer->GetData() + 4096);
  first.reset();
  buffer->AddRef();
  EXPECT_EQ(buffer->Release(), 1);
  for (std::uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(second->GetData()[i], 0x22);
  second.reset();  // frees the buffer; the sanitizer reports a leak otherwise
}

// A page's pieces come in a few sizes, its last piece shorter, and each mode
// brings sizes of its own: a freed block serves the next piece of about its
// size, also after more sizes came than the pool keeps apart.
TEST(SdkMsg, FreedBlocksServeTheNextPiecesOfAboutTheirSize) {
  for (std::uint32_t k = 0; k < 40; ++k) {
    const std::uint32_t n = (k + 4) * 65536 + 30000;
    const std::uint8_t* first = nullptr;
    {
      SDKMsgDataPtr piece = CreateDataMessage(n);
      ASSERT_NE(piece, nullptr);
      first = piece->GetData();
      std::memset(piece->GetData(), 0x11, n);
    }
    SDKMsgDataPtr last = CreateDataMessage(n - 1000);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetData(), first) << n;
    EXPECT_EQ(last->GetLength(), n - 1000);
    EXPECT_EQ(last->GetData()[n - 1001], 0x6A);  // marked as a fresh block is
    std::memset(last->GetData(), 1, n - 1000);
  }
}

TEST(SdkMsg, KindsAndNames) {
  const std::pair<SDKMsgPtr, int> kinds[] = {
      {std::make_unique<SDKMsgWindowStartC>(1), 0},       {std::make_unique<SDKMsgWindowDoneC>(), 1},
      {std::make_unique<SDKMsgTagLongC>(256, 5), 2},      {std::make_unique<SDKMsgDataC>(0), 3},
      {std::make_unique<SDKMsgErrorC>(-4433), 4},         {std::make_unique<SDKMsgScanDoneC>(), 5},
      {std::make_unique<SDKMsgTagAsciiC>(0x50A, "x"), 6}, {std::make_unique<SDKMsgTagRatC>(282, 300, 1), 7},
      {std::make_unique<SDKMsgBardataReadyC>(), 8},       {std::make_unique<SDKMsgNextPageC>(), 9},
  };
  for (const auto& [msg, kind] : kinds) EXPECT_EQ(msg->GetType(), kind);
  EXPECT_STREQ(SDKMsgTypeName(3), "SDK_MSG_DATA,         // 3");
  EXPECT_STREQ(SDKMsgTypeName(9), "SDK_MSG_NEXTPAGE,     // 9");
  EXPECT_STREQ(SDKMsgTypeName(10), "unknown");
}

TEST(SdkMsg, TagAsciiKeepsOwnCopy) {
  char text[] = "abc";
  SDKMsgTagAsciiC msg(0x50A, text);
  text[0] = 'z';
  EXPECT_STREQ(msg.GetValue(), "abc");
}

TEST(SdkMsg, OnlyNoPageErrorsAreStamped) {
  const std::uint32_t before = sdk::TickCount();
  SDKMsgErrorC nopage(PIX_ERR_NOPAGE, true);
  const std::uint32_t after = sdk::TickCount();
  EXPECT_LE(nopage.m_dwTimeStamp - before, after - before);
  EXPECT_TRUE(nopage.m_bSimulate);
  SDKMsgErrorC batchsep(PIX_ERR_BATCHSEP);
  EXPECT_EQ(batchsep.m_dwTimeStamp, 0u);
  EXPECT_FALSE(batchsep.m_bSimulate);
}

}  // namespace
