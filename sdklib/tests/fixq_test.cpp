// The fix-up chain seen from both ends: messages put into the scan queue as
// the scan thread does, messages taken from the top as the application side
// does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "platform/thr/thrcore.h"
#include "sdklib/sdkfixq.h"
#include "sdklib/sdkscantags.h"
#include "sdklib/sdksource.h"

namespace {

namespace tag = sdk::tag;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

SDKMsgPtr Long(std::uint16_t t, std::intptr_t v) { return std::make_unique<SDKMsgTagLongC>(t, v); }
SDKMsgPtr Start() { return std::make_unique<SDKMsgWindowStartC>(1); }
SDKMsgPtr Done() { return std::make_unique<SDKMsgWindowDoneC>(); }
// The plane number matters just for the regrouping test; elsewhere the data goes in as plane 0.
SDKMsgPtr Bytes(std::vector<std::uint8_t> bytes, std::int32_t plane = 0) {
  auto m = std::make_unique<SDKMsgDataC>(plane, static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), m->GetData());
  return m;
}

// Gives each message a short text so that a whole output sequence can be compared at once. The
// buffer s is reused, which is fine because each result is copied into a std::string before the
// next use.
std::string Describe(SDKMsgC& m) {
  char s[96];
  switch (m.GetType()) {
    case SDK_MSG_WINDOW_START: return "start";
    case SDK_MSG_WINDOW_DONE: return "done";
    case SDK_MSG_NEXTPAGE: return "next";
    case SDK_MSG_SCAN_DONE: return "scandone";
    case SDK_MSG_TAG_LONG:
      std::snprintf(s, sizeof s, "tag %d=%ld", MsgAs<SDKMsgTagLongC>(m).m_wTag,
                    static_cast<long>(MsgAs<SDKMsgTagLongC>(m).m_lValue));
      return s;
    case SDK_MSG_TAG_RAT:
      std::snprintf(s, sizeof s, "rat %d=%d/%d", MsgAs<SDKMsgTagRatC>(m).m_wTag, MsgAs<SDKMsgTagRatC>(m).m_lNumerator,
                    MsgAs<SDKMsgTagRatC>(m).m_lDenominator);
      return s;
    case SDK_MSG_ERROR: std::snprintf(s, sizeof s, "error %d", MsgAs<SDKMsgErrorC>(m).m_lError); return s;
    case SDK_MSG_DATA: {
      auto& d = MsgAs<SDKMsgDataC>(m);
      // Up to 16 bytes are spelled out in hex; longer data shows its length alone, so tests on
      // large windows collect the bytes through Take instead.
      if (d.GetLength() > 16) return "data " + std::to_string(d.GetLength());
      std::string out = "data";
      for (std::uint32_t i = 0; i < d.GetLength(); ++i) {
        std::snprintf(s, sizeof s, " %02x", d.GetData()[i]);
        out += s;
      }
      return out;
    }
    default: return "other";
  }
}

// A scan queue with flow control out of the way, so one thread can put a
// whole window and then take it.
template <class Queue = SDKFixQueueC>
struct Chain {
  Queue q;
  Chain() {
    q.SetMaximum(0x7FFFFFFF);
    q.ResetSemaphore(1000);
  }
  void Put(SDKMsgPtr m) { q.PutBuffer(std::move(m)); }
  // The fold over the comma operator puts the messages strictly from left to right, so the
  // argument order is the queue order.
  template <class... M>
  void PutAll(M... m) {
    (Put(std::move(m)), ...);
  }
  // Everything that comes out, described; data bytes of all messages joined.
  std::vector<std::string> Take(std::vector<std::uint8_t>* data = nullptr) {
    std::vector<std::string> out;
    // A null message means that nothing more can be taken at present, and ends the loop. That need
    // not be the end of a window: a stage may still hold bytes that wait for more input.
    while (SDKMsgPtr m = q.GetBuffer(1, {}, 1)) {
      if (data != nullptr && m->GetType() == SDK_MSG_DATA) {
        auto& d = MsgAs<SDKMsgDataC>(*m);
        data->insert(data->end(), d.GetData(), d.GetData() + d.GetLength());
        // Each data message still leaves one entry, so the number of messages stays visible
        // although the bytes are joined.
        out.push_back("data");
        continue;
      }
      out.push_back(Describe(*m));
    }
    return out;
  }
};

TEST(FixChain, EightBitGreyPacksToFourBit) {
  Chain c;
  c.PutAll(Long(tag::kNibblePack, 1), Start(), Long(tag::kImageWidth, 5), Long(tag::kSamplesPerPixel, 1),
           Long(tag::kBitsPerSample, 8), Long(tag::kCompression, 1), Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
           Bytes({0xDE, 0xF0, 0x11, 0x22}), Done());
  EXPECT_THAT(c.Take(), ElementsAre("start", "tag 256=5", "tag 277=1", "tag 258=8", "tag 259=1", "tag 258=4",
                                    "data 13 57 90 bd f1 20", "done"));
}

