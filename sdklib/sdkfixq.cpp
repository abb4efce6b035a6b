/*
 * Runs scan messages through a chain of stages, each derived from the one before: plane grouping,
 * inversion, line padding removal and interleaving, packing to 4 bits, and conversion to colour
 * indexes. GetBuffer pulls from the base class and hands the message to Process, where a null
 * result means it was kept or consumed. After plane grouping, the stages note format tags as they
 * pass, settle their conversion at a window's first data and queue changed tags ahead of that
 * data. The order matters: index conversion expects interleaved lines without padding. Window ends
 * flush partial output, and messages that end the scan discard it.
 */
#include "sdklib/sdkfixq.h"

#include <algorithm>
#include <cstring>

#include "sdklib/sdkkernels.h"
#include "sdklib/sdkpack.h"
#include "sdklib/sdkqtrace.h"
#include "sdklib/sdkscantags.h"

namespace tag = sdk::tag;
using sdk::LongValue;
using sdk::TagOf;

namespace {

// Rounds a line up to whole bytes: width 1001 at 1 bit and 3 samples is 3003 bits, so 376 bytes.
// The product is formed in 64 bits because large widths could overflow 32. A zero or negative
// format value that makes the product non-positive gives 0, which callers treat as an unknown line
// length.
std::uint32_t LineBytes(std::int32_t width, std::int32_t bits, std::int32_t samples) {
  const std::int64_t b = static_cast<std::int64_t>(width) * bits * samples;
  return b > 0 ? static_cast<std::uint32_t>((b + 7) / 8) : 0;
}

}  // namespace

// Keeps the latest value of each format tag that reaches a stage. A tag issued by an earlier stage
// therefore replaces the scanner's value for the stages after it. Nothing is reset between
// windows, so a tag that is not repeated stays in force.
void SDKStageFormatC::Note(const SDKMsgC& m) {
  switch (TagOf(m)) {
    case tag::kImageWidth: width = LongValue(m); break;
    case tag::kBitsPerSample: bits = LongValue(m); break;
    case tag::kCompression: compression = LongValue(m); break;
    case tag::kSamplesPerPixel: samples = LongValue(m); break;
    case tag::kPlanarConfiguration: planar = LongValue(m); break;
    case tag::kPhotometric: photometric = LongValue(m); break;
    default: break;
  }
}

// ---------------------------------------------------------------- RGB stage

SDKMsgPtr SDKRGBStageC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  // The order of the checks keeps the message order: finished plane groups leave first, then a
  // window end that was set aside, and only then is the base class asked for more.
  for (;;) {
    if (!m_hold.list.Empty()) return m_hold.list.PopFront();
    if (m_pPendingDone) {
      // Feed the deferred planes through before the window end.
      if (SDKMsgPtr d = m_deferred.PopFront()) {
        auto& data = MsgAs<SDKMsgDataC>(*d);
        // The sign is turned so that Process takes plane -2 as plane 2 and queues it. Left
        // negative, the message would go straight back to the deferred list and this loop would
        // not end.
        data.SetPlane(-data.GetPlane());
        if (SDKMsgPtr out = Process(std::move(d))) return out;
        continue;
      }
      // All deferred planes are through, so planes still without partners are dropped. Moving the
      // pending message out also empties the member, and the next call pulls from the base class
      // again.
      ClearPlanes();
      return std::move(m_pPendingDone);
    }
    SDKMsgPtr m = SDKThreshStageC::GetBuffer(timeout, yield, category);
    if (!m) return nullptr;
    if (SDKMsgPtr out = Process(std::move(m))) return out;
  }
}

// Drops queued planes that never made a full group of three and returns their number, which
// ClearAll adds to its total.
std::size_t SDKRGBStageC::ClearPlanes() {
  std::size_t n = 0;
  for (std::size_t p = 0; p < m_planes.size(); ++p) {
    for (std::size_t j = 0; j < m_planes[p].size(); ++j)
      sdk::Trace(sdk::kTraceAll, "cleaning up m_anRGBMsgs[%d][j=%d]=0x%p", static_cast<int>(p), static_cast<int>(j),
                 static_cast<void*>(m_planes[p][j].get()));
    n += m_planes[p].size();
    m_planes[p].clear();
  }
  return n;
}

