// Tag messages on the application side: what the driver keeps, what the
// next driver of the chain is told, and the colour map it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "isis/tests/tracecapture.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/tests/scriptdrv.h"
#include "tags/sdktaglevels.h"

namespace {

// The trace test expects this number in decimal: 0x501 is 1281.
constexpr uint16_t kTag = 0x501;     // a tag the test driver has
// ScriptDriver stores a value only for a tag already in its map, so a message for this one can
// show up only in what is forwarded.
constexpr uint16_t kAbsent = 0x999;  // one it lacks

// One message as the chain received it. For messages that pass a pointer, value is just an
// address, so only the number-carrying ones are compared by it.
struct Sent {
  uint32_t message;
  uintptr_t lParam1;
  uintptr_t value;              // lParam2 as a number
  std::vector<uint16_t> words;  // SHORT_MANY payload
};
std::vector<Sent> g_sent;
int32_t g_answer = 0;

// Stands in for the next driver: it records each message before answering g_answer, so a message
// that is answered with an error is still seen by the test.
int32_t NextEntry(uintptr_t, uint32_t message, uintptr_t lParam1, void* lParam2) {
  Sent s{message, lParam1, reinterpret_cast<uintptr_t>(lParam2), {}};
  if (message == PIX_TAG_SET_SHORT_MANY) {
    const auto* w = static_cast<const uint16_t*>(lParam2);
    // The word count sits above the low 16 bits of lParam1, which hold the tag: 320 | (768 << 16)
    // copies 768 words. Copying them here spares the checks from relying on the sender's buffer
    // after the call.
    s.words.assign(w, w + (lParam1 >> 16));
  }
  g_sent.push_back(std::move(s));
  return g_answer;
}

class NonSticky : public ScriptDriver {
 public:
  bool ScanTagIsSticky(uint16_t) override { return false; }
};

// Puts the recorder in the first chain slot and resets the shared globals, so every new driver
// needs its own call. A test that wants an error answer must set g_answer after this.
void Link(ScriptDriver& d) {
  d.m_Next[0] = SDKDriverLink{&NextEntry, 0, 0x777, 0};
  g_sent.clear();
  g_answer = 0;
}

// The driver's tag starts at 7 and 42 is sent, so the value left behind tells whether the driver
// kept it. The last row expects 42 as well as the error, which fixes the order: store first, then
// raise what the chain answered.
TEST(TagMessages, LongValuesReachTheDriverAndTheChainAsAsked) {
  struct Case {
    const char* what;
    uint16_t tag;
    bool forward;
    bool sticky;
    int32_t nextAnswer;
    bool expectForwarded;
    int32_t expectOwn;     // value of kTag afterwards
    int32_t expectThrown;  // 0: nothing raised
  } cases[] = {
      {"own and forwarded", kTag, true, true, 0, true, 42, 0},
      {"not forwarded", kTag, false, true, 0, false, 42, 0},
      {"absent tag only forwarded", kAbsent, true, true, 0, true, 7, 0},
      {"non-sticky tag only forwarded", kTag, true, false, 0, true, 7, 0},
      {"next driver's error raised after the own value", kTag, true, true, PIX_ERR_PARAM, true, 42, PIX_ERR_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NonSticky nonSticky;
    ScriptDriver sticky;
    ScriptDriver& d = c.sticky ? sticky : nonSticky;
    d.tags[kTag] = 7;
    Link(d);
    g_answer = c.nextAnswer;
    int32_t thrown = 0;
    try {
      d.HandleTagLongMessage(SDKMsgTagLongC(c.tag, 42), c.forward);
    } catch (const SDKErrorC& e) {
      thrown = e.code;
    }
    EXPECT_EQ(thrown, c.expectThrown);
    EXPECT_EQ(d.tags[kTag], c.expectOwn);
    ASSERT_EQ(g_sent.size(), c.expectForwarded ? 1u : 0u);
    if (c.expectForwarded) {
      EXPECT_EQ(g_sent[0].message, PIX_TAG_SET_LONG);
      EXPECT_EQ(g_sent[0].lParam1, c.tag);
      EXPECT_EQ(g_sent[0].value, 42u);
    }
  }
}

// The trace of a value the driver keeps names the tag it went to.
TEST(TagMessages, KeptValueTraceNamesTheTag) {
  ScriptDriver d;
  // Registers a member called Probe for kTag, sticky, which supplies the name and the Sticky=1 in
  // the expected trace line.
  SDKTagMemberT<SDKPlainDeviceTagT<SDKTagFrameworkT<SDKTagLongC, kTag, true>>, "Probe"> probe(d.m_Tags);
  d.m_Tags.NumberTags(nullptr);
  d.tags[kTag] = 7;
  Link(d);
  TraceCapture::Install(SDK_DEBUG_SCAN_APP);
  d.HandleTagLongMessage(SDKMsgTagLongC(kTag, 42), false);
  // The lines are taken before Install(0), so the check does not depend on what that call does to
  // the capture.
  const std::vector<std::string> lines = TraceCapture::Messages();
  TraceCapture::Install(0);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "In SDK_MSG_TAG_LONG (wTag=1281, Name=Probe, Sticky=1, lValue=42)\r\n"),
      lines.end())
      << testing::PrintToString(lines);
}