TEST(FixChain, ColourReducesToPaletteIndexes) {
  {
    SCOPED_TRACE("8-bit: a pixel split between two messages");
    Chain c;
    // Each 8-bit sample v is reduced to v * 6 / 256, a level from 0 to 5. The pixel 255, 0, 128
    // has levels 5, 0, 3, so its index is 36 * 5 + 6 * 0 + 3 = 183, or b7. Its third sample
    // arrives in the second message, so the stage has to keep the first two until then.
    c.PutAll(Long(tag::kColorReductionMethod, 2), Start(), Long(tag::kSamplesPerPixel, 3), Long(tag::kBitsPerSample, 8),
             Long(tag::kImageWidth, 2), Long(tag::kPhotometric, 2), Bytes({255, 0}), Bytes({128, 0, 0, 0}), Done());
    EXPECT_THAT(c.Take(), ElementsAre("start", "tag 277=3", "tag 258=8", "tag 256=2", "tag 262=2", "tag 262=2",
                                      "tag 277=1", "tag 258=8", "tag 262=3", "tag 320=0", "data b7 00", "done"));
  }
  {
    SCOPED_TRACE("1-bit, width 3, two lines: 101 011 110 then fill bits");
    Chain c;
    // Nine bits per line take two bytes. AF 7F starts with 101 011 110, the values 5, 3 and 6,
    // which come out as 53 60 at four bits each. The second line, AF 00, has the same pixels but
    // zeros as fill instead of ones, so equal output shows that the fill is ignored.
    c.PutAll(Long(tag::kColorReductionMethod, 3), Start(), Long(tag::kSamplesPerPixel, 3), Long(tag::kBitsPerSample, 1),
             Long(tag::kImageWidth, 3), Long(tag::kPhotometric, 2), Bytes({0xAF, 0x7F, 0xAF}), Bytes({0x00}), Done());
    auto out = c.Take();
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[7], "tag 258=4");
    EXPECT_EQ(out[10], "data 53 60 53 60");
  }
  {
    SCOPED_TRACE("4-bit levels map onto the six-level cube");
    Chain c;
    // r=15 g=4 b=8 -> 36*5 + 6*1 + 3 = 189
    c.PutAll(Long(tag::kColorReductionMethod, 2), Start(), Long(tag::kSamplesPerPixel, 3), Long(tag::kBitsPerSample, 4),
             Long(tag::kImageWidth, 1), Long(tag::kPhotometric, 2), Bytes({0xF4, 0x80}), Done());
    // Four-bit samples scale as v * 6 / 16, which gives the levels 5, 1 and 3 for 15, 4 and 8. The
    // spare low half of the second input byte adds no pixel.
    EXPECT_EQ(c.Take()[10], "data bd");
  }
  {
    SCOPED_TRACE("reduction method 0 leaves colour alone");
    Chain c;
    SCOPED_TRACE("...and white-is-zero colour is inverted to RGB");
    // No photometric tag is sent here, and three-sample data without one is treated as
    // white-is-zero. The stage therefore announces tag 262=2 and sends 255 - v for each byte: 1,
    // 2, 3 become fe, fd, fc.
    c.PutAll(Start(), Long(tag::kSamplesPerPixel, 3), Long(tag::kBitsPerSample, 8), Bytes({1, 2, 3}), Done());
    EXPECT_THAT(c.Take(), ElementsAre("start", "tag 277=3", "tag 258=8", "tag 262=2", "data fe fd fc", "done"));
  }
}

TEST(FixChain, PhotometricOneIsInverted) {
  Chain c;
  // The scanned tag 262=1 still comes out, followed by 262=0 before the first data; a reader that
  // lets the later tag win gets the right meaning. The second message must be inverted too,
  // without the tag being sent again.
  c.PutAll(Start(), Long(tag::kPhotometric, 1), Bytes({0x00, 0xF0, 0x12}), Bytes({0xFF}), Done());
  EXPECT_THAT(c.Take(), ElementsAre("start", "tag 262=1", "tag 262=0", "data ff 0f ed", "data 00", "done"));
}

