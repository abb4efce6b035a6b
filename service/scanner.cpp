/*
 * Finds one SCSI scanner, sets up its scans, reads images and sends it vendor service commands.
 * Most methods fill a command block and hand it to Run, which turns a thrown Error into -1 and
 * keeps its text for diagnostics. The revision stored by ConnectTarget decides which block form a
 * vendor command takes, so connecting comes first. The scan geometry, set by SetParam or
 * ConnectAndInitialize, feeds both the window set-up and the size of the image read, and a
 * finished read writes the line count back to length_.
 */
#include "service/scanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "service/idblocks.h"
#include "service/identity.h"

namespace vz::svc {
namespace {

constexpr uint32_t kMaxTransfer = 65280;    // the largest image block asked for in one command
constexpr uint32_t kMaxSurplusBlocks = 64;  // blocks past the expected length before the read gives up
// Checked before the buffer is allocated, so an oversized length is refused without trying for the
// memory.
constexpr uint64_t kMaxImageBytes = 1ull << 30;

}  // namespace

CScanner::CScanner(ScsiPort& port)
    : pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }), port_(port) {}

// hasV311 says whether the command at hand has a 3.11 block of its own. Callers that pass false
// get V300 on a 3.11 scanner too, so they need to tell only two forms apart.
Form CScanner::FormOf(bool hasV311) const {
  if (hasV311 && RevisionAtLeast(GetRevisionText(), "3.11")) return Form::V311;
  return RevisionAtLeast(GetRevisionText(), "3.00") ? Form::V300 : Form::Early;
}

uint8_t CScanner::ServiceOp() const { return FormOf(false) == Form::Early ? kOpEarlyForm : kOpNewForm; }

// Values are stored unchecked; ScanSetup and ReadImage refuse unusable sizes later. Both
// resolution codes write the same field, so the last one set holds for both axes. An unknown code
// changes nothing.
int32_t CScanner::SetParam(int code, int32_t value) {
  switch (code) {
    case param::kBatch: batch_ = value; return 0;
    case param::kWidth: width_ = value; return 0;
    case param::kLength: length_ = value; return 0;
    case param::kBitsPerSample: bitsPerSample_ = value; return 0;
    case param::kSamplesPerPixel: samplesPerPixel_ = value; return 0;
    case param::kXResolution:
    case param::kYResolution: resolution_ = value; return 0;
    default: return -1;
  }
}

// Keeps the failure's texts for lastCommand() and lastSense() and returns the sense code, which
// can be 0 when the failure carried no sense. Run drops that code; ObjectPosition passes it on.
int32_t CScanner::ReportError(const Error& e) {
  char text[64];
  lastCommand_ = GetCommandName(e.cdb[0]);
  if (e.checkCondition()) {
    GetSenseText(e.sense, text, sizeof text);
  } else {
    std::snprintf(text, sizeof text, "Adapter failure %02X %02X %02X", unsigned(e.srbStatus), unsigned(e.haStat),
                  unsigned(e.targStat));
  }
  lastSense_ = text;
  return int32_t(GetSenseCode(e.sense));
}

// Failures leave here as a thrown Error. The command goes to whatever adapter_ and target_ hold at
// that moment, which is how SearchTarget steers its probes.
void CScanner::Exec(SDKCmdC& cdb, uint8_t direction, uint8_t* data, uint32_t length) {
  ExecScsi(port_, adapter_, target_, cdb.Bytes(), direction, data, length);
}

// A success does not clear lastCommand_ and lastSense_, so they are meaningful only right after a
// failure.
int32_t CScanner::Run(SDKCmdC& cdb, uint8_t direction, uint8_t* data, uint32_t length) {
  try {
    Exec(cdb, direction, data, length);
    return 0;
  } catch (const Error& e) {
    ReportError(e);
    return -1;
  }
}

// --- identification and set-up ---------------------------------------------

int32_t CScanner::SearchTarget(const char* product) {
  // The last character of product is left out of the comparison: "ABCD" is matched as "ABC". With
  // an empty or one-character name n is 0, memcmp then compares nothing, and the first target that
  // answers is taken.
  const size_t n = std::strlen(product) ? std::strlen(product) - 1 : 0;
  const uint8_t adapters = port_.AdapterCount();
  for (uint8_t a = 0; a < adapters; ++a) {
    // Id 7 is not probed; by SCSI custom it belongs to the host adapter itself.
    for (uint8_t t = 0; t <= 6; ++t) {
      // Set before the inquiry because Exec addresses through these members. On a match they
      // simply stay as they are, and that selects the scanner for all later commands.
      adapter_ = a;
      target_ = t;
      InquiryCDB cdb;
      InquiryData data;
      // A target that is absent or answers CHECK CONDITION is passed by.
      if (Run(cdb, kDirIn, data.GetBuffer(), data.GetSize()) != 0) continue;
      if (std::memcmp(data.Product.Data(), product, n) == 0) return 0;
    }
  }
  adapter_ = target_ = 0;
  return -1;
}

