#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "isis/sdkisis.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/sdksource.h"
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

// A message made by a source and inverted (a min-is-black page on its way to
// the application) gives inverted bytes however they are taken: range by
// range straight from the source, which is asked only for the ranges taken,
// or made whole in memory later. Inverted twice it gives the source's bytes.
TEST(SdkMsg, InvertedSourceMessageInvertsItsBytesAsTheyAreMade) {
  struct Source : SDKDataSourceC {
    mutable std::uint64_t widest = 0;  // the most bytes asked for at once
    bool CopyOut(std::uint8_t* dst, std::uint64_t offset, std::uint64_t n) const override {
      widest = std::max(widest, n);
      for (std::uint64_t i = 0; i < n; ++i) dst[i] = std::uint8_t(offset + i);
      return true;
    }
  };
  constexpr std::uint32_t kLength = 1000;
  std::vector<std::uint8_t> inverted(kLength);
  for (std::uint32_t i = 0; i < kLength; ++i) inverted[i] = std::uint8_t(~i);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "made whole" : "range by range");
    auto source = std::make_shared<Source>();
    SDKMsgDataC msg(0, source, kLength);
    msg.Invert();
    std::vector<std::uint8_t> got(kLength + 1, 0x5A);
    if (whole) {
      std::copy(msg.GetData(), msg.GetData() + kLength, got.begin());
    } else {
      for (std::uint32_t at = 0; at < kLength; at += 7)
        ASSERT_TRUE(msg.CopyOut(got.data() + at, at, std::min<std::uint32_t>(7, kLength - at)));
      EXPECT_EQ(source->widest, 7u);
    }
    EXPECT_TRUE(std::equal(inverted.begin(), inverted.end(), got.begin()));
    EXPECT_EQ(got[kLength], 0x5A);
    // Inverted again: the source's own bytes, whether made already or not.
    msg.Invert();
    ASSERT_TRUE(msg.CopyOut(got.data(), 0, kLength));
    for (std::uint32_t i = 0; i < kLength; ++i) ASSERT_EQ(got[i], std::uint8_t(i)) << i;
  }
  // An ordinary message is inverted in place.
  SDKMsgDataC plain(0, 3);
  const std::uint8_t bytes[3] = {0x00, 0xF0, 0x12};
  std::copy(bytes, bytes + 3, plain.GetData());
  plain.Invert();
  EXPECT_EQ(plain.GetData()[0], 0xFF);
  EXPECT_EQ(plain.GetData()[1], 0x0F);
  EXPECT_EQ(plain.GetData()[2], 0xED);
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