TEST(FixChain, LineFillBytesAreStripped) {
  Chain c;
  std::vector<std::uint8_t> lines;
  // Ten pixels are padded to 12 bytes, the next multiple of 4. Pixel values go no higher than 2 *
  // 16 + 9 = 41, so a fill byte 0xEE left in the output cannot pass for a pixel.
  for (int line = 0; line < 3; ++line) {
    for (int i = 0; i < 10; ++i) lines.push_back(static_cast<std::uint8_t>(line * 16 + i));
    lines.push_back(0xEE);
    lines.push_back(0xEE);
  }
  // Split inside the fill of the first line and inside the second line.
  c.PutAll(Long(tag::kLineAlignment, 4), Start(), Long(tag::kImageWidth, 10), Long(tag::kBitsPerSample, 8),
           Bytes({lines.begin(), lines.begin() + 11}), Bytes({lines.begin() + 11, lines.begin() + 17}),
           Bytes({lines.begin() + 17, lines.end()}), Done());
  std::vector<std::uint8_t> data;
  auto out = c.Take(&data);
  ASSERT_EQ(data.size(), 30u);
  for (int line = 0; line < 3; ++line)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(data[line * 10 + i], line * 16 + i);
  EXPECT_EQ(std::count(out.begin(), out.end(), "tag 41055=4"), 0);  // the private tag stays inside
}

TEST(FixChain, ColourPlaneLinesBecomeInterleaved) {
  Chain c;
  // Each line arrives as its three colour lines in turn: 1 2, then 11 12, then 21 22. Taking one
  // sample from each gives 1 11 21 and 2 12 22. The cut between 21 and 22 means that the first
  // line cannot be finished until the second message is there.
  c.PutAll(Start(), Long(tag::kImageWidth, 2), Long(tag::kBitsPerSample, 8), Long(tag::kSamplesPerPixel, 3),
           Long(tag::kPhotometric, 2), Long(tag::kPlanarConfiguration, 5000), Bytes({1, 2, 11, 12, 21}),
           Bytes({22, 3, 4, 13, 14, 23, 24}), Done());
  EXPECT_THAT(c.Take(), ElementsAre("start", "tag 256=2", "tag 258=8", "tag 277=3", "tag 262=2", "tag 284=5000",
                                    "tag 262=2", "tag 284=1", "data 01 0b 15 02 0c 16 03 0d 17 04 0e 18", "done"));
}

// One output line larger than a whole 64 KB output message.
TEST(FixChain, InterleavedLineLongerThanAnOutputMessage) {
  Chain c;
  // A line of three planes is 90000 bytes, so its interleaved form has to be spread over more than
  // one output message.
  const std::uint32_t width = 30000;
  c.PutAll(Start(), Long(tag::kImageWidth, width), Long(tag::kBitsPerSample, 8), Long(tag::kSamplesPerPixel, 3),
           Long(tag::kPhotometric, 2), Long(tag::kPlanarConfiguration, 5000));
  for (int line = 0; line < 2; ++line) {
    auto m = std::make_unique<SDKMsgDataC>(0, 3 * width);
    // The value is the plane number plus 3 for the second line, so any output byte tells which
    // line and plane it was taken from.
    for (std::uint32_t i = 0; i < 3 * width; ++i) m->GetData()[i] = static_cast<std::uint8_t>(i / width + line * 3);
    c.Put(std::move(m));
  }
  c.Put(Done());
  std::vector<std::uint8_t> data;
  c.Take(&data);
  ASSERT_EQ(data.size(), 2u * 3 * width);
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[1], 1);
  EXPECT_EQ(data[2], 2);
  // Pixel 17 of the second line, third plane: 2 + 1 * 3 = 5. It lies beyond the first 90000 bytes,
  // so it also checks that the second line starts in the right place.
  EXPECT_EQ(data[3 * width + 3 * 17 + 2], 5);
}