std::size_t SDKRGBStageC::ClearAll() {
  // The count must be taken before the pending window end is reset, as that message is part of it.
  std::size_t n = ClearPlanes() + m_deferred.Clear() + m_hold.Clear() + (m_pPendingDone ? 1 : 0);
  m_pPendingDone.reset();
  m_bNoData = false;
  return n + SDKThreshStageC::ClearAll();
}

// Releases planes in groups of 1, 2, 3, whatever order they arrive in. For arrivals 1, 1, 2, 3 the
// first plane 1 leaves with 2 and 3, while the second waits for its partners. The result is always
// null: the group goes into the hold, which GetBuffer empties on its next turn.
SDKMsgPtr SDKRGBStageC::TakePlane(SDKMsgPtr m, std::int32_t plane) {
  m_planes[static_cast<std::size_t>(plane - 1)].push_back(std::move(m));
  while (!m_planes[0].empty() && !m_planes[1].empty() && !m_planes[2].empty()) {
    for (auto& q : m_planes) {
      m_hold.list.PushBack(std::move(q.front()));
      q.pop_front();
    }
  }
  return nullptr;
}

SDKMsgPtr SDKRGBStageC::Process(SDKMsgPtr m) {
  switch (m->GetType()) {
    case SDK_MSG_DATA: {
      const std::int32_t plane = MsgAs<SDKMsgDataC>(*m).GetPlane();
      // A negative plane number means delivery is put off. The message does not count as data yet;
      // m_bNoData is cleared when it comes through again with a positive number.
      if (plane < 0) {
        // Planes delivered at the window's end: kept until then.
        m_deferred.PushBack(std::move(m));
        return nullptr;
      }
      m_bNoData = false;
      // Only planes 1 to 3 are grouped. Data with another non-negative number, such as 0, passes
      // unchanged.
      if (plane >= 1 && plane <= 3) return TakePlane(std::move(m), plane);
      return m;
    }
    case SDK_MSG_WINDOW_START:
      ClearPlanes();
      m_bNoData = true;
      return m;
    case SDK_MSG_WINDOW_DONE:
      // The window end may not overtake the deferred planes. It is parked here, and GetBuffer
      // delivers it once they have been replayed.
      if (!m_deferred.Empty()) {
        m_pPendingDone = std::move(m);
        return nullptr;
      }
      ClearPlanes();
      return m;
    default:
      // Nothing collected for the current window may follow a message that ends the scan, so all
      // queues are emptied while the message itself is passed on.
      if (sdk::EndsScan(*m)) {
        ClearPlanes();
        m_deferred.Clear();
        m_hold.list.Clear();
        m_pPendingDone.reset();
      }
      return m;
  }
}

// -------------------------------------------------------- photometric stage

SDKMsgPtr SDKPhotometricStageC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  return m_hold.Run([&] { return SDKRGBStageC::GetBuffer(timeout, yield, category); },
                    [&](SDKMsgPtr m) { return Process(std::move(m)); });
}

std::size_t SDKPhotometricStageC::ClearAll() {
  m_bFirstDataPending = m_bInvert = false;
  return m_hold.Clear() + SDKRGBStageC::ClearAll();
}