int32_t CScanner::ConnectTarget(const char* product) {
  if (SearchTarget(product) != 0) return -1;
  TestUnitReadyCDB tur;
  Run(tur, 0, nullptr, 0);  // a pending unit attention is cleared here; the attach goes on
  InquiryCDB cdb;
  InquiryData data;
  if (Run(cdb, kDirIn, data.GetBuffer(), data.GetSize()) != 0) return -1;
  std::memcpy(identity_, data.Product.Data(), 16);
  // The revision sits directly behind the product with no zero between them. GetRevisionText()
  // relies on offset 16, and GetProductText() runs on into the revision.
  std::memcpy(identity_ + 16, data.Revision.Data(), 4);
  identity_[20] = 0;
  // Goes back to the default on each connect; ConnectAndInitialize replaces it once the units page
  // has been accepted.
  unitDivisor_ = 1200;
  return 0;
}

int32_t CScanner::ConnectAndInitialize(const char* product) {
  if (ConnectTarget(product) != 0) return -1;
  InquiryCDB cdb;
  cdb.EVPD.Set(1);
  // With EVPD set, INQUIRY returns the page named by the page code instead of the standard data;
  // codes from C0h up are vendor specific.
  cdb.PageCode.Set(0xF0);
  cdb.AllocationLength.Set(30);
  ExInquiryData ex;
  if (Run(cdb, kDirIn, ex.GetBuffer(), ex.GetSize()) != 0) return -1;
  // The window fields are unsigned, the members signed: without the limit a large value could turn
  // negative and be refused by ScanSetup.
  width_ = int32_t(std::min<uint32_t>(ex.WindowWidth.Get(), INT32_MAX));
  length_ = int32_t(std::min<uint32_t>(ex.WindowLength.Get(), INT32_MAX));
  resolution_ = ex.BasicXRes.Get();
  ModeSelectCDB ms;
  ModeSelectUnitsPage units;
  if (Run(ms, kDirOut, units.GetBuffer(), units.GetSize()) != 0) return -1;
  // Taken from the page that was just sent, not read back from the scanner, so it is valid only
  // because the command succeeded.
  unitDivisor_ = units.MeasurementUnitDivisor.Get();
  return 0;
}

// Reads the scan mode page, clears MF and sends the same page back, so its other fields keep the
// scanner's values. If MF is already 0, nothing is written and the four-second pause is skipped.
int32_t CScanner::ClearManualFeed() {
  GetScanModeCDB get;
  ScanModeData page;
  if (Run(get, kDirIn, page.GetBuffer(), page.GetSize()) != 0) return -1;
  if (page.MF.Get() == 0) return 0;
  page.MF.Set(0);
  DefineScanModeCDB define;
  if (Run(define, kDirOut, page.GetBuffer(), page.GetSize()) != 0) return -1;
  pause(4000);
  return 0;
}

// Divides by resolution_, so the caller must have checked that it is not zero, as ScanSetup does.
void CScanner::WindowSettings(SetWindowData& w) const {
  w.XAxisResolution.Set(uint32_t(resolution_));
  w.YAxisResolution.Set(uint32_t(resolution_));
  auto units = [&](int32_t pixels) {
    // Pixels become measurement units: 2550 pixels at 300 dpi with a divisor of 1200 give 10200.
    // The product is formed in 64 bits so that it cannot overflow before the division.
    const int64_t v = int64_t(unitDivisor_) * pixels / resolution_;
    return uint32_t(std::clamp<int64_t>(v, 0, UINT32_MAX));
  };
  w.WindowWidth.Set(units(width_));
  w.WindowLength.Set(units(length_));
  // SCSI image compositions: 0 is bi-level, 2 is grey, 5 is colour. Every combination other than
  // one sample of 1 or 8 bits is sent as colour.
  if (samplesPerPixel_ == 1 && bitsPerSample_ == 1) {
    w.ImageComposition.Set(0);
    w.BitsPerPixel.Set(1);
  } else if (samplesPerPixel_ == 1 && bitsPerSample_ == 8) {
    w.ImageComposition.Set(2);
    w.BitsPerPixel.Set(8);
  } else {
    w.ImageComposition.Set(5);
    w.BitsPerPixel.Set(8);
  }
}