// Pieces whose bytes are made as they are taken (sides split out of a
// sheet's stream) come out as the same bytes in memory would: plane lines
// longer than the chunks they are taken in, pieces that end mid-line,
// white-is-zero colour inverted on the way. A piece whose bytes are gone
// ends the window with -4500.
TEST(FixChain, ColourPiecesMadeAsTheyAreTakenComeOutAsFromMemory) {
  struct Stream : SDKDataSourceC {
    std::vector<std::uint8_t> bytes;
    std::uint64_t from = 0;
    bool gone = false;
    bool CopyOut(std::uint8_t* dst, std::uint64_t offset, std::uint64_t n) const override {
      // The offset counts from the start of this piece, and from moves it to its place in the
      // sheet. A request past the end fails in the same way as lost bytes, without a partial copy.
      if (gone || from + offset + n > bytes.size()) return false;
      std::copy_n(bytes.begin() + std::ptrdiff_t(from + offset), n, dst);
      return true;
    }
  };
  const std::uint32_t width = 30001, lines = 3;
  std::vector<std::uint8_t> planes(3u * width * lines);
  // The term i / 251 keeps the pattern from repeating every 256 bytes, so a piece put at the wrong
  // offset does not go unnoticed.
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // A plane line is 30001 bytes, so none of the inner cuts falls on a line end, and the second
  // piece is a single byte.
  const std::uint32_t cuts[] = {0, 100001, 100002, 200000, 3u * width * lines};
  // With 2 the samples are only rearranged; with 0 they must be inverted as well.
  for (const std::intptr_t photometric : {2, 0}) {
    SCOPED_TRACE("photometric " + std::to_string(photometric));
    auto window = [&](Chain<>& c, bool fromSource, bool gone) {
      c.PutAll(Start(), Long(tag::kImageWidth, width), Long(tag::kBitsPerSample, 8), Long(tag::kSamplesPerPixel, 3),
               Long(tag::kPhotometric, photometric), Long(tag::kPlanarConfiguration, 5000));
      for (std::size_t k = 0; k + 1 < std::size(cuts); ++k) {
        const std::uint32_t n = cuts[k + 1] - cuts[k];
        if (!fromSource) {
          c.Put(Bytes({planes.begin() + cuts[k], planes.begin() + cuts[k + 1]}));
          continue;
        }
        auto source = std::make_shared<Stream>();
        source->bytes = planes;
        source->from = cuts[k];
        // Just the third of the four pieces is lost, so the failure comes in the middle of a
        // window that began well.
        source->gone = gone && k == 2;
        c.Put(std::make_unique<SDKMsgDataC>(0, source, n));
      }
      c.Put(Done());
    };
    Chain<> inMemory, made, lost;
    window(inMemory, false, false);
    window(made, true, false);
    window(lost, true, true);
    std::vector<std::uint8_t> expected, got, partial;
    const std::vector<std::string> shape = inMemory.Take(&expected);
    ASSERT_EQ(expected.size(), planes.size());
    // The texts must agree too, so both ways have to give the same tags and the same number of
    // data messages, not merely the same bytes.
    EXPECT_EQ(made.Take(&got), shape);
    EXPECT_TRUE(got == expected);
    const std::vector<std::string> failed = lost.Take(&partial);
    EXPECT_NE(std::find(failed.begin(), failed.end(), "error -4500"), failed.end());
    // The error takes the place of the window end; a consumer must not see a "done" after it.
    EXPECT_EQ(std::find(failed.begin(), failed.end(), "done"), failed.end());
  }
}

TEST(FixChain, WindowFailingBeforeDataGivesTheErrorAlone) {
  Chain c;
  // The start and the width tag do not come out at all. A window that fails before its first data
  // is reported by its error alone, so the consumer never sees a window opened for it.
  c.PutAll(Start(), Long(tag::kImageWidth, 8), std::make_unique<SDKMsgErrorC>(PIX_ERR_NOPAGE),
           std::make_unique<SDKMsgScanDoneC>());
  EXPECT_THAT(c.Take(), ElementsAre("error -4401", "scandone"));
}

TEST(FixChain, ColourPlanesAreRegroupedInOrder) {
  Chain c;
  // The second message of a plane belongs to the next group. The arrival order of planes 2, 3, 1,
  // 2, 1, 3 is put back to 1, 2, 3, 1, 2, 3, and data that comes early is held until its turn.
  c.PutAll(Start(), Bytes({2}, 2), Bytes({3}, 3), Bytes({1}, 1), Bytes({5}, 2), Bytes({4}, 1), Bytes({6}, 3), Done());
  EXPECT_THAT(c.Take(), ElementsAre("start", "data 01", "data 02", "data 03", "data 04", "data 05", "data 06", "done"));
}

// A stage that cannot get memory for its output ends that window with -4500
// and drops the rest of it; the next window is converted normally.
struct FailingChain : SDKFixQueueC {
  // The number of allocations still to be refused; once it is used up, requests go to the real
  // allocator.
  int failures = 1;
  SDKMsgDataPtr AllocateOutput(std::uint32_t capacity, bool zero) override {
    if (failures > 0) return --failures, nullptr;
    return SDKFixQueueC::AllocateOutput(capacity, zero);
  }
};

TEST(FixChain, FailedOutputAllocationEndsTheWindowWithOutOfMemory) {
  Chain<FailingChain> c;
  // Two lines of two pixels each, followed by a page message that belongs to no window and
  // therefore must get through even when the window before it failed.
  auto window = [&] {
    c.PutAll(Start(), Long(tag::kImageWidth, 2), Long(tag::kBitsPerSample, 8), Bytes({0x10, 0x20}), Bytes({0x30, 0x40}),
             Done(), std::make_unique<SDKMsgNextPageC>());
  };
  // Sent once ahead of both windows, the packing request stays in force for the second one.
  c.Put(Long(tag::kNibblePack, 1));
  window();
  window();
  // In the first window the error appears where the new depth tag would have been, and its
  // remaining data and end are dropped. In the second, 10 20 and 30 40 pack to 12 and 34 and leave
  // joined in one message.
  EXPECT_THAT(c.Take(), ElementsAre("start", "tag 256=2", "tag 258=8", "error -4500", "next",  //
                                    "start", "tag 256=2", "tag 258=8", "tag 258=4", "data 12 34", "done", "next"));
}