// Brings uncompressed data to one polarity: photometric 0 for single samples and 2 for three
// samples. The choice waits for the first data message, so tags sent after the window start still
// count, and it then holds for the whole window.
SDKMsgPtr SDKPhotometricStageC::Process(SDKMsgPtr m) {
  switch (m->GetType()) {
    case SDK_MSG_TAG_LONG: m_fmt.Note(*m); return m;
    case SDK_MSG_WINDOW_START:
      m_bFirstDataPending = true;
      m_bInvert = false;
      return m;
    case SDK_MSG_DATA: {
      const bool first = m_bFirstDataPending;
      if (first) {
        m_bFirstDataPending = false;
        m_bInvert = false;
        std::int32_t photometric = m_fmt.photometric;
        // Compressed data keeps its value and its bytes, because inverting coded bytes would
        // destroy the coding rather than the picture's polarity.
        if (m_fmt.compression == tag::kCompressionNone) {
          if (m_fmt.samples == 3) {
            m_bInvert = photometric == 0;
            photometric = 2;
          } else if (photometric == 1) {
            m_bInvert = true;
            photometric = 0;
          }
        }
        // A single-sample window that is not inverted needs no new tag. With three uncompressed
        // samples the tag is sent even without inversion, since the value may have been changed to
        // 2.
        if (m_bInvert || m_fmt.samples != 1) m_hold.list.PushBack(sdk::MakeLong(tag::kPhotometric, photometric));
      }
      if (m_bInvert) MsgAs<SDKMsgDataC>(*m).Invert();
      // The first data message goes into the hold behind the tag, so that the tag is seen first.
      // Later data of the window can be returned directly.
      if (!first) return m;
      m_hold.list.PushBack(std::move(m));
      return nullptr;
    }
    case SDK_MSG_WINDOW_DONE: m_bFirstDataPending = m_bInvert = false; return m;
    default:
      if (sdk::EndsScan(*m)) {
        m_hold.list.Clear();
        m_bFirstDataPending = m_bInvert = false;
      }
      return m;
  }
}

// ---------------------------------------------------------- line pack stage

SDKMsgPtr SDKLinePackStageC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  return m_hold.Run([&] { return SDKPhotometricStageC::GetBuffer(timeout, yield, category); },
                    [&](SDKMsgPtr m) { return Process(std::move(m)); });
}

std::size_t SDKLinePackStageC::ClearAll() {
  ResetWindow();
  return m_hold.Clear() + SDKPhotometricStageC::ClearAll();
}

// Forgets the window's position and any output not yet shipped. The line alignment and the noted
// format are kept, as they may apply to the next window without being sent again.
void SDKLinePackStageC::ResetWindow() {
  m_bFirstDataPending = false;
  m_mode = Mode::Pass;
  m_dwLinePos = 0;
  m_pOut.reset();
  m_dwOutPos = 0;
}

void SDKLinePackStageC::ChooseMode() {
  // An alignment of zero or less counts as 1, which also keeps the remainder below from dividing
  // by zero. With alignment 4, a line of 217 bytes is padded to 220.
  const std::uint32_t align = static_cast<std::uint32_t>(std::max<std::int32_t>(m_lAlignment, 1));
  auto padded = [align](std::uint32_t len) { return len % align == 0 ? len : len + align - len % align; };
  m_mode = Mode::Pass;
  m_dwLinePos = 0;
  if (m_fmt.samples == 3 && m_fmt.compression == tag::kCompressionNone && m_fmt.planar == tag::kPlanarLinePlanes) {
    // One scan line arrives as three rows, one for each plane, and each row is padded on its own.
    // The staging line therefore holds three padded rows, while the output line is computed from
    // all three samples and has no padding.
    m_dwLineBytes = LineBytes(m_fmt.width, m_fmt.bits, 1);
    m_dwPadded = padded(m_dwLineBytes);
    m_dwOutLine = LineBytes(m_fmt.width, m_fmt.bits, 3);
    // With an unknown line length or more than 16 bits the mode stays Pass. Returning before the
    // tag is queued keeps the planar configuration true for the unchanged data.
    if (m_dwLineBytes == 0 || m_fmt.bits > 16) return;
    m_mode = Mode::Interleave;
    m_staging.assign(3u * m_dwPadded, 0);
    m_hold.list.PushBack(sdk::MakeLong(tag::kPlanarConfiguration, 1));
    return;
  }
  // When the planes come as separate rows, the padding follows each row, so the length is that of
  // one sample; otherwise it is that of the whole pixel line.
  m_dwLineBytes = LineBytes(m_fmt.width, m_fmt.bits, m_fmt.planar == tag::kPlanarLinePlanes ? 1 : m_fmt.samples);
  if (m_fmt.compression == tag::kCompressionNone && align != 1 && m_dwLineBytes != 0 && m_dwLineBytes % align != 0) {
    m_dwPadded = padded(m_dwLineBytes);
    m_mode = Mode::Strip;
  }
}

