/*
 * Runs the scanner's service adjustments by switching port bits, starting a scanner command and
 * polling until it is no longer busy. The paper moves, the busy wait and the shading passes are
 * shared by the single procedures and by ExecAllAdjust, which chains them and stops at the first
 * failure. Shading tables and the registration block are calculated here from data read out of the
 * scanner and then written back. The seconds spent waiting add up over the life of the object, so
 * a later step has only what the earlier ones left.
 */
#include "service/adjustment.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "service/identity.h"
#include "service/regist.h"
#include "service/tiffwriter.h"

namespace vz::svc {
namespace {

uint32_t Number(const std::string& text) {
  // As the C library reads it: leading digits, anything else 0; a negative
  // value wraps and so counts as too large.
  return uint32_t(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

AdjustSettings AdjustSettings::Read(const std::function<std::string(const char*, const char*)>& read, bool wizard,
                                    bool modelCII) {
  AdjustSettings s;
  // The default goes through the same parser but is not range-checked. DIFFTIMES "20" fails 1..16
  // and becomes 8; text without digits reads as 0, which also becomes 8 there but is accepted for
  // GOMISLICE.
  auto get = [&](const char* key, const char* def, auto keep) {
    const uint32_t v = Number(read(key, def));
    return keep(v) ? v : Number(def);
  };
  auto upTo = [](uint32_t max) { return [max](uint32_t v) { return v <= max; }; };
  s.gomiSlice = get("GOMISLICE", wizard ? "256" : "0", upTo(1024));
  s.minDiffSlice = get("MINDIFFSLICE", "1024", upTo(1024));
  s.diffTimes = get("DIFFTIMES", "8", [](uint32_t v) { return v >= 1 && v <= 16; });
  // Takes any number; a nonzero one switches the image dumps on.
  s.writeImage = get("WRITEIMAGE", "0", [](uint32_t) { return true; });
  s.imageType = get("IMAGETYPE", "16", [](uint32_t v) { return v == 8 || v == 16; });
  s.targetGray = get("SHADETARGETGRAY", "255", upTo(255));
  s.targetRed = get("SHADETARGETRED", modelCII ? "243" : "255", upTo(255));
  s.targetGreen = get("SHADETARGETGREEN", "255", upTo(255));
  s.targetBlue = get("SHADETARGETBLUE", "255", upTo(255));
  return s;
}

CAdjustmentDlg::CAdjustmentDlg(AdjustHost& host, bool wizard, const AdjustSettings& settings)
    : host_(host), wizard_(wizard), messages_(!wizard), settings_(settings) {}

void CAdjustmentDlg::Message(const std::string& text) {
  if (messages_) host_.ShowMessage(text);
}

bool CAdjustmentDlg::ModelCII() {
  CScanner* s = host_.Scanner();
  return s && IsModelCIIProduct(s->GetProductText());
}

bool CAdjustmentDlg::NewFirmware() {
  CScanner* s = host_.Scanner();
  return s && IsAdjustFirmware(s->GetProductText(), s->GetRevisionText());
}

int CAdjustmentDlg::TargetOf(TargetKind k) const {
  switch (k) {
    case TargetKind::Red: return int(settings_.targetRed);
    case TargetKind::Green: return int(settings_.targetGreen);
    case TargetKind::Blue: return int(settings_.targetBlue);
    default: return int(settings_.targetGray);
  }
}

// Returns 0 as soon as the status is anything but 1, so the caller still has to look at `status`.
// Time is counted from the sleeps asked for, not measured: with 10-second steps and 300 seconds
// left, the scanner is read 31 times before the wait gives up.
int CAdjustmentDlg::WaitAdjustStatus(uint8_t& status, int seconds, int limitSeconds) {
  CScanner* s = host_.Scanner();
  int waited = 0;
  for (;;) {
    uint8_t byte = 2;
    if (s == nullptr || s->GetAdjustStatus(&byte) != 0) {
      status = 2;
      return -1;
    }
    status = byte;
    if (byte != 1) return 0;
    if (waited >= limitSeconds || busyWaited_ >= kRunBusyLimitSeconds) {
      status = 2;
      Status("The scanner stayed busy for " + std::to_string(busyWaited_) + " seconds: the adjustment was stopped.");
      return -1;
    }
    host_.Sleep(seconds * 1000);
    // Counting at least one second per round keeps a call with `seconds` 0 moving toward the limit
    // instead of looping forever.
    const int step = seconds > 0 ? seconds : 1;
    waited += step;
    busyWaited_ += step;
  }
}

// The return code can be ignored because every -1 path also sets status 2. With no scanner
// attached this is therefore true at once.
bool CAdjustmentDlg::WaitFailed(int seconds) {
  uint8_t status = 2;
  WaitAdjustStatus(status, seconds);
  return status == 2;
}

// The motor runs while a speed bit is set: switching off the motor bit alone
// would leave it running, so the speed bits go with it.
void CAdjustmentDlg::StopMotor(uint32_t alsoOff) {
  if (CScanner* s = host_.Scanner()) s->SetPortOff(port::kMainMotor | port::kSpeeds | alsoOff);
}

// Makes 31 reads with 100 ms after each miss, so a sensor that stays off costs about 3.1 seconds.
// A failed port read counts as a miss.
bool CAdjustmentDlg::PollSensor(uint32_t bit) {
  CScanner* s = host_.Scanner();
  for (int read = 0; read < 31; ++read) {
    uint32_t word = 0;
    if (s && s->GetPort(&word) == 0 && (word & bit)) return true;
    host_.Sleep(100);
  }
  return false;
}

// Moves a sheet from the feeder to the start sensor, each sensor releasing the next step: pickup
// starts the motor, regist engages its clutch, start lets the pickup clutch go. Returns 1 only
// with a scanner attached, which callers rely on when they use the pointer unchecked.
int CAdjustmentDlg::FeedPaper(bool separateClutch) {
  CScanner* s = host_.Scanner();
  if (s == nullptr) return 0;
  uint32_t word = 0;
  s->GetPort(&word);
  // If the port read failed, `word` is still 0 and the feeder is raised.
  if (!(word & port::kPickupSensor)) s->SetPortOn(port::kFeederUp);
  if (!PollSensor(port::kPickupSensor)) {
    s->SetPortOff(port::kFeederUp);
    Message("No Paper!!!");
    LowerFeeder();
    return 0;
  }
  s->SetPortOff(port::kFeederUp);
  if (separateClutch)
    s->SetPortOn(port::kSeparateClutch);
  else
    s->SetPortOff(port::kSeparateClutch);
  s->SetPortOn(port::kSpeed300 | port::kPickupClutch);
  auto stop = [&] {
    StopMotor(port::kPickupClutch | port::kSeparateClutch);
    Message("Feed failed!!!");
    LowerFeeder();
    return 0;
  };
  if (!PollSensor(port::kRegistSensor)) return stop();
  s->SetPortOn(port::kRegistClutch);
  if (!PollSensor(port::kStartSensor)) return stop();
  s->SetPortOff(port::kPickupClutch);
  host_.Sleep(1000);
  // Only motor and speed bits go off here; the regist clutch stays engaged, and EjectPaper
  // releases it.
  StopMotor();
  return 1;
}

void CAdjustmentDlg::EjectPaper() {
  CScanner* s = host_.Scanner();
  if (s == nullptr) return;
  s->SetPortOn(port::kRegistClutch | port::kSpeed300);
  host_.Sleep(5000);
  StopMotor(port::kRegistClutch);
  uint32_t word = 0;
  // The feeder is lowered only when the read succeeded and shows no paper at the pickup sensor;
  // otherwise it stays up.
  if (s->GetPort(&word) == 0 && !(word & port::kPickupSensor)) LowerFeeder();
}

void CAdjustmentDlg::LowerFeeder() {
  if (CScanner* s = host_.Scanner()) {
    s->SetPortOn(port::kFeederDown);
    host_.Sleep(3000);
    s->SetPortOff(port::kFeederDown);
  }
}

void CAdjustmentDlg::RaiseFeeder() {
  if (CScanner* s = host_.Scanner()) {
    s->SetPortOn(port::kFeederUp);
    host_.Sleep(3000);
    s->SetPortOff(port::kFeederUp);
  }
}

void CAdjustmentDlg::RestartScanner() {
  if (CScanner* s = host_.Scanner()) s->Restart();
  host_.RefreshBootScanner();
}

// Reads the white lines, calculates one table per pass, then writes each table and compares it
// with what the scanner returns. A failure while writing leaves the tables of earlier passes in
// the scanner.
int CAdjustmentDlg::ExecShading(int type) {
  const ShadingType* t = FindShadingType(type);
  if (t == nullptr) {
    Message("Sorry, this is not implemented now. bye!");
    return -1;
  }
  CScanner* s = host_.Scanner();
  if (s == nullptr) return -1;
  std::vector<uint8_t> white;
  std::vector<std::vector<uint8_t>> tables;
  try {
    white.assign(size_t(kWhiteLines) * t->lineLength, 0xFF);
    tables.assign(t->passes.size(), std::vector<uint8_t>(kShadingTableBytes));
  } catch (const std::bad_alloc&) {
    Message("malloc failed!!\n\tSorry I can't shade. bye!");
    return -1;
  }
  // The white lines; a pass whose data did not all arrive writes nothing.
  const uint32_t chunk = t->colour ? t->lineLength / 3 : t->lineLength;
  for (uint32_t k = 0; k < uint32_t(kWhiteLines); ++k) {
    // A colour line is read in three parts, so its length must divide by three: 9 bytes give
    // offsets 0, 3 and 6, but 10 would add a read at 9 that runs past the line.
    for (uint32_t at = 0; at < t->lineLength; at += chunk) {
      const uint32_t address = kWhiteDataBase + t->memoryOffset + k * t->lineLength + at;
      if (s->ReadMemory(address, white.data() + size_t(k) * t->lineLength + at, chunk) != 0) {
        host_.Trace("white data read failed: " + s->lastSense() + "\n");
        return -1;
      }
    }
  }
  if (settings_.writeImage) {
    const bool sixteen = settings_.imageType == 16;
    const int kind = t->colour ? (sixteen ? 3 : 5) : (sixteen ? 1 : 4);
    DumpTiffToTemp(host_.TempFolder(), white, kWhiteLines, kShadingColumns, t->lineLength, 300, kind, t->dumpName);
  }
  const ShadingSettings calc{settings_.gomiSlice, settings_.minDiffSlice, settings_.diffTimes, wizard_};
  // Every pass is calculated before any table is written, so a failing
  // pass leaves all of the type's tables as they were.
  for (size_t p = 0; p < t->passes.size(); ++p) {
    const ShadingPass& pass = t->passes[p];
    host_.Trace(pass.label);
    const ShadingResult r =
        CalcShading(white, t->lineLength, pass.planeOffset, TargetOf(pass.target), pass.label, calc, tables[p]);
    host_.Trace(r.trace);
    if (!r.ok) {
      Message(r.text);
      return -1;
    }
  }
  std::vector<uint8_t> readBack(kShadingTableBytes);
  for (size_t p = 0; p < t->passes.size(); ++p) {
    const ShadingPass& pass = t->passes[p];
    // Cleared so that bytes left from the previous pass cannot pass for this one's.
    std::fill(readBack.begin(), readBack.end(), 0);
    if (s->SetShading(pass.code, tables[p].data(), kShadingTableBytes) != 0 ||
        s->GetShading(pass.code, readBack.data(), kShadingTableBytes) != 0 || readBack != tables[p]) {
      Message(pass.mismatchText);
      return -1;
    }
  }
  return 0;
}

bool CAdjustmentDlg::RunShadingTypes() {
  const bool cii = ModelCII();
  bool all = true;
  // A failed type does not end the loop: the remaining types are still shaded and each failure
  // gets its own message.
  for (int type = cii ? 10 : 0; type <= (cii ? 17 : 5); ++type) {
    if (ExecShading(type) != 0) {
      all = false;
      Message(FindShadingType(type)->errorText);
    }
  }
  return all;
}

void CAdjustmentDlg::LightAdjustment() {
  Status("Light Adjust.");
  if (!FeedPaper(false)) {
    Status("Light Adjust Failed.");
    return;
  }
  CScanner* s = host_.Scanner();
  const AdjustMemory mem = AdjustMemory::For(NewFirmware());
  const uint8_t one[2] = {0, 1};
  // Sets the three light words to 1, high byte first; on new firmware they lie at 0x70500, 0x70502
  // and 0x70504.
  for (uint32_t w = 0; w < 3; ++w) s->WriteMemory(mem.lightWords + 2 * w, one, 2);
  s->LightAdjust();
  const bool failed = WaitFailed(10);
  // The sheet is ejected before the result is reported, so a failed adjustment does not leave it
  // in the path.
  EjectPaper();
  Status(failed ? "Light Adjust Failed." : "Light Adjust Complete.");
  RestartScanner();
}

bool CAdjustmentDlg::Shading() {
  Status("Black Adjust.");
  if (CScanner* s = host_.Scanner()) s->BlackAdjust();
  // Also catches a missing scanner, since the wait then gives status 2.
  if (WaitFailed(10)) {
    Status("Black Adjust Failed.");
    return false;
  }
  Status("Black Adjust Completed.");
  Status("White Adjust.");
  if (CScanner* s = host_.Scanner()) s->WhiteAdjust();
  if (WaitFailed(10)) {
    Status("White Adjust Failed.");
    return false;
  }
  const bool passed = RunShadingTypes();
  Status(passed ? "White Adjust Completed." : "White Adjust Faild.");
  // Restarts even when a shading type failed; only a failed black or white step returns before
  // this.
  RestartScanner();
  return passed;
}

void CAdjustmentDlg::ColorBalance() {
  Status("Color Balance.");
  if (!FeedPaper(false)) {
    Status("Color Balance Failed.");
    return;
  }
  host_.Scanner()->ColorAdjust();
  const bool failed = WaitFailed(10);
  EjectPaper();
  Status(failed ? "Color Balance Failed." : "Color Balance Complete.");
  RestartScanner();
}

void CAdjustmentDlg::Regist() {
  Status("Regist Adjust.");
  Status(ExecRegistAdjust() != 0 ? "Regist Adjust Failed." : "Regist Adjust Complete.");
}

int CAdjustmentDlg::ExecRegistAdjust() {
  CScanner* s = host_.Scanner();
  if (s == nullptr) return -1;
  const uint32_t blockAt = AdjustMemory::For(NewFirmware()).registBlock;
  // The block as it stands is kept: a scan without marks puts it back.
  uint8_t old[20];
  if (s->ReadMemory(blockAt, old, sizeof old) != 0) return -1;
  uint8_t neutral[20];
  std::memcpy(neutral, old, sizeof neutral);
  // Words 2 and 3 of the block, high byte first: 256 is 01 00 and 288 is 01 20. The other eight
  // words keep their values during the scan.
  neutral[4] = 256 >> 8, neutral[5] = 256 & 0xFF;
  neutral[6] = 288 >> 8, neutral[7] = 288 & 0xFF;
  if (s->WriteMemory(blockAt, neutral, sizeof neutral) != 0) return -1;
  // From here on, each failure before the new block is written must leave through this, or the
  // neutral words would stay in the scanner.
  auto giveUp = [&] {
    s->WriteMemory(blockAt, old, sizeof old);
    return -1;
  };
  s->SetParam(param::kBatch, 0);
  s->SetParam(param::kXResolution, 300);
  s->SetParam(param::kWidth, 3024);
  s->SetParam(param::kLength, 4300);
  s->SetParam(param::kSamplesPerPixel, 1);
  s->SetParam(param::kBitsPerSample, 1);
  if (s->SetupRegistScan() != 0) return giveUp();
  const uint32_t rowBytes = s->ScanLineBytes();
  auto image = s->ReadScanImage();
  if (!image) return giveUp();
  const int32_t area = s->GetAreaLength();
  if (area < 0) return giveUp();
  // Rows: the area's length, no more than the lines read.
  const int64_t rows = std::min<int64_t>(area / 4, s->length());
  const RegistMarks marks = FindRegistMarks(*image, rowBytes, rows);
  if (settings_.writeImage && rows > 0)
    DumpTiffToTemp(host_.TempFolder(), *image, uint32_t(rows), 3024, rowBytes, 300, int(ImageKind::BiLevel),
                   "resist.tif");
  if (!marks.found) return giveUp();
  const auto block = RegistBlock(RegistWords(marks.top, marks.bottom));
  return s->WriteMemory(blockAt, block.data(), uint32_t(block.size())) == 0 ? 0 : -1;
}

// Returns 0 at the first failed step, without restarting the scanner or undoing the steps already
// done.
int CAdjustmentDlg::ExecAllAdjust() {
  Status("Light Adjust.");
  if (!FeedPaper(true)) {
    Status("Light Adjust Failed.");
    return 0;
  }
  CScanner* s = host_.Scanner();
  const AdjustMemory mem = AdjustMemory::For(NewFirmware());
  const uint8_t one[2] = {0, 1};
  for (uint32_t w = 0; w < 3; ++w) s->WriteMemory(mem.lightWords + 2 * w, one, 2);
  s->LightAdjust();
  if (WaitFailed(10)) {
    Status("Light Adjust Failed.");
    return 0;
  }
  Status("Light Adjust Complete.");
  Status("Black Adjust.");
  s->BlackAdjust();
  if (WaitFailed(10)) {
    Status("Black Adjust Failed.");
    return 0;
  }
  Status("Black Adjust Completed.");
  Status("White Adjust.");
  s->WhiteAdjustAll();
  if (WaitFailed(10)) {
    Status("White Adjust Failed.");
    return 0;
  }
  if (!RunShadingTypes()) {
    Status("White Adjust Faild.");
    return 0;
  }
  Status("White Adjust Completed.");
  // Colour balance needs a newly fed sheet and is left out on the CII model.
  if (!ModelCII()) {
    Status("Color Balance.");
    if (!FeedPaper(true)) {
      Status("Color Balance Failed.");
      return 0;
    }
    s->ColorAdjust();
    const bool failed = WaitFailed(10);
    EjectPaper();
    if (failed) {
      Status("Color Balance Failed.");
      return 0;
    }
    Status("Color Balance Complete.");
  }
  RaiseFeeder();
  // The restart reattaches the scanner, so `s` must not be used below; ExecRegistAdjust asks the
  // host for the pointer again and fails if there is none.
  RestartScanner();
  Status("Regist Adjust.");
  if (ExecRegistAdjust() != 0) {
    Status("Regist Adjust Failed.");
    return 0;
  }
  Status("Regist Adjust Complete.");
  return 1;
}

}  // namespace vz::svc