TEST(FixChain, AbortedScanLeavesNothingBehind) {
  Chain c;
  c.PutAll(Long(tag::kNibblePack, 1), Start(), Long(tag::kImageWidth, 3), Long(tag::kBitsPerSample, 8),
           Bytes({1, 2, 3, 4}));
  ASSERT_EQ(c.Take().size(), 4u);  // start, two tags, packing tag; the odd byte waits
  c.PutAll(Start(), Bytes({9}));
  // At this point the chain holds converted bytes from the first window as well as the new, unread
  // messages; the clear has to drop both.
  EXPECT_GT(c.q.ClearAll(), 0u);
  c.PutAll(Start(), Long(tag::kImageWidth, 1), Bytes({0xAB}), Done());
  // Leftover bytes would show up in front of a0. The depth tag 258=4 is still sent, so clearing
  // removes the data but keeps the packing request made before the window.
  EXPECT_THAT(c.Take(), ElementsAre("start", "tag 256=1", "tag 258=4", "data a0", "done"));
}

// The converting stages work on runs of samples; runs end at line ends,
// message ends and full output messages. Whole windows of long lines, cut
// into messages of awkward sizes, must come out exactly as the per-sample
// definition of each conversion says.
TEST(FixChain, ConversionsOfLongLinesMatchTheirDefinition) {
  struct Case {
    const char* name;
    std::int32_t width, samples, photometric, planar, reduction, nibble;
    std::uint32_t lines;
    // The expected output of one line (the reference), from its input line.
    std::vector<std::uint8_t> (*line)(const std::uint8_t* in, std::int32_t width);
  };
  // The reference for packing: a pair shares one byte, and an odd last pixel gets a zero low half.
  // A line of 2479 pixels takes 1240 bytes, the same as one of 2480.
  auto nibbles = [](const std::uint8_t* in, std::int32_t width) {
    std::vector<std::uint8_t> out;
    for (std::int32_t x = 0; x < width; x += 2)
      out.push_back(static_cast<std::uint8_t>((in[x] & 0xF0) | (x + 1 < width ? in[x + 1] >> 4 : 0)));
    return out;
  };
  auto inverted = [](const std::uint8_t* in, std::int32_t width) {
    std::vector<std::uint8_t> out;
    for (std::int32_t x = 0; x < width; ++x) out.push_back(static_cast<std::uint8_t>(255 - in[x]));
    return out;
  };
  // Reads one sample from each of the three plane lines for every x, which is the plain definition
  // of interleaving without any buffering.
  auto interleaved = [](const std::uint8_t* in, std::int32_t width) {
    std::vector<std::uint8_t> out;
    for (std::int32_t x = 0; x < width; ++x)
      for (std::int32_t plane = 0; plane < 3; ++plane) out.push_back(in[plane * width + x]);
    return out;
  };
  // The highest sample gives 255 * 6 / 256 = 5, so the indexes run from 0 to 215.
  auto palette = [](const std::uint8_t* in, std::int32_t width) {
    std::vector<std::uint8_t> out;
    for (std::int32_t x = 0; x < width; ++x)
      out.push_back(static_cast<std::uint8_t>(36 * (in[3 * x] * 6 / 256) + 6 * (in[3 * x + 1] * 6 / 256) +
                                              in[3 * x + 2] * 6 / 256));
    return out;
  };
  const Case cases[] = {
      // 4-bit output messages fill up (65536 bytes) in the middle of a line.
      {"grey to 4-bit, odd width", 2479, 1, 0, 1, 0, 1, 60, nibbles},
      {"grey to 4-bit, even width", 2480, 1, 0, 1, 0, 1, 60, nibbles},
      {"inverted grey", 1001, 1, 1, 1, 0, 0, 40, inverted},
      {"colour planes to pixels", 2481, 3, 2, 5000, 0, 0, 30, interleaved},
      // Palette output messages (8192 bytes) fill up in the middle of a line.
      {"colour to palette", 2483, 3, 2, 1, 2, 0, 30, palette},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::uint32_t lineBytes = static_cast<std::uint32_t>(k.width * k.samples);
    std::vector<std::uint8_t> image(lineBytes * k.lines);
    std::uint32_t seed = 12345;
    // A linear generator with a fixed seed, so each run sees the same image. Unsigned overflow
    // wraps by definition, and the byte is taken from the middle bits because the low bits of such
    // a generator repeat quickly.
    for (auto& b : image) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < k.lines; ++y) {
      auto line = k.line(image.data() + y * lineBytes, k.width);
      expected.insert(expected.end(), line.begin(), line.end());
    }

    Chain c;
    // Both requests are sent in every case, with 0 to switch the conversion off, and must come
    // before the window they apply to.
    c.PutAll(Long(tag::kNibblePack, k.nibble), Long(tag::kColorReductionMethod, k.reduction), Start(),
             Long(tag::kImageWidth, k.width), Long(tag::kSamplesPerPixel, k.samples), Long(tag::kBitsPerSample, 8),
             Long(tag::kCompression, 1), Long(tag::kPhotometric, k.photometric),
             Long(tag::kPlanarConfiguration, k.planar));
    // Pieces of 1, 2, 3 ... bytes, then device-sized ones: cuts fall inside
    // pixels, inside pairs and across line ends.
    for (std::uint32_t off = 0, n = 1; off < image.size(); off += n, n = n < 16 ? n + 1 : 65503) {
      // The first sixteen pieces use 1 + 2 + ... + 16 = 136 bytes, and later ones 65503 each. The
      // last is cut to what is left, which brings off exactly to the end of the image and stops
      // the loop.
      n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(image.size()) - off);
      c.Put(Bytes({image.begin() + off, image.begin() + off + n}));
    }
    c.Put(Done());
    std::vector<std::uint8_t> data;
    auto out = c.Take(&data);
    EXPECT_EQ(out.back(), "done");
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_TRUE(data == expected) << "first difference at byte "
                                  << std::mismatch(data.begin(), data.end(), expected.begin()).first - data.begin();
  }
}