// None of these tags is in the driver's map and none is forwarded, yet the fields change. No
// message is sent for m_lLastPageIA1, so it has to stay 0.
TEST(TagMessages, LastPageIdentifiersAreKeptForTheCounterText) {
  ScriptDriver d;
  Link(d);
  d.HandleTagLongMessage(SDKMsgTagLongC(0x6E3, 11), false);
  d.HandleTagLongMessage(SDKMsgTagLongC(0x6EB, 22), false);
  d.HandleTagLongMessage(SDKMsgTagLongC(0x6EC, 33), false);
  EXPECT_EQ(d.m_lLastPageID, 11);
  EXPECT_EQ(d.m_lLastPageIA1, 0);
  EXPECT_EQ(d.m_lLastPageIA2, 22);
  EXPECT_EQ(d.m_lLastPageIA3, 33);
}

// Scan bits 6 give four levels a colour in steps of 21845, and 12 gives six levels in steps of
// 13107, as does 0 with 8 bits. With 1 bit, the entry's bits 2, 1 and 0 switch red, green and
// blue: 5 is 101, so red and blue are full. Entries past the last colour are zero.
TEST(TagMessages, ColorMapRequestSendsAMapInsteadOfTheTag) {
  struct Case {
    int32_t bits, scanBits;
    size_t entries;
    size_t entry;  // entry to look at
    uint16_t r, g, b;
  } const cases[] = {
      {8, 6, 256, 63, 65535, 65535, 65535},    // 2 bits a colour: the last level
      {8, 6, 256, 0x25, 43690, 21845, 21845},  // i = 37: 37/16 = 2, (37%16)/4 = 1, 37%4 = 1
      {8, 6, 256, 64, 0, 0, 0},                // beyond the 64 colours
      {8, 12, 256, 215, 65535, 65535, 65535},
      {8, 12, 256, 43, 13107, 13107, 13107},  // 43 = 1*36 + 1*6 + 1
      {8, 0, 256, 1 * 36 + 2 * 6 + 3, 13107, 26214, 39321},
      {1, 0, 16, 5, 65535, 0, 65535},
      {1, 0, 16, 8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " scan bits " << c.scanBits << " entry " << c.entry);
    ScriptDriver d;
    d.tags[258] = c.bits;
    d.tags[0x1524] = c.scanBits;
    // Any value other than the 1 sent below would do; it shows that the request does not overwrite
    // the tag.
    d.tags[320] = 5;
    Link(d);
    d.HandleTagLongMessage(SDKMsgTagLongC(320, 1), true);
    EXPECT_EQ(d.tags[320], 5) << "the driver's own tag is not touched";
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].message, PIX_TAG_SET_LENGTH);
    EXPECT_EQ(g_sent[0].lParam1, 320u);
    // The length counts words, three per entry (768 or 48), and is announced before the map
    // itself.
    EXPECT_EQ(g_sent[0].value, 3 * c.entries);
    EXPECT_EQ(g_sent[1].message, PIX_TAG_SET_SHORT_MANY);
    EXPECT_EQ(g_sent[1].lParam1, 320u | (3 * c.entries << 16));
    ASSERT_EQ(g_sent[1].words.size(), 3 * c.entries);
    // The map is laid out in planes, all reds, then all greens, then all blues: with 256 entries,
    // entry 37 is read at words 37, 293 and 549.
    EXPECT_EQ(g_sent[1].words[c.entry], c.r);
    EXPECT_EQ(g_sent[1].words[c.entries + c.entry], c.g);
    EXPECT_EQ(g_sent[1].words[2 * c.entries + c.entry], c.b);
  }
}

TEST(TagMessages, RationalAndTextFollowTheSameRules) {
  ScriptDriver d;
  d.tags[kTag] = 7;
  Link(d);
  d.HandleTagRatMessage(SDKMsgTagRatC(kTag, 300, 1), true);
  // ScriptDriver keeps only the numerator, so 300/1 is stored as 300.
  EXPECT_EQ(d.tags[kTag], 300);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].message, PIX_TAG_SET_RATIONAL);
  g_answer = PIX_ERR_SOFTWARE;
  EXPECT_THROW(d.HandleTagAsciiMessage(SDKMsgTagAsciiC(kAbsent, "x"), true), SDKErrorC);
  // The recorder is not cleared between the two messages, so the text one comes second, recorded
  // although its answer made the call throw.
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[1].message, PIX_TAG_SET_ASCII);
}

}  // namespace