// Sends scan mode, filter, both windows and then the scan command, in that order. The first
// failure ends the sequence with -1; what was already sent stays in effect on the scanner.
int32_t CScanner::ScanSetup(bool test) {
  // A window needs a resolution to be measured in, and a size.
  if (resolution_ <= 0 || resolution_ > 0xFFFF || width_ <= 0 || length_ <= 0) return -1;
  DefineScanModeCDB define;
  DefineScanModeData page(test ? DefineScanModeData::TestScan : DefineScanModeData::Regist);
  if (batch_ != 0) page.Batch.Set(1);
  if (test) page.NumberOfPage.Set(1);
  if (Run(define, kDirOut, page.GetBuffer(), page.GetSize()) != 0) return -1;
  if (test) {
    DefineScanModeFilterData filter;
    filter.EdgeIntensity.Set(3);
    filter.Dropout.Set(0);
    filter.Emphasis.Set(0);
    if (Run(define, kDirOut, filter.GetBuffer(), filter.GetSize()) != 0) return -1;
  } else {
    DefineFilterPage filter;
    if (Run(define, kDirOut, filter.GetBuffer(), filter.GetSize()) != 0) return -1;
  }
  SetWindowCDB setWindow;
  SetWindowData window;
  WindowSettings(window);
  // Both windows get identical settings in either mode, even though the registration scan starts
  // with a list of one.
  for (uint8_t id = 0; id < 2; ++id) {
    window.WindowIdentifier.Set(id);
    if (Run(setWindow, kDirOut, window.GetBuffer(), window.GetSize()) != 0) return -1;
  }
  // The list holds one byte per window to scan, so the count in the command and the length of the
  // data must agree.
  ScanCDB scan(test ? 2 : 1);
  ScanData list;
  return Run(scan, kDirOut, list.GetBuffer(), test ? 2 : 1);
}

int32_t CScanner::SetupRegistScan() { return ScanSetup(false); }
int32_t CScanner::SetupTestScan() { return ScanSetup(true); }

// --- adjustment commands ---------------------------------------------------

int32_t CScanner::Simple(const char* name, uint8_t serviceNo) {
  SimpleServiceCDB cdb(name, ServiceOp(), serviceNo);
  return Run(cdb, 0, nullptr, 0);
}

int32_t CScanner::BlackAdjust() { return Simple("BlackAdjustCDB", 18); }
int32_t CScanner::WhiteAdjust() { return Simple("ServiceCDB", 21); }
int32_t CScanner::LightAdjust() { return Simple("LightAdjustCDB", 17); }
int32_t CScanner::ColorAdjust() { return Simple("ColorAdjustCDB", 16); }
int32_t CScanner::Restart() { return Simple("RestartCDB", 199); }
int32_t CScanner::ServiceMode() { return Simple("ServiceModeCDB", 101); }

namespace {

// Works for any block with Type and Size fields, which lets RunTyped fill its different block
// classes the same way. It returns the caller's own object, so that object must outlive the Run
// call.
template <class Block>
Block& Typed(Block& cdb, uint32_t type, uint32_t size) {
  cdb.Type.Set(type);
  cdb.Size.Set(size);
  return cdb;
}

}  // namespace

// Builds exactly one block, chosen by the firmware's form. Newer forms return from inside the
// switch; only an early firmware reaches the code below it, where earlyAs300 picks between two
// layouts.
int32_t CScanner::RunTyped(const TypedCommand& c, uint8_t direction, uint8_t* data, uint32_t length) {
  switch (FormOf(true)) {
    case Form::V311: {
      TypedServiceCDB311 cdb(c.name, c.serviceNo);
      return Run(Typed(cdb, c.type, c.size), direction, data, length);
    }
    case Form::V300: {
      TypedServiceCDB300 cdb(c.name, kOpNewForm, c.serviceNo);
      return Run(Typed(cdb, c.type, c.size), direction, data, length);
    }
    case Form::Early: break;
  }
  if (c.earlyAs300) {
    TypedServiceCDB300 cdb(c.name, kOpEarlyForm, c.serviceNo);
    return Run(Typed(cdb, c.type, c.size), direction, data, length);
  }
  TypedServiceCDBEarly cdb(c.name, c.serviceNo);
  return Run(Typed(cdb, c.type, c.size), direction, data, length);
}