// Removes line padding in place, with m_dwLinePos carrying the position from one message to the
// next. For 5-byte lines padded to 8, a 10-byte message keeps 5, skips 3 and keeps 2; the next
// message starts by keeping 3. Output never runs ahead of input, but the ranges can overlap, hence
// memmove. A message holding nothing but padding comes out with length 0.
void SDKLinePackStageC::Strip(SDKMsgDataC& data) {
  std::uint8_t* p = data.GetData();
  const std::uint32_t n = data.GetLength();
  std::uint32_t in = 0, out = 0;
  while (in < n) {
    if (m_dwLinePos < m_dwLineBytes) {
      const std::uint32_t keep = std::min(m_dwLineBytes - m_dwLinePos, n - in);
      if (out != in) std::memmove(p + out, p + in, keep);
      out += keep;
      in += keep;
      m_dwLinePos += keep;
    } else {
      const std::uint32_t skip = std::min(m_dwPadded - m_dwLinePos, n - in);
      in += skip;
      m_dwLinePos += skip;
    }
    if (m_dwLinePos == m_dwPadded) m_dwLinePos = 0;
  }
  data.SetLength(out);
}

bool SDKLinePackStageC::Interleave(SDKMsgDataC& data) {
  if (!data.MadeBySource()) return InterleaveBytes(data.GetData(), data.GetLength());
  // A piece whose bytes are made as they are taken (a side split out of the
  // sheet's stream) is taken a chunk at a time into memory that stays in
  // the cache, not made whole first.
  constexpr std::uint32_t kChunk = 65536;
  if (m_chunk.size() < kChunk) m_chunk.resize(kChunk);
  for (std::uint32_t at = 0; at < data.GetLength();) {
    const std::uint32_t n = std::min(kChunk, data.GetLength() - at);
    if (!data.CopyOut(m_chunk.data(), at, n) || !InterleaveBytes(m_chunk.data(), n)) return false;
    at += n;
  }
  return true;
}

// Turns rows of three planes into pixel-interleaved lines. The position in the staging line
// survives between calls, so pieces may be cut at any byte. Returns false when no output message
// can be opened.
bool SDKLinePackStageC::InterleaveBytes(const std::uint8_t* p, std::uint32_t n) {
  const std::uint32_t staged = static_cast<std::uint32_t>(m_staging.size());
  const auto bits = static_cast<std::uint32_t>(m_fmt.bits);
  // An output message holds whole lines; a line longer than the usual
  // message size gets a message of its own size.
  const std::uint32_t capacity = std::max(SDKMsgDataC::kConvertSize, m_dwOutLine);
  for (std::uint32_t in = 0; in < n;) {
    // A scan line that lies whole in this message is read in place; one split
    // between messages is gathered in the staging line first.
    const std::uint8_t* line;
    if (m_dwLinePos == 0 && n - in >= staged) {
      line = p + in;
      in += staged;
    } else {
      const std::uint32_t take = std::min(staged - m_dwLinePos, n - in);
      std::memcpy(m_staging.data() + m_dwLinePos, p + in, take);
      in += take;
      m_dwLinePos += take;
      // The input is used up inside a scan line. The gathered part stays in the staging line and
      // the next call continues at m_dwLinePos.
      if (m_dwLinePos < staged) break;
      m_dwLinePos = 0;
      line = m_staging.data();
    }
    if (!OpenOutput(m_pOut, m_dwOutPos, capacity, bits != 8)) return false;
    std::uint8_t* dst = m_pOut->GetData() + m_dwOutPos;
    const auto width = static_cast<std::uint32_t>(m_fmt.width);
    if (bits == 8) {
      sdk::InterleavePlanes8(line, line + m_dwPadded, line + 2 * m_dwPadded, dst, width);
    } else {
      // Each plane starts at output bit plane * bits and advances 3 * bits per pixel. At 1 bit,
      // pixel 2 of plane 1 lands on bit 3 * 2 + 1 = 7 of the line.
      for (std::uint32_t plane = 0; plane < 3; ++plane)
        SDKSamplePackC::Pack(line + plane * m_dwPadded, 0, bits, dst, plane * bits, 3 * bits, width, bits);
    }
    m_dwOutPos += m_dwOutLine;
    m_hold.ShipWhenFull(m_pOut, m_dwOutPos, m_dwOutLine);
  }
  return true;
}

