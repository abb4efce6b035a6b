// The scanner's standard command set.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "simscanner/bytes.h"
#include "simscanner/command.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"

namespace vzsim {
namespace {

using namespace sensekey;

// Returns void so that a handler can fail and leave in one statement, "return illegal(...)".
void illegal(Command& c, uint16_t ascq) { c.fail(kIllegalRequest, ascq); }

// --- identification -------------------------------------------------------

void padded(uint8_t* to, const std::string& text, size_t n) {
  // Fixed-width text field: filled with spaces first, then overwritten, so short text stays
  // padded, long text is cut at n and no terminator is written.
  std::memset(to, ' ', n);
  std::memcpy(to, text.data(), std::min(n, text.size()));
}

// The EVPD bit chooses between the standard data and the vital product pages. A page code without
// EVPD is refused, and each reply is cut to the one-byte allocation length.
void inquiry(Command& c) {
  const bool evpd = c.cdb[1] & 0x01;
  const uint8_t page = c.cdb[2];
  const uint32_t allocation = c.cdb[4];
  uint8_t d[36] = {};
  if (!evpd) {
    if (page != 0) return illegal(c, asc::kInvalidFieldInCdb);
    const uint8_t head[8] = {0x06, 0x00, 0x02, 0x02, 0x1F, 0x00, 0x00, 0x10};
    std::memcpy(d, head, 8);
    padded(d + 8, "ZERIN", 8);
    padded(d + 16, c.scenario.model, 16);
    padded(d + 32, c.scenario.firmware, 4);
    return c.reply(d, allocation);
  }
  if (page == 0x00) {  // supported pages
    const uint8_t list[6] = {0x06, 0x00, 0x00, 0x02, 0x00, 0xF0};
    return c.reply(list, allocation);
  }
  if (page != 0xF0) return illegal(c, asc::kInvalidFieldInCdb);
  // Vendor page: optical resolution, longest document in pixels at 300 dpi
  // (454 mm), and the feature byte.
  uint8_t v[30] = {};
  v[0] = 0x06;
  v[1] = 0xF0;
  // Bytes that follow the four-byte page header: 30 - 4 = 26.
  v[3] = 26;
  putBe16(v, 7, 300);
  putBe16(v, 9, 600);
  // Multiplying before dividing keeps the precision: 1362000 / 254 gives 5362 pixels.
  putBe32(v, 24, 300 * 454 * 10 / 254);
  v[28] = c.scenario.features;
  c.reply(v, allocation);
}

// Reading the sense consumes it: the stored bytes are returned once, and a second REQUEST SENSE
// with no failure between gets the encoding of an empty condition.
void requestSense(Command& c) {
  std::array<uint8_t, kSenseBytes> s{};
  if (c.state.senseValid)
    std::memcpy(s.data(), c.state.sense, s.size());
  else
    s = encodeSense({});
  c.state.senseValid = 0;
  c.reply(s, c.cdb[4]);
}

void testUnitReady(Command&) {}
void noOperation(Command&) {}

// --- settings -------------------------------------------------------------

void modeSelect(Command& c) {
  const uint32_t length = c.cdb[4];
  auto p = c.parameters(length);
  // An empty list can mean a failed transfer or a length of zero, so the status decides;
  // parameters() has already set the sense.
  if (c.result.status != status::kGood) return;
  if (length < 4) return;  // header only
  // Byte 3 of the header is the length of the block descriptors: with 8 there, the first page
  // starts at byte 12.
  size_t at = 4 + p[3];    // past the header and any block descriptors
  while (at + 2 <= p.size()) {
    const uint8_t code = p[at] & 0x3F, len = p[at + 1];
    // A page that claims more bytes than were sent is refused before its fields are read. Pages
    // handled earlier in the same list keep their effect.
    if (at + 2 + len > p.size()) return illegal(c, asc::kParamListLength);
    if (code != 0x03 || len < 6) return illegal(c, asc::kInvalidFieldInParams);
    const uint32_t divisor = be16(p, at + 4);
    // Refusing zero here keeps this command from storing a divisor of zero, which would collapse
    // every size that readImageSize and readServiceData scale with it.
    if (p[at + 2] != 0 || divisor == 0) return illegal(c, asc::kInvalidFieldInParams);
    c.state.unitDivisor = uint16_t(divisor);
    at += 2 + len;
  }
}

void defineScanMode(Command& c) {
  const uint32_t length = c.cdb[4];
  auto p = c.parameters(length);
  if (c.result.status != status::kGood) return;
  if (length < 20) return illegal(c, asc::kParamListLength);
  const uint8_t code = p[4] & 0x3F;
  uint8_t* store = code == 0x32 ? c.state.scanPage32 : code == 0x36 ? c.state.scanPage36 : nullptr;
  if (store == nullptr) return illegal(c, asc::kInvalidFieldInParams);
  // The page is kept together with its four-byte header, so offsets such as scanPage32[6] and
  // scanPage32[10] count from the header. The header is then zeroed, and getScanMode can return
  // the 20 bytes as they are.
  std::memcpy(store, p.data(), 20);
  std::memset(store, 0, 4);
}

void getScanMode(Command& c) {
  const uint8_t code = c.cdb[2] & 0x3F;
  const uint8_t* page = code == 0x32 ? c.state.scanPage32 : code == 0x36 ? c.state.scanPage36 : nullptr;
  if (page == nullptr) return illegal(c, asc::kInvalidFieldInCdb);
  c.reply(std::span(page, 20), c.cdb[4]);
}

void setWindow(Command& c) {
  const uint32_t length = be24(c.cdb, 6);
  auto p = c.parameters(length);
  if (c.result.status != status::kGood) return;
  if (length < 8) return illegal(c, asc::kParamListLength);
  // The list header gives the size of one descriptor. Longer descriptors are stepped over in full,
  // but just their first 44 bytes are kept.
  const uint32_t each = be16(p, 6);
  if (each < 44) return illegal(c, asc::kInvalidFieldInParams);
  for (size_t at = 8; at + each <= p.size(); at += each) {
    const uint8_t id = p[at];
    if (id > 1) return illegal(c, asc::kTooManyWindows);
    // Each window is stored as a complete one-window block, an 8-byte header holding the length 44
    // followed by the descriptor, so that getWindow can send the 52 bytes unchanged.
    uint8_t block[52] = {};
    putBe16(block, 6, 44);
    std::memcpy(block + 8, p.data() + at, 44);
    const WindowParams w = WindowParams::decode(block, c.state.unitDivisor);
    // The allowed pixel depth depends on the composition: 1 bit for 0 and 1, 4 or 8 bits for 2, 8
    // bits for 5. Other compositions are refused whatever their depth.
    const bool bitsOk = (w.composition == 0 || w.composition == 1) ? w.bits == 1
                        : w.composition == 2                       ? (w.bits == 4 || w.bits == 8)
                        : w.composition == 5                       ? w.bits == 8
                                                                   : false;
    if (!bitsOk || w.xres < 50 || w.xres > 600 || w.yres < 50 || w.yres > 600 || w.width == 0 || w.length == 0)
      return illegal(c, asc::kInvalidFieldInParams);
    // Stored one by one: if the second descriptor is bad, the first window has already been
    // replaced.
    std::memcpy(c.state.windows[id], block, 52);
  }
}

void getWindow(Command& c) {
  const uint8_t id = c.cdb[5];
  if (id > 1) return illegal(c, asc::kInvalidFieldInCdb);
  c.reply(std::span(c.state.windows[id], 52), be24(c.cdb, 6));
}

void sleepCommand(Command& c) { c.state.sleeping = c.cdb[4]; }

// --- paper handling -------------------------------------------------------

void eject(ScannerState& st) {
  st.currentSheet = -1;
  st.phase = SheetPhase::None;
  st.streamPos = 0;
}

uint64_t steadyMillis() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Whether the next sheet lies in the feeder now: always without arrival
// spells, else only inside one of them.
bool nextSheetThere(Command& c) {
  ScannerState& st = c.state;
  if (st.nextSheet >= c.scenario.sheets.size()) return false;
  const uint64_t now = steadyMillis();
  // Zero means the clock has not started; the first question about the feeder starts it.
  if (st.feederClockMillis == 0) st.feederClockMillis = now;
  const uint64_t elapsed = now - st.feederClockMillis;
  bool spelled = false;
  for (const ArrivalSpec& a : c.scenario.arrivals) {
    // Arrival spells number the sheets from 1, while nextSheet counts from 0. A spell from 500 to
    // 2000 makes the sheet present from 500 ms up to, but not including, 2000 ms. A sheet may have
    // several spells.
    if (a.sheet != st.nextSheet + 1) continue;
    spelled = true;
    if (elapsed >= a.atMillis && elapsed < a.goneMillis) return true;
  }
  return !spelled;
}

// Takes the next sheet from the feeder to the reading position.
bool feed(Command& c) {
  ScannerState& st = c.state;
  if (st.stopBatch || !nextSheetThere(c)) {
    // Noted only when the stack is really used up, not for a stopped batch or a sheet yet to
    // arrive, because the refill in objectPosition depends on it.
    if (!st.stopBatch && st.nextSheet >= c.scenario.sheets.size()) st.emptyReported = 1;
    c.fail(kMedium, asc::kNoPaper);
    return false;
  }
  // Restarted at each feed, so the next sheet's arrival times count from the moment this one was
  // taken.
  st.feederClockMillis = steadyMillis();
  st.currentSheet = int32_t(st.nextSheet++);
  st.phase = SheetPhase::Loaded;
  st.streamPos = 0;
  ++st.totalCount;
  return true;
}

void startReading(ScannerState& st) {
  st.phase = SheetPhase::Scanning;
  st.streamPos = 0;
}

void scan(Command& c) {
  ScannerState& st = c.state;
  const uint32_t count = c.cdb[4];
  auto ids = c.parameters(count);
  if (c.result.status != status::kGood) return;
  if (count > 2) return illegal(c, asc::kTooManyWindows);
  for (uint8_t id : ids)
    if (id > 1) return illegal(c, asc::kInvalidFieldInParams);
  // An empty window list means one window, number 0.
  st.scanWindowCount = uint8_t(count ? count : 1);
  st.scanWindows[0] = count ? ids[0] : 0;
  st.scanWindows[1] = count > 1 ? ids[1] : 0;
  // Must come before feed(), which refuses paper while the batch is stopped.
  st.stopBatch = 0;
  // A sheet that is being scanned but has not been read yet is kept: a repeated SCAN must not
  // throw it out and feed another.
  if (st.phase == SheetPhase::Scanning && st.streamPos == 0) {
    st.scanActive = 1;
    return;
  }
  // A sheet loaded beforehand by OBJECT POSITION is scanned as it is; in any other phase the old
  // sheet leaves and a new one is fed.
  if (st.phase != SheetPhase::Loaded) {
    eject(st);
    if (!feed(c)) return;
  }
  startReading(st);
  st.scanActive = 1;
}

// CLIP WINDOW: scan the sheet in place with the windows already set, also
// one read to its end already (a prescanned sheet); only without a sheet is
// the next one fed.
void clipWindow(Command& c) {
  ScannerState& st = c.state;
  // With no earlier SCAN to name the windows, the stored scan mode page decides: two windows when
  // its byte 6 is 2, otherwise window 0 alone.
  if (st.scanWindowCount == 0) {
    st.scanWindowCount = st.scanPage32[6] == 2 ? 2 : 1;
    st.scanWindows[0] = 0;
    st.scanWindows[1] = 1;
  }
  if (st.phase == SheetPhase::None || st.currentSheet < 0) {
    eject(st);
    if (!feed(c)) return;
  }
  startReading(st);
  st.scanActive = 1;
}

void objectPosition(Command& c) {
  ScannerState& st = c.state;
  const uint8_t function = c.cdb[1] & 0x07;
  if (function == 0) {  // unload: the sheet leaves, the batch ends
    eject(st);
    st.scanActive = 0;
    st.stopBatch = 0;
    // With refill the operator puts the stack back once the scanner has
    // reported it empty and the batch has ended.
    if (c.scenario.refill && st.emptyReported) {
      st.nextSheet = 0;
      st.emptyReported = 0;
    }
    return;
  }
  if (function != 1) return illegal(c, asc::kInvalidFieldInCdb);
  // Repeating the load is harmless: it succeeds without moving a second sheet.
  if (st.phase == SheetPhase::Loaded) return;  // a sheet waits already
  eject(st);
  if (!feed(c)) return;
  if (st.scanActive) startReading(st);  // a batch scan runs on into the next sheet
}

void stopBatch(Command& c) {
  // Without an active scan this does nothing. Once set, the flag makes feed() refuse until the
  // next SCAN or an unload clears it; the sheet in place can still be read.
  if (c.state.scanActive) c.state.stopBatch = 1;
}

// --- READ and SEND --------------------------------------------------------

// DEFINE SCAN MODE page 0x32, byte 10: batch (scan-ahead) feeding.
constexpr uint8_t kBatchFeeding = 0x40;

void readImage(Command& c) {
  ScannerState& st = c.state;
  uint32_t asked = std::min<uint32_t>(be24(c.cdb, 6), uint32_t(c.data.size()));
  // Feeding in batch, a scan runs on from sheet to sheet until STOP BATCH: a
  // READ after a sheet's end reads the next sheet, taken in for it.
  if (st.phase == SheetPhase::Done && (st.scanPage32[10] & kBatchFeeding) && st.scanActive && !st.stopBatch) {
    // Asked before the finished sheet is ejected, so a READ that finds no paper leaves the phase
    // at Done and a later READ can still pick up a sheet that arrives.
    if (!nextSheetThere(c)) {
      if (st.nextSheet >= c.scenario.sheets.size()) st.emptyReported = 1;
      return c.fail(SenseCondition{kMedium, asc::kNoPaper, false, true, 0});
    }
    eject(st);
    feed(c);
    startReading(st);
  }
  // Past the end no bytes move, and the sense carries the whole requested length as the shortfall.
  if (st.phase == SheetPhase::Done) {
    SenseCondition end{kNoSense, 0, true, false, asked};
    return c.fail(end);
  }
  if (st.phase != SheetPhase::Scanning) {
    // No sheet and nothing left to feed is reported as missing paper; otherwise the host has sent
    // READ before starting a scan.
    if (st.currentSheet < 0 && st.nextSheet >= c.scenario.sheets.size())
      return c.fail(SenseCondition{kMedium, asc::kNoPaper, false, true, 0});
    return illegal(c, asc::kSequenceError);
  }
  PageRenderer& page = c.scanner.page(st);
  const uint64_t size = page.layout().size();
  // The inner min keeps the unsigned subtraction from wrapping. With size 1000, position 900 and
  // 256 asked, n is 100 and the shortfall reported below is 156.
  uint64_t n = std::min<uint64_t>(asked, size - std::min(size, st.streamPos));
  n = std::min<uint64_t>(n, c.shortRead);
  const bool vanish = c.disconnectAt >= 0;
  // The fault's offset counts from the start of the page, so the bytes before it are still
  // delivered: offset 950 at position 900 leaves at most 50.
  if (vanish) n = std::min<uint64_t>(n, uint64_t(c.disconnectAt) - st.streamPos);
  page.read(st.streamPos, c.data.first(size_t(n)));
  st.streamPos += n;
  c.result.transferred = uint32_t(n);
  if (vanish) {
    st.disconnected = 1;
    c.result.outcome = Outcome::Disconnected;
    return;
  }
  // A transfer that stops exactly at the last byte succeeds and leaves the phase at Scanning; the
  // next READ then gets n = 0 and reports the end.
  if (n < asked) {  // the page ends within this transfer
    st.phase = SheetPhase::Done;
    c.fail(SenseCondition{kNoSense, 0, true, false, uint32_t(asked - n)});
  }
}

void readTable(Command& c, const uint8_t* table) { c.reply(std::span(table, 256), be24(c.cdb, 6)); }

void readContrast(Command& c) {
  // The high byte packs the colour in its low six bits, the back side in bit 6 and the fixed table
  // in bit 7; the low byte is the level less one. For 0x42 and 3 the slot is 2 + 6 = 8 and the
  // table is contrast[3][8], level 4.
  const uint8_t hi = c.cdb[4], lo = c.cdb[5];
  const int colour = hi & 0x3F, back = (hi >> 6) & 1;
  if (colour > 5) return illegal(c, asc::kInvalidFieldInCdb);
  const int slot = colour + 6 * back;
  if (hi & 0x80) return readTable(c, c.state.fixedContrast[slot]);
  if (lo > 6) return illegal(c, asc::kInvalidFieldInCdb);
  readTable(c, c.state.contrast[lo][slot]);
}

void readImageSize(Command& c) {
  ScannerState& st = c.state;
  // Offered only when the feature byte, which INQUIRY reports in its vendor page, has bit 7 set.
  if (!(c.scenario.features & 0x80)) return illegal(c, asc::kInvalidFieldInCdb);
  if (st.currentSheet < 0) return c.fail(kMedium, asc::kNoPaper);
  PageRenderer& page = c.scanner.page(st);
  const uint32_t d = st.unitDivisor;
  // Converts 1200ths to the units set by MODE SELECT: with a divisor of 300, 10200 becomes 2550.
  // The product is taken in 64 bits because a long sheet and a large divisor overflow 32.
  auto units = [d](uint32_t v1200) { return uint32_t(uint64_t(v1200) * d / 1200); };
  uint8_t r[16] = {};
  putBe32(r, 0, units(uint32_t(page.sheetLeftInWindow())));
  putBe32(r, 4, 0);
  putBe32(r, 8, units(page.sheetWidth()));
  putBe32(r, 12, units(page.sheetLength()));
  c.reply(r, be24(c.cdb, 6));
}

void readBrightness(Command& c) {
  if (c.cdb[4] > 7) return illegal(c, asc::kInvalidFieldInCdb);
  readTable(c, c.state.brightness[c.cdb[4]]);
}

void readPaper(Command& c) {
  // The sensor sees a sheet waiting at the reading position as well as one
  // in the feeder.
  const uint8_t present = c.state.phase == SheetPhase::Loaded || nextSheetThere(c) ? 1 : 0;
  c.reply(std::span(&present, 1), be24(c.cdb, 6));
}

void readServiceData(Command& c) {
  const ScannerState& st = c.state;
  // Zeroed first, so the bytes after the six counters and sizes read as zero.
  uint8_t s[128] = {};
  putBe32(s, 0, uint32_t(c.scenario.offsetMicrons));
  putBe32(s, 4, st.totalCount);
  putBe32(s, 8, st.frontLampTime);
  putBe32(s, 12, st.backLampTime);
  putBe32(s, 16, st.jamCount);
  putBe32(s, 20, uint32_t(uint64_t(c.scenario.autoLength) * st.unitDivisor / 1200));
  c.reply(s, be24(c.cdb, 6));
}

void readSlice(Command& c) {
  const uint8_t side = c.cdb[4];
  // The side is coded 0 or 4 in the command but stored at index 0 or 1.
  if (side != 0 && side != 4) return illegal(c, asc::kInvalidFieldInCdb);
  readTable(c, c.state.slice[side ? 1 : 0]);
}

void read(Command& c) {
  // Second dispatch step, on the data type in byte 2. It goes through the scanner's own table, so
  // types added there work without a change here; an unset type is an empty handler and is
  // refused.
  const CommandHandler& h = c.scanner.commands().findRead(c.cdb[2]);
  if (!h) return illegal(c, asc::kInvalidFieldInCdb);
  h(c);
}

void sendGamma(Command& c) {
  const uint8_t hi = c.cdb[4];
  const int colour = hi & 0x3F;
  // Just the downloadable form is accepted: bit 7 set, colour 0 to 5 and exactly 256 bytes, which
  // fills one table.
  if (!(hi & 0x80) || colour > 5 || be24(c.cdb, 6) != 256) return illegal(c, asc::kInvalidFieldInCdb);
  auto p = c.parameters(256);
  if (c.result.status != status::kGood) return;
  // Same slot order as readContrast: colours 0 to 5 for the front, 6 to 11 for the back.
  const int slot = colour + ((hi & 0x40) ? 6 : 0);
  std::memcpy(c.state.gamma[slot], p.data(), 256);
  // Set after the copy, so a failed transfer leaves both the old table and its flag untouched.
  c.state.gammaDefined[slot] = 1;
}

void send(Command& c) {
  const CommandHandler& h = c.scanner.commands().findSend(c.cdb[2]);
  if (!h) return illegal(c, asc::kInvalidFieldInCdb);
  h(c);
}

}  // namespace

// Setting a code again replaces its handler, so a handler added after this call overrides the
// standard one.
void installStandardCommands(CommandTable& t) {
  t.set(0x00, testUnitReady);
  t.set(0x03, requestSense);
  t.set(0x12, inquiry);
  t.set(0x15, modeSelect);
  t.set(0x16, noOperation);  // RESERVE: one initiator at a time anyway
  t.set(0x17, noOperation);  // RELEASE
  t.set(0x1B, scan);
  t.set(0x24, setWindow);
  t.set(0x25, getWindow);
  t.set(0x28, read);
  t.set(0x2A, send);
  t.set(0x31, objectPosition);
  t.set(0xD5, getScanMode);
  t.set(0xD6, defineScanMode);
  t.set(0xD8, stopBatch);
  t.set(0xD9, sleepCommand);
  t.set(0xE4, clipWindow);
  t.setRead(0x00, readImage);
  t.setRead(0x03, readContrast);
  t.setRead(0x80, readImageSize);
  t.setRead(0x8A, readBrightness);
  t.setRead(0x8B, readPaper);
  t.setRead(0x8C, readServiceData);
  t.setRead(0x8D, readSlice);
  t.setSend(0x03, sendGamma);
}

}  // namespace vzsim