// Shares service number 21 with WhiteAdjust but carries type 1, so it needs the typed block.
int32_t CScanner::WhiteAdjustAll() { return RunTyped({"ServiceCDB", 21, 1, 0, false}, 0, nullptr, 0); }

// *status is written only on success; after a failure it still holds the caller's value.
int32_t CScanner::GetAdjustStatus(uint8_t* status) {
  uint8_t byte = 0;
  const int32_t r = RunTyped({"ServiceCDB", 0, 0, 1, false}, kDirIn, &byte, 1);
  if (r == 0) *status = byte;
  return r;
}

// Refuses more than 65535 bytes or a null table before anything is sent. Only the low byte of code
// reaches the scanner: 0x101 goes out as 1.
int32_t CScanner::SetShading(int code, const uint8_t* table, uint32_t length) {
  if (length > 0xFFFF || table == nullptr) return -1;
  auto* data = const_cast<uint8_t*>(table);  // data out: only read
  return RunTyped({"SetShadingCDB", 4, uint32_t(code) & 0xFF, length, true}, kDirOut, data, length);
}

int32_t CScanner::GetShading(int code, uint8_t* buffer, uint32_t length) {
  if (length > 0xFFFF || buffer == nullptr) return -1;
  return RunTyped({"GetShadingCDB", 3, uint32_t(code) & 0xFF, length, true}, kDirIn, buffer, length);
}

// Shared by ReadMemory and WriteMemory. FormOf(false) yields no V311, so testing for V300 is
// enough to separate the addressed block from the early one.
int32_t CScanner::Memory(bool write, uint32_t address, uint8_t* data, uint32_t length) {
  if (length > 0xFFFF || data == nullptr) return -1;
  const char* name = write ? "WriteMemCDB" : "ReadMemCDB";
  const char* lengthName = write ? "TransferLength" : "Size";
  const uint8_t direction = write ? kDirOut : kDirIn;
  if (FormOf(false) == Form::V300) {
    AddressedCDB cdb(name, write ? 0x3C : 0x3B, lengthName);
    cdb.Address.Set(address);
    cdb.Size.Set(length);
    return Run(cdb, direction, data, length);
  }
  MemoryCDBEarly cdb(name, write ? "Type" : "ServiceID", write ? 100 : 102, lengthName);
  cdb.Address.Set(address);
  cdb.Size.Set(length);
  return Run(cdb, direction, data, length);
}

int32_t CScanner::ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length) {
  return Memory(false, address, buffer, length);
}

int32_t CScanner::WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
  return Memory(true, address, const_cast<uint8_t*>(data), length);  // data out: only read
}

// Calls Exec rather than Run because the caller needs the sense code itself, which Run would
// flatten to -1.
int32_t CScanner::ObjectPosition(int type) {
  ObjectPositionCDB cdb;
  cdb.PositionType.Set(uint32_t(type));
  try {
    Exec(cdb, 0, nullptr, 0);
    return 0;
  } catch (const Error& e) {
    const int32_t code = ReportError(e);
    // A failure without sense must not read as success.
    return code != 0 ? code : kFailedWithoutSense;
  }
}

int32_t CScanner::GetAreaLength() {
  ReadCDB cdb(0x80, 16);
  AreaData area;
  if (Run(cdb, kDirIn, area.GetBuffer(), area.GetSize()) != 0) return -1;
  return int32_t(area.Length.Get());
}

// Rounds the bits up to bytes, then the bytes up to a multiple of 4: 3024 pixels of 1 bit are 378
// bytes and make a line of 380. A width or depth not above zero gives 0, which ReadImage refuses.
uint32_t CScanner::ScanLineBytes() const {
  if (width_ <= 0 || bitsPerSample_ <= 0) return 0;
  const uint64_t bytes = (uint64_t(width_) * uint32_t(bitsPerSample_) + 7) / 8;
  return uint32_t(std::min<uint64_t>((bytes + 3) / 4 * 4, UINT32_MAX));
}

// Counts one byte per sample whatever bitsPerSample_ says. A width of 2550 is padded to 2552 per
// side, giving 5104 bytes for grey and 15312 for three samples.
uint32_t CScanner::DuplexLineBytes() const {
  if (width_ <= 0) return 0;
  const uint64_t side = (uint64_t(width_) + 3) / 4 * 4;
  return uint32_t(std::min<uint64_t>(2 * side * (samplesPerPixel_ == 3 ? 3 : 1), UINT32_MAX));
}