SDKMsgPtr SDKLinePackStageC::Process(SDKMsgPtr m) {
  switch (m->GetType()) {
    case SDK_MSG_TAG_LONG:
      // The alignment is used up by this stage and not passed on. A change during a window takes
      // effect at the next window's first data, when the mode is chosen.
      if (TagOf(*m) == tag::kLineAlignment) {
        m_lAlignment = LongValue(*m);
        return nullptr;
      }
      m_fmt.Note(*m);
      return m;
    case SDK_MSG_WINDOW_START:
      ResetWindow();
      m_bFirstDataPending = true;
      return m;
    case SDK_MSG_DATA: {
      if (m_bFirstDataPending) {
        m_bFirstDataPending = false;
        ChooseMode();
      }
      auto& data = MsgAs<SDKMsgDataC>(*m);
      switch (m_mode) {
        case Mode::Pass: break;
        case Mode::Strip: Strip(data); break;
        case Mode::Interleave:
          if (!Interleave(data)) {
            ResetWindow();
            m_hold.FailWindow();
          }
          return nullptr;
      }
      // Data may not overtake messages already waiting in the hold, so it joins the end of the
      // list.
      if (!m_hold.list.Empty()) {
        m_hold.list.PushBack(std::move(m));
        return nullptr;
      }
      return m;
    }
    case SDK_MSG_WINDOW_DONE:
      // EndWindow must get the partly filled output before ResetWindow discards it. A scan line
      // that is still incomplete in the staging line is not part of that output.
      m_hold.EndWindow(m_pOut, m_dwOutPos, std::move(m));
      ResetWindow();
      return nullptr;
    default:
      if (sdk::EndsScan(*m)) {
        m_hold.list.Clear();
        ResetWindow();
      }
      return m;
  }
}

// ------------------------------------------------------------- nibble stage

SDKMsgPtr SDKNibbleStageC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  return m_hold.Run([&] { return SDKLinePackStageC::GetBuffer(timeout, yield, category); },
                    [&](SDKMsgPtr m) { return Process(std::move(m)); });
}

std::size_t SDKNibbleStageC::ClearAll() {
  ResetWindow();
  return m_hold.Clear() + SDKLinePackStageC::ClearAll();
}

void SDKNibbleStageC::ResetWindow() {
  m_bFirstDataPending = m_bPacking = false;
  m_dwSample = 0;
  m_bCarry = 0;
  m_pOut.reset();
  m_dwOutPos = 0;
}

// Packs two 8-bit samples into one byte by keeping their high halves: 0xA7 and 0x3C become 0xA3.
// Lines start on a byte boundary, so a width of 5 gives 3 bytes per line. With no known width the
// data is treated as one practically endless line.
bool SDKNibbleStageC::Pack(const SDKMsgDataC& data) {
  const std::uint8_t* p = const_cast<SDKMsgDataC&>(data).GetData();
  const std::uint32_t n = data.GetLength();
  const std::uint32_t width = m_fmt.width > 0 ? static_cast<std::uint32_t>(m_fmt.width) : 0xFFFFFFFFu;
  for (std::uint32_t i = 0; i < n;) {
    if (!OpenOutput(m_pOut, m_dwOutPos, SDKMsgDataC::kConvertSize, false)) return false;
    std::uint8_t* out = m_pOut->GetData();
    if (m_dwSample % 2 != 0) {
      // The high half carried from the previous message gets its low half.
      out[m_dwOutPos++] = static_cast<std::uint8_t>(m_bCarry | (p[i++] >> 4));
      if (++m_dwSample == width) m_dwSample = 0;
    } else {
      const std::uint32_t lineLeft = width - m_dwSample;
      // A run stops at whichever comes first: the end of the line, of the input or of the output
      // message. No pairs are left when one sample remains in the line or in the input, and the
      // line case is tested first because its last sample has no partner to wait for.
      const std::uint32_t pairs = std::min({lineLeft / 2, (n - i) / 2, m_pOut->GetCapacity() - m_dwOutPos});
      if (pairs > 0) {
        sdk::PackNibblePairs(p + i, out + m_dwOutPos, pairs);
        i += 2 * pairs;
        m_dwOutPos += pairs;
        m_dwSample += 2 * pairs;
        if (m_dwSample == width) m_dwSample = 0;
      } else if (lineLeft == 1) {
        // Odd width: the line's last byte has a zero low half.
        out[m_dwOutPos++] = static_cast<std::uint8_t>(p[i++] & 0xF0);
        m_dwSample = 0;
      } else {
        // The message ends inside a pair: its high half waits for the next.
        m_bCarry = static_cast<std::uint8_t>(p[i++] & 0xF0);
        ++m_dwSample;
      }
    }
    m_hold.ShipWhenFull(m_pOut, m_dwOutPos);
  }
  return true;
}

