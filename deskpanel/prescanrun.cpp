/*
 * Drives one prescan as a state machine that the caller advances with Step: set up the scanner,
 * wait for paper, start the scan, then read piece by piece. The step's answer tells the caller
 * whether to go on, stop, idle or fetch a finished sheet. Raw bytes collect in one fixed buffer at
 * `writePos_`, and the end of the sheet splits them into the front and back images. Setup, reading
 * and splitting derive the line layout from the same settings copy, so a change to one must be
 * matched in the others.
 */
#include "deskpanel/prescanrun.h"

#include <algorithm>
#include <new>

#include "deskpanel/panelsettings.h"

namespace vz::panel {
namespace {

// Execute reports success as 1, so a status must be compared with this and never tested against
// zero.
constexpr uint8_t kGood = 1;
constexpr size_t kWindowGammaByte = 50;
constexpr uint8_t kWindowGammaBit = 0x08;
// While no sheet has come, the feeder is looked at this often.
constexpr uint32_t kPaperPollMillis = 100;

// Must agree with the 1-bit grey branches of BuildPrescanSetup; otherwise the buffer would be cut
// into lines of the wrong length.
bool Bilevel(const DRVSETTING& c, bool newModel) {
  if (c.UserGamma == 0 || c.BitsPerSample != 1) return false;
  return c.Dither == 1 || (c.Dither == 2 && !newModel);
}

}  // namespace

bool PrescanTwoSided(const DRVSETTING& c) { return c.Duplex != 0; }
// Setup then asks for half the vertical resolution, and the end-of-sheet and split steps get the
// same flag to allow for it.
bool PrescanHighSpeed300(const DRVSETTING& c) { return c.Resolution == 300 && c.ScanningSpeed != 0; }

PrescanLineSpec PrescanLayout(const DRVSETTING& c, const PrescanScanner& s) {
  PrescanLineSpec spec;
  spec.width = c.ImageWidth;
  spec.samples = c.SamplesPerPixel == 3 ? 3 : 1;
  spec.bilevel = Bilevel(c, s.newModel);
  // Makes read lines longer than stored ones, which sends ReadPrescanPiece through the averaging
  // path.
  spec.tripleRead = spec.samples == 3 && c.Resolution == 100 && c.ColorSmoothing != 0;
  spec.noPadding = s.noPadding;
  spec.newModel = s.newModel;
  spec.twoSided = PrescanTwoSided(c);
  return spec;
}

PrescanSetupCommands BuildPrescanSetup(const DRVSETTING& c, const PrescanScanner& s) {
  PrescanSetupCommands out;
  out.twoSided = PrescanTwoSided(c);
  // Clamped before the cast, because 0x10000 would wrap to 0 in 16 bits.
  out.modeSelect = ModeSelectData(0, uint16_t(std::clamp(c.UnitDivisor, 1, 0xFFFF)));
  // The two flags are independent: feed mode 1 together with page-size detection gives 0xA0.
  out.feed = FeedPage(uint8_t((FeedMode(c) == 1 ? 0x80 : 0) | (c.DetectPageSize ? 0x20 : 0)));
  out.feed[6] = out.twoSided ? 2 : 0;
  const bool colour = c.SamplesPerPixel == 3;
  // Colour on a scanner without that capability gets the fixed value 2 here, whatever edge setting
  // was chosen.
  const uint8_t edge = uint8_t(colour && !s.colourCapable ? 2 : c.EdgeEmphasis);
  out.image =
      ImagePage(edge, uint8_t(colour ? 0 : c.Dropout), uint8_t(!colour && c.EdgeEmphasis != 0 ? c.ColorEmphasis : 0));

  WindowSpec w;
  const bool fast = PrescanHighSpeed300(c);
  w.xres = uint16_t(std::clamp(c.Resolution, 1, 0xFFFF));
  w.yres = uint16_t(fast ? w.xres / 2 : w.xres);
  w.unit = uint16_t(std::clamp(c.UnitDivisor, 1, 0xFFFF));
  w.left = c.WindowLeft;
  w.top = c.WindowTop;
  w.width = c.ImageWidth;
  // At high speed the length is rounded up to an even number, 3301 to 3302, because only half the
  // lines are read and each stands for two. Page-size detection sends a fixed length instead.
  w.length = c.DetectPageSize ? 128 : (fast ? (c.ImageLength + 1) / 2 * 2 : c.ImageLength);
  w.pageWidth = c.PageWidth;
  w.brightness = w.threshold = w.contrast = 0;
  // The depth chosen here decides what the scanner sends. The two 1-bit branches have to match
  // Bilevel.
  if (colour) {
    w.composition = 5;
    w.bits = 8;
  } else if (c.UserGamma != 0 && c.BitsPerSample == 1 && c.Dither == 1) {
    w.composition = 0;
    w.bits = 1;
  } else if (c.UserGamma != 0 && c.BitsPerSample == 1 && c.Dither == 2 && !s.newModel) {
    w.composition = 1;
    w.bits = 1;
  } else {
    w.composition = 2;
    w.bits = 8;
  }
  w.vendorFlag = c.ColorSmoothing != 0;
  // Both windows are the same except for the identifier; the second is always built but sent only
  // for a two-sided scan.
  w.id = 0;
  out.window0 = SetWindowFromSettings(w);
  w.id = 1;
  out.window1 = SetWindowFromSettings(w);
  // The user's gamma tables apply in the scanner (the window's gamma bit).
  if (c.UserGamma != 0)
    for (WindowBlock* b : {&out.window0, &out.window1}) (*b)[kWindowGammaByte] |= kWindowGammaBit;
  return out;
}

PrescanRun::PrescanRun(PrescanRunHost& host, const DRVSETTING& copy, const PrescanScanner& scanner, bool simulation)
    : host_(host), copy_(copy), scanner_(scanner), simulation_(simulation) {}

bool PrescanRun::ByHand() const { return FeedsByHand(copy_); }

// Waiting for a hand-fed sheet does not count as running, while waiting on the feeder does.
bool PrescanRun::Running() const {
  return state_ == PrescanState::StartScan || state_ == PrescanState::Read ||
         (state_ == PrescanState::WaitPaper && !ByHand());
}

void PrescanRun::Restart() {
  state_ = PrescanState::Setup;
  display_ = kPrescanBusy;
  pageComplete_ = false;
}

PrescanStep PrescanRun::Step() {
  // Cleared first, so a delay holds only for the step that asked for it.
  nextDelay_ = 0;
  switch (state_) {
    case PrescanState::Setup: return PrescanSetup();
    case PrescanState::WaitPaper: return PrescanWaitPaper();
    case PrescanState::StartScan: return PrescanStartScan();
    case PrescanState::Read: return PrescanReadData();
  }
  return PrescanStep::Idle;
}

// Prepares buffer, counters and scanner for one sheet. Each failure leaves the state at Setup, so
// a later step starts from the beginning.
PrescanStep PrescanRun::PrescanSetup() {
  if (!raw_) {
    // Allocated once and kept for later sheets. The nothrow form turns a lack of memory into a
    // flag instead of an exception.
    raw_.reset(new (std::nothrow) uint8_t[size_t(kPrescanBufferBytes)]);
    if (!raw_) {
      outOfMemory_ = true;
      display_ = kPrescanReady;
      return PrescanStep::Stop;
    }
  }
  writePos_ = pageLength_ = 0;
  pageComplete_ = false;
  // One byte per sample, with negative settings taken as 0. The first factor is widened so that
  // the product is computed in 64 bits: 3 × 2480 × 3508 is 26,099,520. The simulation stops at
  // this size.
  expected_ =
      int64_t(std::max(copy_.SamplesPerPixel, 0)) * std::max(copy_.ImageWidth, 0) * std::max(copy_.ImageLength, 0);
  lines_ = PrescanLineSizes(PrescanLayout(copy_, scanner_));
  piece_ = PrescanPieceBytes(lines_, scanner_.maxTransfer, scanner_.noPadding);

  PrescanSetupCommands set = BuildPrescanSetup(copy_, scanner_);
  ScsiResult sense;
  uint8_t status = host_.Execute(ModeSelect(), set.modeSelect.data(), sense);
  // Each command goes out only if the one before succeeded, so the status and sense shown belong
  // to the first failure.
  if (status == kGood) status = host_.Execute(DefineScanMode(), set.feed.data(), sense);
  if (status == kGood) status = host_.Execute(DefineScanMode(), set.image.data(), sense);
  if (status == kGood) status = host_.Execute(SetWindow(), set.window0.data(), sense);
  if (status == kGood && set.twoSided) status = host_.Execute(SetWindow(), set.window1.data(), sense);
  if (status != kGood) {
    host_.ShowScannerError(status, sense);
    display_ = kPrescanReady;
    state_ = PrescanState::Setup;
    return PrescanStep::Stop;
  }
  waitCounter_ = 0;
  paperSeenAt_ = 0;
  // A start request left from an earlier sheet must not start this one.
  startRequest_ = false;
  state_ = PrescanState::WaitPaper;
  return PrescanStep::Next;
}

// Success with `sheet` still false means that the caller should poll again; any other status ends
// the wait.
uint8_t PrescanRun::WaitForPaper(bool& sheet, ScsiResult& sense) {
  sheet = false;
  const int32_t mode = FeedMode(copy_);
  uint8_t status;
  if (mode == 3) {
    uint8_t paper = 0;
    status = host_.Execute(ReadPaperStatus(), &paper, sense);
    if (status == kGood) {
      if (paper & 1) {
        const uint64_t now = host_.NowMillis();
        if (paperSeenAt_ == 0) paperSeenAt_ = now ? now : 1;
        // The paper must lie there for the whole delay: with 2 seconds, paper first seen at 5000
        // ms starts at 7000. The counter is 0 after setup, so paper found by the very first poll
        // starts at once.
        sheet = now - paperSeenAt_ >= uint64_t(std::max(waitCounter_, 0)) * 1000;
      } else {
        // Paper that was taken away starts the delay from the beginning.
        paperSeenAt_ = 0;
      }
    }
  } else {
    status = host_.Execute(ObjectPosition(1), nullptr, sense);
    if (status == kGood) {
      sheet = true;
    } else if (ScannerMessageId(status, sense) == kMessageNoPage) {
      // An empty feeder: a hand-fed sheet may still come; otherwise the
      // prescan has nothing to scan.
      return mode == 1 ? kGood : status;
    }
  }
  if (status != kGood) host_.ShowScannerError(status, sense);
  return status;
}

PrescanStep PrescanRun::PrescanWaitPaper() {
  // An explicit request skips the paper check.
  if (startRequest_) {
    state_ = PrescanState::StartScan;
    return PrescanStep::Next;
  }
  bool sheet = false;
  ScsiResult sense;
  if (WaitForPaper(sheet, sense) == kGood) {
    if (sheet) {
      state_ = PrescanState::StartScan;
    } else {
      // Set only after a poll found no sheet, so the start delay applies to paper that arrives
      // later.
      waitCounter_ = copy_.AutoStartDelay;
      nextDelay_ = kPaperPollMillis;
    }
    return PrescanStep::Next;
  }
  display_ = kPrescanReady;
  state_ = PrescanState::Setup;
  return ByHand() ? PrescanStep::Stop : PrescanStep::Idle;
}

PrescanStep PrescanRun::PrescanStartScan() {
  display_ = kPrescanScanning;
  const bool two = PrescanTwoSided(copy_);
  uint8_t windows[2] = {0, 1};
  ScsiResult sense;
  const uint8_t status = host_.Execute(Scan(two), windows, sense);
  if (status == kGood) {
    writePos_ = 0;
    state_ = PrescanState::Read;
    return PrescanStep::Next;
  }
  host_.ShowScannerError(status, sense);
  display_ = ByHand() ? kPrescanBusy : kPrescanReady;
  // A hand-fed run goes back to waiting without a new setup. The request must be cleared, or the
  // next step would start the scan again at once.
  if (ByHand()) {
    startRequest_ = false;
    state_ = PrescanState::WaitPaper;
    return PrescanStep::Next;
  }
  state_ = PrescanState::Setup;
  return PrescanStep::Idle;
}

PrescanStep PrescanRun::PrescanReadData() {
  if (ReadPrescanPiece() == 0) return PrescanStep::Next;
  state_ = PrescanState::Setup;
  if (pageComplete_) {
    // Runs before SheetRead is returned, so both images are ready when the caller hears of the
    // sheet.
    SplitSheet();
    display_ = kPrescanReady;
    return PrescanStep::SheetRead;
  }
  if (ByHand()) {
    startRequest_ = false;
    state_ = PrescanState::WaitPaper;
    return PrescanStep::Next;
  }
  display_ = kPrescanReady;
  return PrescanStep::Idle;
}

// Returns 0 while more data is to come, 1 when the sheet is complete and -1 after a scanner error.
// Only the case of 1 sets `pageComplete_`, which PrescanReadData relies on.
int PrescanRun::ReadPrescanPiece() {
  const int64_t capacity = kPrescanBufferBytes;
  if (simulation_) {
    if (!SimulatePiece(raw_.get(), capacity, writePos_, piece_, expected_)) return 0;
    pageLength_ = writePos_;
    pageComplete_ = true;
    return 1;
  }
  const PiecePlan plan = PlanPrescanPiece(lines_, piece_, writePos_, capacity);
  if (plan.full) {
    // No room for another piece: the sheet ends with what is held.
    pageLength_ = writePos_;
    pageComplete_ = true;
    return 1;
  }
  ScsiResult sense;
  uint8_t status = kGood;
  int64_t transferred = 0;
  if (lines_.readLine == lines_.storedLine) {
    status = host_.Execute(ReadImage(uint32_t(plan.readBytes)), raw_.get() + writePos_, sense);
    transferred = plan.readBytes;
  } else {
    // Three read bytes make one stored byte; chunks keep whole triples.
    const int64_t chunk = std::max<int64_t>(int64_t(scanner_.maxTransfer) / 24 * 24, 24);
    // A limit of 1000 gives chunks of 984, which is 41 × 24. The buffer only grows and is used
    // again for later pieces.
    if (transfer_.size() < size_t(chunk)) transfer_.resize(size_t(chunk));
    while (transferred < plan.readBytes) {
      const int64_t n = std::min(chunk, plan.readBytes - transferred);
      status = host_.Execute(ReadImage(uint32_t(n)), transfer_.data(), sense);
      // After a short read the sense data holds the bytes that did not come, limited to the chunk.
      // With 300 missing from 984, 684 bytes came and 228 are stored.
      const int64_t got = status == kGood ? n : n - std::clamp<int64_t>(int64_t(sense.information), 0, n);
      AverageTriples(transfer_.data(), raw_.get() + writePos_ + transferred / 3, size_t(got / 3));
      transferred += got;
      if (status != kGood) break;
    }
  }
  if (status == kGood) {
    // Advances by stored bytes, which are fewer than the read bytes when triples are averaged.
    writePos_ += plan.storedBytes;
    return 0;
  }
  const ScsiResult readSense = sense;
  ScsiResult ignored;
  // Uses its own result object, so the sense data of the read still decides what follows.
  if (!host_.DriverKeepsSheet()) host_.Execute(ObjectPosition(0), nullptr, ignored);
  // The low four bits are the SCSI sense key. Nonzero is a real error; zero marks a read that
  // ended early because the sheet did.
  if ((readSense.key & 0x0F) != 0) {
    host_.ShowScannerError(status, readSense);
    display_ = ByHand() ? kPrescanBusy : kPrescanReady;
    return -1;
  }
  SheetEndInput in;
  in.writePos = writePos_;
  in.readPiece = plan.readBytes;
  // In the averaging path the sense data covers only the last chunk, so the shortfall is counted
  // over the whole piece. Of 2952 bytes, one full chunk of 984 and a short one of 684 leave 1284.
  in.residual = lines_.readLine == lines_.storedLine ? int64_t(readSense.information) : plan.readBytes - transferred;
  in.twoSided = PrescanTwoSided(copy_);
  in.backLineOffset = scanner_.backOffset;
  in.resolution = copy_.Resolution;
  in.highSpeed300 = PrescanHighSpeed300(copy_);
  in.storedLine = lines_.storedLine;
  in.readLine = lines_.readLine;
  const SheetEnd end = EndOfSheet(in);
  writePos_ = end.writePos;
  pageLength_ = end.pageLength;
  pageComplete_ = true;
  return 1;
}

void PrescanRun::SplitSheet() {
  const PrescanLineSpec layout = PrescanLayout(copy_, scanner_);
  SplitSpec spec;
  spec.samples = layout.samples;
  spec.line = PrescanPlaneLine(layout.width, layout.bilevel, layout.noPadding);
  spec.twoSided = layout.twoSided;
  spec.highSpeed300 = PrescanHighSpeed300(copy_);
  spec.noPadding = layout.noPadding;
  spec.newModel = layout.newModel;
  const int64_t length = std::min(pageLength_, kPrescanBufferBytes);
  // The first call, without a target, only computes the size; the second must get the same length
  // and layout to fit the buffers made from it.
  const SplitResult size = SplitPrescanData(nullptr, nullptr, raw_.get(), length, spec);
  front_.assign(size_t(size.sideBytes), 0);
  back_.assign(spec.twoSided ? size_t(size.sideBytes) : 0, 0);
  const SplitResult split =
      SplitPrescanData(front_.data(), back_.empty() ? nullptr : back_.data(), raw_.get(), length, spec);
  // A back the layout does not carry is no image: width detection must not
  // take its zeros for a dark page.
  if (!split.backFilled) back_.clear();
}

}  // namespace vz::panel