// ---------------------------------------------------------------- thresholding

// A thresholder that records what the stage asks of it.
struct FakeThr {
  // The callbacks are plain functions without a context argument, so they find the fake through
  // this pointer. It must be set before any of them runs, and one fake can exist at a time.
  static inline FakeThr* self = nullptr;
  int opens = 0, closes = 0, openResult = 0;
  std::uint32_t lastMode = 0;
  std::int32_t generic[8] = {};
  std::vector<ThrJob> firstJobs;
  std::vector<std::uint8_t> written;
  std::vector<std::uint8_t> image;  // what ThrRead hands out
  std::size_t readPos = 0;

  static int THRAPI Open(ThrHandle* h, std::uint32_t mode) {
    self->opens++;
    self->lastMode = mode;
    // A failed open is counted and its mode kept, but the handle is left without functions.
    if (self->openResult != 0) return self->openResult;
    h->pfnSetGeneric = [](ThrHandle*, const std::int32_t* g) {
      std::copy(g, g + 8, self->generic);
      return 0;
    };
    h->pfnWrite = [](ThrHandle*, ThrJob* job) {
      // The job is stored while no bytes have been written yet, so this keeps the parameters of
      // the first write and not of each later one.
      if (self->written.empty()) self->firstJobs.push_back(*job);
      self->written.insert(self->written.end(), job->pSrc, job->pSrc + job->dwSrcBytes);
      return 0;
    };
    h->pfnRead = [](ThrHandle*, ThrJob* job) {
      // Each read gives as much as fits the buffer and moves on; once the image is used up it
      // reports 0 bytes.
      const std::size_t n = std::min<std::size_t>(job->dwDstSize, self->image.size() - self->readPos);
      std::copy_n(self->image.begin() + static_cast<std::ptrdiff_t>(self->readPos), n, job->pDst);
      self->readPos += n;
      job->dwDstBytes = static_cast<std::uint32_t>(n);
      job->dwDstWidth = 64;
      // A line of 64 pixels at one bit each is 8 bytes, hence the division.
      job->dwDstLength = static_cast<std::uint32_t>(self->image.size() / 8);
      job->dwDstXResolution = job->dwDstYResolution = 200;
      return 0;
    };
    return 0;
  }
  static int THRAPI Close(ThrHandle*) { return self->closes++, 0; }

  SDKThresholderC object;
  FakeThr() {
    self = this;
    object.hModule = this;  // "loaded"
    object.pfnOpen = Open;
    object.pfnClose = Close;
  }
  ~FakeThr() { self = nullptr; }
};

// The tests send the address of thr.object through the chain as a number. The chain is declared
// after thr and so is destroyed before it, which keeps that address valid for as long as the chain
// exists.
struct ThreshChain : ::testing::Test {
  FakeThr thr;
  Chain<> c;
  // A window of zero bytes at width 100, without tags for depth or samples, so the job values a
  // test sees for these are supplied by the stage.
  void Window(std::uint32_t bytes) {
    c.PutAll(Start(), Long(tag::kImageWidth, 100), Long(tag::kCompression, 1));
    auto m = std::make_unique<SDKMsgDataC>(0, bytes, true);
    c.Put(std::move(m));
    c.Put(Done());
  }
};