SDKMsgPtr SDKNibbleStageC::Process(SDKMsgPtr m) {
  switch (m->GetType()) {
    case SDK_MSG_TAG_LONG:
      if (TagOf(*m) == tag::kNibblePack) {
        m_bSwitch = LongValue(*m) != 0;
        return nullptr;
      }
      m_fmt.Note(*m);
      return m;
    case SDK_MSG_WINDOW_START:
      ResetWindow();
      m_bFirstDataPending = true;
      return m;
    case SDK_MSG_DATA:
      if (m_bFirstDataPending) {
        m_bFirstDataPending = false;
        // The switch is read once per window, so changing it midway cannot mix 8-bit and 4-bit
        // data. The new depth is queued before any packed data.
        m_bPacking = m_fmt.samples == 1 && m_fmt.bits == 8 && m_fmt.compression == tag::kCompressionNone && m_bSwitch;
        if (m_bPacking) m_hold.list.PushBack(sdk::MakeLong(tag::kBitsPerSample, 4));
      }
      if (!m_bPacking) return m;
      if (!Pack(MsgAs<SDKMsgDataC>(*m))) {
        ResetWindow();
        m_hold.FailWindow();
      }
      return nullptr;
    case SDK_MSG_WINDOW_DONE:
      m_hold.EndWindow(m_pOut, m_dwOutPos, std::move(m));
      ResetWindow();
      return nullptr;
    default:
      if (sdk::EndsScan(*m)) {
        m_hold.list.Clear();
        ResetWindow();
      }
      return m;
  }
}

// ------------------------------------------------------ palette (top) stage

SDKMsgPtr SDKFixQueueC::GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) {
  return m_hold.Run([&] { return SDKNibbleStageC::GetBuffer(timeout, yield, category); },
                    [&](SDKMsgPtr m) { return Process(std::move(m)); });
}

// Tracing must read the message before it is moved into the base class; apart from that the
// message goes on unchanged.
int SDKFixQueueC::PutBuffer(SDKMsgPtr msg) {
  if (sdk::TraceEnabled(sdk::kTraceIsisMsg)) {
    sdk::Trace(sdk::kTraceIsisMsg, "%s got %s", "ScanQueue", SDKMsgTypeName(msg->GetType()));
    if (msg->GetType() == SDK_MSG_TAG_LONG)
      sdk::Trace(sdk::kTraceIsisMsg, "%s set tag %d to %ld", "ScanQueue", TagOf(*msg),
                 static_cast<long>(MsgAs<SDKMsgTagLongC>(*msg).m_lValue));
    else if (msg->GetType() == SDK_MSG_ERROR)
      sdk::Trace(sdk::kTraceIsisMsg, "%s got error %d", "ScanQueue", MsgAs<SDKMsgErrorC>(*msg).m_lError);
  }
  return SDKNibbleStageC::PutBuffer(std::move(msg));
}

std::size_t SDKFixQueueC::ClearAll() {
  ResetWindow();
  return m_hold.Clear() + SDKNibbleStageC::ClearAll();
}

// The lookup table, its depth and the reduction method outlast the window, so the next window of
// the same depth can use the table again.
void SDKFixQueueC::ResetWindow() {
  m_bFirstDataPending = m_bConverting = m_bHalfPending = false;
  m_dwAcc = m_dwAccBits = m_dwPixel = 0;
  m_pOut.reset();
  m_dwOutPos = 0;
}

