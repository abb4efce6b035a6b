/*
 * Builds SDK messages of several kinds and compares the texts made from them: DescribeMessage
 * gives the type name with its arguments, while DataHexLine gives the bytes a data message
 * carries.
 */
#include "device/queuetext.h"

#include <gtest/gtest.h>

#include <cstring>

#include "isis/sdkisis.h"
#include "sdklib/sdkmsg.h"

namespace {

TEST(QueueText, DescribesEveryKind) {
  EXPECT_EQ(vz::DescribeMessage(nullptr), "unknown message");
  SDKMsgWindowStartC start(0);
  EXPECT_EQ(vz::DescribeMessage(&start), "SDKMsgWindowStartC()");
  SDKMsgWindowDoneC windowDone;
  EXPECT_EQ(vz::DescribeMessage(&windowDone), "SDKMsgWindowDoneC()");
  SDKMsgBardataReadyC bar;
  EXPECT_EQ(vz::DescribeMessage(&bar), "SDKMsgBardataReadyC()");
}

TEST(QueueText, TagAndErrorMessages) {
  SDKMsgTagLongC tagLong(0x11a, 300);
  EXPECT_EQ(vz::DescribeMessage(&tagLong), "SDKMsgTagLongC(TAG_XRESOLUTION (0x11a), 300)");
  SDKMsgTagAsciiC tagText(0x50e, "A4 - 210 x 297 mm");
  EXPECT_EQ(vz::DescribeMessage(&tagText), "SDKMsgTagAsciiC(TAG_PAGESIZE (0x50e), \"A4 - 210 x 297 mm\")");
  SDKMsgTagRatC tagRat(0x11b, 200, 1);
  EXPECT_EQ(vz::DescribeMessage(&tagRat), "SDKMsgTagRatC(TAG_YRESOLUTION (0x11b), 200/1)");
  SDKMsgErrorC error(PIX_ERR_BATCHSEP);
  EXPECT_EQ(vz::DescribeMessage(&error), "SDKMsgErrorC(-4464)");
  SDKMsgScanDoneC done;
  EXPECT_EQ(vz::DescribeMessage(&done), "SDKMsgScanDoneC()");
  SDKMsgNextPageC next;
  EXPECT_EQ(vz::DescribeMessage(&next), "SDKMsgNextPageC()");
  EXPECT_EQ(vz::DataHexLine(&next), "");
}

TEST(QueueText, DataMessageShowsAddressLengthAndAtMost192Bytes) {
  SDKMsgDataC data(0, 1000);
  std::memset(data.GetData(), 0xAB, 1000);
  data.GetData()[0] = 0x01;
  const std::string text = vz::DescribeMessage(&data);
  // The buffer's address differs from run to run, so only the fixed parts are compared; rfind with
  // position 0 matches at the start alone.
  EXPECT_NE(text.find("1000 bytes)"), std::string::npos);
  EXPECT_EQ(text.rfind("SDKMsgDataC(0x", 0), 0u);
  const std::string hex = vz::DataHexLine(&data);
  // Three characters a byte, as in "AB ", so the 1000 bytes are cut to 192 and give 576
  // characters.
  EXPECT_EQ(hex.size(), 192u * 3);
  EXPECT_EQ(hex.substr(0, 6), "01 AB ");
  // The line follows the message's current length, not the 1000 bytes it was created with.
  data.SetLength(2);
  EXPECT_EQ(vz::DataHexLine(&data), "01 AB ");
}

}  // namespace