TEST_F(ThreshChain, ThresholdedWindowReplacesTheScannedOne) {
  thr.image.assign(8192 + 100, 0x55);
  c.PutAll(Long(tag::kThresholder, reinterpret_cast<std::intptr_t>(&thr.object)), Long(tag::kBrightness, 70),
           Long(tag::kContrast, 30), Long(tag::kThresholdType, 3),
           std::make_unique<SDKMsgTagRatC>(tag::kXResolution, 600, 2));
  Window(300);
  // The scanned bytes are missing because the thresholded ones replace them. The scanned tags stay
  // in front, and later ones correct them: width 100 becomes 64. The length is 8292 / 8 = 1036,
  // and the 8292 bytes arrive in two reads, 8192 and 100.
  EXPECT_THAT(c.Take(), ElementsAre("rat 282=600/2", "start", "tag 256=100", "tag 259=1", "tag 277=1", "tag 258=1",
                                    "tag 262=0", "rat 282=200/1", "rat 283=200/1", "tag 256=64", "tag 257=1036",
                                    "tag 259=1", "tag 284=1", "data 8192", "data 100", "done"));
  EXPECT_EQ(thr.lastMode, kThrOpenQuality);
  EXPECT_THAT(thr.generic, ElementsAre(70, 30, 2, 0, 0, 0, 0, 0));
  ASSERT_EQ(thr.firstJobs.size(), 1u);
  const ThrJob& job = thr.firstJobs[0];
  EXPECT_EQ(job.dwStart, 24u);
  EXPECT_EQ(job.dwSrcWidth, 100u);
  EXPECT_EQ(job.dwSrcFormat, 0u);
  // The resolution is the quotient of the rational tag that was sent before the window, 600 / 2.
  EXPECT_EQ(job.dwSrcXResolution, 300u);
  EXPECT_EQ(job.dwSrcBits, 8u);
  EXPECT_EQ(thr.written.size(), 300u);
}

TEST_F(ThreshChain, SeparateWindowFollowsTheScannedOne) {
  thr.image.assign(16, 0xF0);
  FakeThr::Open(&thr.object.handle, kThrOpenHighestSpeed);  // the driver opened the fastest one at start
  thr.object.lOpenType = 5;
  // The open just above was a direct call that fills the function table. Resetting the count
  // leaves only opens made by the stage.
  thr.opens = 0;
  c.PutAll(Long(tag::kThresholder, reinterpret_cast<std::intptr_t>(&thr.object)), Long(tag::kThreshSeparate, 1),
           Long(tag::kThreshWindow, 1), Long(tag::kThresholdType, 5));
  Window(10);
  auto out = c.Take();
  // The scanned window comes out whole and unchanged first. A tag 1690=2 and a page message then
  // separate it from the thresholded window, which has a start of its own.
  const std::vector<std::string> head = {"start",     "tag 256=100", "tag 259=1", "data 00 00 00 00 00 00 00 00 00 00",
                                         "done",      "tag 1690=2",  "next",      "start",
                                         "tag 277=1", "tag 258=1"};
  ASSERT_GE(out.size(), head.size());
  EXPECT_THAT(std::vector<std::string>(out.begin(), out.begin() + 10), ElementsAreArray(head));
  EXPECT_EQ(out.back(), "done");
  EXPECT_EQ(thr.opens, 0);  // the requested type is the open one
  EXPECT_EQ(thr.closes, 0);
}

TEST_F(ThreshChain, JpegWindowGetsTheJpegMarkerOnly) {
  thr.image.assign(8, 0);
  c.PutAll(Long(tag::kThresholder, reinterpret_cast<std::intptr_t>(&thr.object)), Long(tag::kThresholdType, 4));
  // Neither a width nor a depth is sent. Window() sends no depth either, yet its job gets 8 bits,
  // so the zero checked below shows that a JPEG source is not given the default depth.
  c.PutAll(Start(), Long(tag::kCompression, 6), Bytes({0xFF, 0xD8}), Done());
  c.Take();
  ASSERT_EQ(thr.firstJobs.size(), 1u);
  EXPECT_EQ(thr.firstJobs[0].dwSrcFormat, 0x4745504Au);
  EXPECT_EQ(thr.firstJobs[0].dwSrcWidth, 0u);
  EXPECT_EQ(thr.firstJobs[0].dwSrcBits, 0u);
}

// A failed open must not leave the old type recorded as open: the next
// window tries to open again.
TEST_F(ThreshChain, FailedOpenIsRetriedAndReported) {
  // The recorded type 5 differs from the requested 3, so the stage has to close the old
  // thresholder before it opens the new one.
  thr.object.lOpenType = 5;
  thr.openResult = 7;
  c.PutAll(Long(tag::kThresholder, reinterpret_cast<std::intptr_t>(&thr.object)), Long(tag::kThresholdType, 3));
  Window(10);
  try {
    // The conversion runs inside the taking call, so its failure reaches the consumer as an
    // exception here and not as a message in the queue. The thresholder's own result, 7, is
    // replaced by PIX_ERR_SOFTWARE.
    c.Take();
    FAIL() << "no error";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_SOFTWARE);
  }
  EXPECT_EQ(thr.closes, 1);
  // Zero means that no type is open. If 5 were kept, a later request for that type would use a
  // handle that has already been closed.
  EXPECT_EQ(thr.object.lOpenType, 0);
  // Drops what the exception left in the queue, so that the second window starts from a clean
  // state. The thresholder and the requested type need not be sent again.
  c.q.ClearAll();
  thr.openResult = 0;
  thr.image.assign(8, 0);
  Window(10);
  c.Take();
  // One failed open and one successful open; the result of the second decides the recorded type.
  EXPECT_EQ(thr.opens, 2);
  EXPECT_EQ(thr.closes, 1);  // nothing was open to close the second time
  EXPECT_EQ(thr.object.lOpenType, 3);
}