std::optional<std::vector<uint8_t>> CScanner::ReadImage(uint32_t lineBytes, uint32_t margin) {
  // A line longer than one transfer would make perBlock 0 and the divisions below fail.
  if (lineBytes == 0 || lineBytes > kMaxTransfer || length_ <= 0) return std::nullopt;
  // Each command asks for whole lines only: at 380 bytes a line that is 171 lines, or 64980 bytes.
  const uint32_t perBlock = kMaxTransfer / lineBytes;
  const uint32_t block = lineBytes * perBlock;
  uint64_t size = uint64_t(lineBytes) * (uint64_t(length_) + margin);
  // Rounded up to whole blocks so that the last read fits: 3010 lines of 380 bytes need 18 blocks,
  // 1169640 bytes.
  size = (size + block - 1) / block * block;
  if (size > kMaxImageBytes) return std::nullopt;
  std::vector<uint8_t> image;
  std::vector<uint8_t> scratch;
  try {
    // Rows the scanner never delivers keep the value 0xFF. The returned vector is not cut to size,
    // so the caller takes the number of valid lines from length().
    image.assign(size_t(size), 0xFF);
    scratch.assign(block, 0xFF);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  uint64_t at = 0;
  uint32_t lines = 0, surplus = 0;
  for (;;) {
    // Blocks after the expected length go to a block of their own, never past the buffer.
    const bool inside = lines < uint32_t(length_) && at + block <= image.size();
    uint8_t* to = inside ? image.data() + at : scratch.data();
    ReadCDB cdb(0x00, block);
    try {
      Exec(cdb, kDirIn, to, block);
    } catch (const Error& e) {
      // Bit 0x20 is the incorrect length indicator of fixed-format sense data. Here it marks the
      // normal end of the image; other errors discard the rows read so far.
      if (e.checkCondition() && (e.sense[2] & 0x20)) {
        // End of the image. Whole lines of the ending block count when the
        // scanner says how much it left undelivered.
        if (inside && (e.sense[0] & 0x80)) {
          // The information bytes, valid only when bit 0x80 of byte 0 is set, hold the undelivered
          // byte count. With a block of 64980 and a residue of 26980, 100 lines of 380 bytes are
          // added. A residue above the block size adds nothing.
          const uint32_t residue =
              (uint32_t(e.sense[3]) << 24) | (uint32_t(e.sense[4]) << 16) | (uint32_t(e.sense[5]) << 8) | e.sense[6];
          if (residue <= block) lines += (block - residue) / lineBytes;
        }
        // The length can only shrink here. A following ReadImage therefore starts from the
        // shortened value unless the length is set again.
        length_ = int32_t(std::min<uint32_t>(lines, uint32_t(length_)));
        return image;
      }
      ReportError(e);
      return std::nullopt;
    }
    if (inside) {
      at += block;
      lines += perBlock;
    } else if (++surplus > kMaxSurplusBlocks) {
      // No Error was thrown on this path, so the diagnostics are filled in by hand.
      lastCommand_ = "Read";
      lastSense_ = "Image does not end";
      return std::nullopt;
    }
  }
}

std::optional<std::vector<uint8_t>> CScanner::ReadScanImage() { return ReadImage(ScanLineBytes(), 10); }
std::optional<std::vector<uint8_t>> CScanner::ReadDuplexImage() { return ReadImage(DuplexLineBytes(), 300); }

// --- service commands ------------------------------------------------------

int32_t CScanner::ReadCounter(CounterRecord& r) {
  const bool v300 = FormOf(false) == Form::V300;
  SizedServiceCDB cdb(v300 ? "ReadCounterDCB" : "ReadCounterCDB", ServiceOp(), 32);
  cdb.Size.Set(120);
  if (v300) {
    CounterData300 d;
    if (Run(cdb, kDirIn, d.GetBuffer(), d.GetSize()) != 0) return -1;
    r.ScanCount = d.ScanCount.Get();
    r.FrontLed = d.FrontLed.Get();
    r.BackLed = d.BackLed.Get();
    r.JamCount = d.JamCount.Get();
    r.LongDocument = d.LongDocument.Get();
    r.ScsiTransMode = d.ScsiTransMode.Get();
    std::memcpy(r.CheckString, d.CheckString.Data(), 4);
    std::memcpy(r.vendor, d.VendorUnique.Data(), 94);
    return 0;
  }
  // The early layout has no long document, transfer mode or check string; those members keep what
  // the caller had in them. It fills all 100 vendor bytes, the 3.00 layout only the first 94.
  CounterDataEarly d;
  if (Run(cdb, kDirIn, d.GetBuffer(), d.GetSize()) != 0) return -1;
  r.ScanCount = d.ScanCount.Get();
  r.FrontLed = d.FrontLed.Get();
  r.BackLed = d.BackLed.Get();
  r.JamCount = d.JamCount.Get();
  std::memcpy(r.vendor, d.VendorUnique.Data(), 100);
  return 0;
}

// Writes the whole block, vendor bytes included. To change one counter, start from a record filled
// by ReadCounter, or the others are overwritten with whatever the record holds.
int32_t CScanner::WriteCounter(const CounterRecord& r) {
  const bool v300 = FormOf(false) == Form::V300;
  SizedServiceCDB cdb("WriteCounterCDB", ServiceOp(), 33);
  cdb.Size.Set(120);
  if (v300) {
    CounterData300 d;
    d.ScanCount.Set(r.ScanCount);
    d.FrontLed.Set(r.FrontLed);
    d.BackLed.Set(r.BackLed);
    d.JamCount.Set(r.JamCount);
    d.LongDocument.Set(r.LongDocument);
    d.ScsiTransMode.Set(r.ScsiTransMode);
    std::memcpy(d.CheckString.Data(), r.CheckString, 4);
    std::memcpy(d.VendorUnique.Data(), r.vendor, 94);
    return Run(cdb, kDirOut, d.GetBuffer(), d.GetSize());
  }
  CounterDataEarly d;
  d.ScanCount.Set(r.ScanCount);
  d.FrontLed.Set(r.FrontLed);
  d.BackLed.Set(r.BackLed);
  d.JamCount.Set(r.JamCount);
  std::memcpy(d.VendorUnique.Data(), r.vendor, 100);
  return Run(cdb, kDirOut, d.GetBuffer(), d.GetSize());
}

// word is input for kDirOut and output for kDirIn. It is loaded before the command and stored back
// only after a successful read.
int32_t CScanner::Port(const char* name, uint8_t serviceNo, uint8_t direction, uint32_t* word) {
  PortData data;
  if (direction == kDirOut) data.Port.Set(*word);
  int32_t r;
  if (FormOf(false) == Form::V300) {
    SizedServiceCDB cdb(name, kOpNewForm, serviceNo);
    cdb.Size.Set(4);
    r = Run(cdb, direction, data.GetBuffer(), data.GetSize());
  } else {
    PortCDBEarly cdb(name, serviceNo);
    cdb.Size.Set(4);
    r = Run(cdb, direction, data.GetBuffer(), data.GetSize());
  }
  if (r == 0 && direction == kDirIn) *word = data.Port.Get();
  return r;
}

int32_t CScanner::GetPort(uint32_t* word) { return Port("GetportCDB", 65, kDirIn, word); }
int32_t CScanner::SetPort(uint32_t word) { return Port("SetPrtOnCDB", 64, kDirOut, &word); }
int32_t CScanner::SetPortOn(uint32_t mask) { return Port("SetPrtOnCDB", 66, kDirOut, &mask); }
int32_t CScanner::SetPortOff(uint32_t mask) { return Port("SetPrtOffCDB", 67, kDirOut, &mask); }

// The flash commands use one block layout for every firmware form, so unlike Memory they do not
// ask FormOf.
int32_t CScanner::FlashErase(uint32_t address) {
  EraseCDB cdb;
  cdb.Address.Set(address);
  return Run(cdb, 0, nullptr, 0);
}

int32_t CScanner::FlashRead(uint32_t address, uint32_t length, uint8_t* buffer) {
  if (length > 0xFFFF || buffer == nullptr) return -1;
  AddressedCDB cdb("FlashReadCDB", 0x2E, "TransferLength");
  cdb.Address.Set(address);
  cdb.Size.Set(length);
  return Run(cdb, kDirIn, buffer, length);
}

int32_t CScanner::FlashWrite(uint32_t address, uint32_t length, const uint8_t* data) {
  if (length > 0xFFFF || data == nullptr) return -1;
  AddressedCDB cdb("FlashWriteCDB", 0x2D, "TransferLength");
  cdb.Address.Set(address);
  cdb.Size.Set(length);
  return Run(cdb, kDirOut, const_cast<uint8_t*>(data), length);
}

}  // namespace vz::svc
