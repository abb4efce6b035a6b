// Tag messages that reach the application side through the queues: the
// driver's own sticky tags take the value, the next driver of the chain is
// told when asked, the last-page identifiers are kept for the counter text,
// and a colour-map request becomes a colour map for the next driver.
#include <vector>

#include "isis/sdkprint.h"
#include "isis/sdktype.h"
#include "isis/tagnumbers.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/sdkscantags.h"

namespace tag = sdk::tag;

#define TRACE(...) SDKDebugPrint(SDK_DEBUG_SCAN_APP, __VA_ARGS__)

namespace {

// A TIFF-style colour map: all reds, then all greens, then all blues.
struct ColorMap {
  // Zero filling leaves entries that are never set black, such as 64 to 255 of a 64-colour map.
  explicit ColorMap(size_t entries) : n(entries), words(3 * entries, 0) {}
  void Set(size_t i, uint16_t r, uint16_t g, uint16_t b) {
    words[i] = r;
    words[n + i] = g;
    words[2 * n + i] = b;
  }
  size_t n;
  std::vector<uint16_t> words;
};

ColorMap BuildColorMap(int32_t bitsPerSample, int32_t scanBitsPerPixel) {
  if (bitsPerSample != 8) {
    // Eight colours of a 1-bit-per-colour scan in a 16-entry map.
    ColorMap map(16);
    // Red is the high bit of the index: r=1, g=0, b=1 gives entry 5 with 65535, 0, 65535.
    for (int r = 0; r < 2; ++r)
      for (int g = 0; g < 2; ++g)
        for (int b = 0; b < 2; ++b) map.Set(r * 4 + g * 2 + b, r * 65535, g * 65535, b * 65535);
    return map;
  }
  ColorMap map(256);
  if (scanBitsPerPixel == 6) {
    static constexpr uint16_t L4[] = {0, 21845, 43690, 65535};
    // The index is read as three base-4 digits, red first: i=27 gives 1, 2, 3, so 21845, 43690,
    // 65535.
    for (int i = 0; i < 64; ++i) map.Set(i, L4[i / 16], L4[(i % 16) / 4], L4[i % 4]);
  } else if (scanBitsPerPixel == 12) {
    static constexpr uint16_t L6[] = {0, 13107, 26214, 39321, 52428, 65535};
    // Here the digits are base 6: i=50 gives 1, 2, 2, so 13107, 26214, 26214.
    for (int i = 0; i < 216; ++i) map.Set(i, L6[i / 36], L6[(i % 36) / 6], L6[i % 6]);
  } else {
    // Multiplying before dividing keeps the levels exact; the largest product, 5 * 65535, fits an
    // int.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) map.Set(r * 36 + g * 6 + b, r * 65535 / 5, g * 65535 / 5, b * 65535 / 5);
  }
  return map;
}

}  // namespace

bool SDKDriverBaseC::ScanTagIsSticky(uint16_t tag) {
  // A tag without an object counts as sticky, so callers ask ScanTagHas first.
  SDKTagBaseC* t = FindTagNE(tag);
  return t == nullptr || t->IsSticky();
}

bool SDKDriverBaseC::HasNextDriver() const { return m_Next[m_nNextIndex].hDriver != 0; }

void SDKDriverBaseC::SendColorMap() {
  const ColorMap map = BuildColorMap(ScanTagGet(tag::kBitsPerSample, 0), ScanTagGet(TAG_SCANBITSPERPIXEL, 0));
  const uintptr_t words = map.words.size();
  // The length goes ahead of the data, and the number itself travels in the pointer argument. A
  // 256-entry map announces 768 words, and the next call repeats that count above the 16 tag bits.
  ForwardMessage(PIX_TAG_SET_LENGTH, tag::kColorMap, reinterpret_cast<void*>(words));
  ForwardMessage(PIX_TAG_SET_SHORT_MANY, tag::kColorMap | (words << 16), const_cast<uint16_t*>(map.words.data()));
}

void SDKDriverBaseC::HandleTagLongMessage(const SDKMsgTagLongC& msg, bool forward) {
  const uint16_t t = msg.m_wTag;
  const auto value = static_cast<int32_t>(msg.m_lValue);
  TRACE("Got SDK_MSG_TAG_LONG (wTag=%d, lValue=%ld)", t, static_cast<long>(value));
  // The last page values handed to the application, for the counter text.
  if (t == TAG_LASTPAGE_ID) m_lLastPageID = value;
  if (t == TAG_LASTPAGE_IA1) m_lLastPageIA1 = value;
  if (t == TAG_LASTPAGE_IA2) m_lLastPageIA2 = value;
  if (t == TAG_LASTPAGE_IA3) m_lLastPageIA3 = value;
  // The message's value is not used: the map is built from the scan's bit depths, and the plain
  // forward and own store below are skipped.
  if (t == tag::kColorMap) {
    SendColorMap();
    return;
  }
  // The next driver's answer is only remembered here, so that this driver still takes the value
  // before a non-zero answer is thrown at the end.
  int32_t answer = 0;
  if (forward && HasNextDriver())
    answer = ForwardMessage(PIX_TAG_SET_LONG, t, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
  if (ScanTagHas(t)) {
    const bool sticky = ScanTagIsSticky(t);
    SDKTagBaseC* own = FindTagNE(t);
    TRACE("In SDK_MSG_TAG_LONG (wTag=%d, Name=%s, Sticky=%d, lValue=%ld)", t, own ? own->GetName() : "", sticky,
          static_cast<long>(value));
    // A tag that is not sticky keeps its present value; the message then serves only the next
    // driver.
    if (sticky) ScanTagSet(t, value, false);
  } else {
    TRACE("In SDK_MSG_TAG_LONG (wTag=%d, lValue=%ld).  tag forwards only, not created in driver", t,
          static_cast<long>(value));
  }
  if (answer != 0) SDKThrow(answer);
}

void SDKDriverBaseC::HandleTagRatMessage(const SDKMsgTagRatC& msg, bool forward) {
  const uint16_t t = msg.m_wTag;
  TRACE("Got SDK_MSG_TAG_RAT with wTag=%d, ratValue=%ld/%d", t, static_cast<long>(msg.m_lNumerator),
        static_cast<int>(msg.m_lDenominator));
  int32_t answer = 0;
  if (forward && HasNextDriver()) {
    // The pair is passed by address, numerator first, whereas a long travels in the pointer
    // argument itself.
    int32_t value[2] = {msg.m_lNumerator, msg.m_lDenominator};
    answer = ForwardMessage(PIX_TAG_SET_RATIONAL, t, value);
  }
  if (ScanTagHas(t) && ScanTagIsSticky(t)) ScanTagSetRational(t, msg.m_lNumerator, msg.m_lDenominator, false);
  if (answer != 0) SDKThrow(answer);
}

void SDKDriverBaseC::HandleTagAsciiMessage(const SDKMsgTagAsciiC& msg, bool forward) {
  const uint16_t t = msg.m_wTag;
  TRACE("Got SDK_MSG_TAG_ASCII (wTag=%d, lpszValue=\"%s\")", t, msg.GetValue());
  int32_t answer = 0;
  if (forward && HasNextDriver()) answer = ForwardMessage(PIX_TAG_SET_ASCII, t, const_cast<char*>(msg.GetValue()));
  // The text is stored here even when the forward failed; the throw below comes afterwards.
  if (ScanTagHas(t) && ScanTagIsSticky(t)) ScanTagSetAscii(t, msg.GetValue(), false);
  if (answer != 0) SDKThrow(answer);
}