TEST_F(ThreshChain, NoThresholdingWithoutAKnownLoadedThresholder) {
  // Requested before the object is known: the application gets the tag and
  // the scanned data unchanged.
  c.Put(Long(tag::kThresholdType, 3));
  Window(4);
  EXPECT_THAT(c.Take(), ElementsAre("tag 4165=3", "start", "tag 256=100", "tag 259=1", "data 00 00 00 00", "done"));
  EXPECT_EQ(thr.opens, 0);
}

// The library's own thresholders on a real grey image.
TEST(Thresholder, ThresholdsGreyImages) {
  ASSERT_EQ(ThrInit(), 0);
  std::uint32_t count = 0;
  ASSERT_EQ(ThrEnum(&count), 0);
  std::vector<std::uint32_t> kinds;
  for (std::uint32_t i = 0; i < count; ++i) {
    ThrProperties p{};
    ASSERT_EQ(ThrPropNum(i, &p), 0);
    kinds.push_back(p.dwKind);
  }
  // The order in which the library lists its kinds is left open; just the set has to match.
  EXPECT_THAT(kinds, ::testing::UnorderedElementsAre(1u, 2u, 3u));
  // 32 x 4 pixels: a light left half (200) with a dark mark at x = 5, a
  // shaded right half (100) with a darker mark at x = 26.
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x) grey.push_back(x == 5 ? 20 : x < 16 ? 200 : (x == 26 ? 40 : 100));
  // Pixels are packed with the leftmost in the highest bit, and a set bit is black. For x = 5 this
  // looks at byte 0, shifted right by 7 - 5 = 2.
  auto black = [](const std::uint8_t* row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; };
  for (const std::uint32_t mode : {kThrOpenHighestSpeed, kThrOpenQuality}) {
    SCOPED_TRACE(mode);
    SDKThresholderC object;
    // Any non-null value marks the thresholder as loaded; the address of the object serves for
    // that.
    object.hModule = &object;
    object.pfnOpen = ThrOpen;
    object.pfnClose = ThrClose;
    ThrHandle& h = object.handle;
    ASSERT_EQ(ThrOpen(&h, mode), 0);
    const std::int32_t generic[8] = {50, 50, 2};
    ASSERT_EQ(h.pfnSetGeneric(&h, generic), 0);
    ThrJob job{};
    job.dwStart = 24;
    job.dwSrcWidth = 32;
    job.dwSrcXResolution = job.dwSrcYResolution = 40;  // a small neighbourhood
    job.pSrc = grey.data();
    // The first write ends inside the second line, 32 + 8 bytes, and the next brings the other 88
    // of the 128. The thresholder must therefore accept input that is not cut at line ends.
    job.dwSrcBytes = 40;
    ASSERT_EQ(h.pfnWrite(&h, &job), 0);
    job.pSrc = grey.data() + 40;
    job.dwSrcBytes = 88;
    ASSERT_EQ(h.pfnWrite(&h, &job), 0);
    std::uint8_t out[8192];
    job.pDst = out;
    job.dwDstSize = sizeof out;
    ASSERT_EQ(h.pfnRead(&h, &job), 0);
    EXPECT_EQ(job.dwDstWidth, 32u);
    EXPECT_EQ(job.dwDstLength, 4u);
    // 32 pixels at one bit fill 4 bytes, so four lines take 16 bytes and offset 8 is where the
    // line with index 2 starts. The grey lines are all alike.
    ASSERT_EQ(job.dwDstBytes, 16u);
    const std::uint8_t* row = out + 8;  // second line
    EXPECT_TRUE(black(row, 5));
    EXPECT_TRUE(black(row, 26));
    EXPECT_FALSE(black(row, 0));
    EXPECT_FALSE(black(row, 12));
    // The fast thresholder takes the whole shaded half for black; the
    // adaptive one keeps its background white away from the edge.
    for (const int x : {21, 22, 30, 31}) EXPECT_EQ(black(row, x), mode == kThrOpenHighestSpeed) << x;
    ThrJob jpeg{};
    jpeg.dwSrcFormat = kThrSourceJpeg;
    // These thresholders take raw grey data, so a JPEG job has to be refused with a nonzero
    // result. The handle must still close normally afterwards.
    EXPECT_NE(h.pfnWrite(&h, &jpeg), 0);
    ASSERT_EQ(ThrClose(&h), 0);
  }
  EXPECT_EQ(ThrDeInit(), 0);
}

}  // namespace