namespace {

// Levels 0..15 of a 4-bit sample onto the six levels of the colour cube.
constexpr std::uint8_t kSix[16] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5};

}  // namespace

// Writes one colour index, either as a whole byte or as half of one. Indexes 5 and 3 as halves
// first give 0x50, then 0x53. The output position moves on only when the byte is complete, so an
// open half is not yet counted in it.
bool SDKFixQueueC::Emit(std::uint8_t index, bool half) {
  if (!OpenOutput(m_pOut, m_dwOutPos, SDKMsgDataC::kOrdinarySize, m_fmt.bits != 8)) return false;
  std::uint8_t* out = m_pOut->GetData();
  if (half && !m_bHalfPending) {
    out[m_dwOutPos] = static_cast<std::uint8_t>(index << 4);
    m_bHalfPending = true;
    return true;
  }
  if (half)
    out[m_dwOutPos] |= index;
  else
    out[m_dwOutPos] = index;
  m_bHalfPending = false;
  m_hold.ShipWhenFull(m_pOut, ++m_dwOutPos);
  return true;
}

void SDKFixQueueC::Flush() {
  // A high half left open at a line or window end takes a byte of its own.
  if (!m_bHalfPending) return;
  m_bHalfPending = false;
  m_hold.ShipWhenFull(m_pOut, ++m_dwOutPos);
}

bool SDKFixQueueC::ConvertRun8(const std::uint8_t* p, std::uint32_t& i, std::uint32_t n, std::uint32_t width) {
  if (!OpenOutput(m_pOut, m_dwOutPos, SDKMsgDataC::kOrdinarySize, false)) return false;
  // The caller ensures at least three input bytes, and m_dwPixel wraps at the width, so neither of
  // these limits is zero. Stopping at the line end lets the pixel count restart exactly there.
  const std::uint32_t run = std::min({(n - i) / 3, width - m_dwPixel, m_pOut->GetCapacity() - m_dwOutPos});
  sdk::CubeIndexes8(p + i, m_pOut->GetData() + m_dwOutPos, run);
  i += 3 * run;
  m_dwOutPos += run;
  m_dwPixel += run;
  if (m_dwPixel == width) m_dwPixel = 0;
  m_hold.ShipWhenFull(m_pOut, m_dwOutPos);
  return true;
}

// Gathers input bits until a whole pixel of 3 * bits is present, then turns it into an index.
// Accumulator and pixel position are members, so a pixel may be split between messages. At most 23
// bits can be waiting when 8 more are added, which fits in 32.
bool SDKFixQueueC::Convert(const SDKMsgDataC& data) {
  const std::uint8_t* p = const_cast<SDKMsgDataC&>(data).GetData();
  const auto bits = static_cast<std::uint32_t>(m_fmt.bits);
  const std::uint32_t need = 3 * bits;
  const std::uint32_t width = m_fmt.width > 0 ? static_cast<std::uint32_t>(m_fmt.width) : 0xFFFFFFFFu;
  const std::uint32_t n = data.GetLength();
  for (std::uint32_t i = 0; i < n;) {
    if (bits == 8 && m_dwAccBits == 0 && n - i >= 3) {
      // Whole 8-bit pixels are converted a run at a time.
      if (!ConvertRun8(p, i, n, width)) return false;
      continue;
    }
    m_dwAcc = (m_dwAcc << 8) | p[i++];
    m_dwAccBits += 8;
    while (m_dwAccBits >= need) {
      // Takes the oldest bits first. At 4 bits per sample, bytes 0xF8 and 0x0A give the pixel
      // 0xF80 and leave 4 bits over. Its levels 15, 8 and 0 map to 5, 3 and 0, so the index is 36
      // * 5 + 6 * 3 + 0 = 198.
      const std::uint32_t v = (m_dwAcc >> (m_dwAccBits - need)) & ((1u << need) - 1);
      m_dwAccBits -= need;
      m_dwAcc &= (1u << m_dwAccBits) - 1;
      std::uint8_t index;
      switch (bits) {
        case 1: index = static_cast<std::uint8_t>(v); break;
        case 8:
          // Handles 8-bit pixels split between messages, which the run conversion cannot take.
          // Each sample is scaled to 0..5, for example 128 to 3 and 255 to 5, so the highest index
          // is 215.
          index = static_cast<std::uint8_t>(36 * ((v >> 16) * 6 / 256) + 6 * (((v >> 8) & 0xFF) * 6 / 256) +
                                            (v & 0xFF) * 6 / 256);
          break;
        default: index = m_lut[v]; break;
      }
      if (!Emit(index, bits == 1)) return false;
      // At 1 bit and width 3 a line is 9 bits in 2 bytes. The 7 bits left over must be dropped
      // here, or they would be read as pixels of the next line.
      if (++m_dwPixel == width) {
        // Line end: the rest of the input byte is fill; the next index
        // starts a new output byte.
        m_dwPixel = 0;
        m_dwAcc = m_dwAccBits = 0;
        Flush();
      }
    }
  }
  return true;
}

SDKMsgPtr SDKFixQueueC::Process(SDKMsgPtr m) {
  switch (m->GetType()) {
    case SDK_MSG_TAG_LONG:
      if (TagOf(*m) == tag::kColorReductionMethod) {
        m_lReduction = LongValue(*m);
        return nullptr;
      }
      m_fmt.Note(*m);
      return m;
    case SDK_MSG_WINDOW_START:
      ResetWindow();
      m_bFirstDataPending = true;
      return m;
    case SDK_MSG_DATA:
      if (m_bFirstDataPending) {
        m_bFirstDataPending = false;
        // Conversion needs three samples, whereas the nibble stage packs only single-sample data,
        // so one window is not changed by both.
        m_bConverting = m_lReduction > 1 && m_fmt.samples == 3 &&
                        (m_fmt.bits == 1 || m_fmt.bits == 2 || m_fmt.bits == 4 || m_fmt.bits == 8);
        if (m_bConverting) {
          m_hold.list.PushBack(sdk::MakeLong(tag::kSamplesPerPixel, 1));
          // Three 1-bit samples give an index of 0 to 7, which is written as a half byte; the
          // other depths need a whole byte.
          m_hold.list.PushBack(sdk::MakeLong(tag::kBitsPerSample, m_fmt.bits == 1 ? 4 : 8));
          m_hold.list.PushBack(sdk::MakeLong(tag::kPhotometric, 3));
          m_hold.list.PushBack(sdk::MakeLong(tag::kColorMap, 0));
          // Only 2 and 4 bits use the table, with 64 and 4096 entries. It is rebuilt only when the
          // depth differs from the one it was last made for.
          if ((m_fmt.bits == 2 || m_fmt.bits == 4) && m_lLutBits != m_fmt.bits) {
            m_lut.assign(std::size_t{1} << (3 * m_fmt.bits), 0);
            for (std::uint32_t v = 0; v < m_lut.size(); ++v) {
              if (m_fmt.bits == 2) {
                m_lut[v] = static_cast<std::uint8_t>(v);  // 16 r + 4 g + b
              } else {
                m_lut[v] = static_cast<std::uint8_t>(36 * kSix[(v >> 8) & 15] + 6 * kSix[(v >> 4) & 15] + kSix[v & 15]);
              }
            }
            m_lLutBits = m_fmt.bits;
          }
        }
      }
      if (!m_bConverting) {
        if (!m_hold.list.Empty()) {
          m_hold.list.PushBack(std::move(m));
          return nullptr;
        }
        return m;
      }
      if (!Convert(MsgAs<SDKMsgDataC>(*m))) {
        ResetWindow();
        m_hold.FailWindow();
      }
      return nullptr;
    case SDK_MSG_WINDOW_DONE:
      // Flush must come first: a half byte still open is not counted in m_dwOutPos, so the last
      // index would be missing from the output handed to EndWindow.
      Flush();
      m_hold.EndWindow(m_pOut, m_dwOutPos, std::move(m));
      ResetWindow();
      return nullptr;
    default:
      if (sdk::EndsScan(*m)) {
        m_hold.list.Clear();
        ResetWindow();
      }
      return m;
  }
}
