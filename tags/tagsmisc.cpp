// Device-level overrides: tag behaviour that depends on the model and on
// other tags, views of other tags, of the scanner and of a queue, and the
// TWAIN capability numbers reported per tag.
#include <algorithm>
#include <cstring>

#include "tags/devicetags.h"
#include "tags/drvset.h"

namespace {
constexpr unsigned long kModeExPanelRestore = 0x841F80;  // mode, dither, bits, samples, tone fields
constexpr unsigned long DRVSET_AUTONEWFILE = 0x2000000;
constexpr unsigned long DRVSET_USERGAMMA = 0x100000;
// Resolution and page measures are combined into one notice mask.
constexpr unsigned long DRVSET_RESOLUTION_PAGE = DRVSET_RESOLUTION | DRVSET_PAGEWIDTH | DRVSET_PAGELENGTH;
constexpr long kFeederCapabilityKey = 11100;
constexpr long kScanAheadWindowsKey = 11000;
constexpr long kFeederAlignmentBit = 0x10;

// Both halves go through an unsigned type, so a set top bit is not spread by the shift: 0x20001
// splits into 1 and 2.
long Low16(long v) { return static_cast<long>(static_cast<uint32_t>(v) & 0xFFFF); }
long High16(long v) { return static_cast<long>(static_cast<uint32_t>(v) >> 16); }
}  // namespace

// ---- ModeEx ------------------------------------------------------------------------

void CModeExTag::GetChoice(SDKChoicePtrC& h) {
  // Three families can be offered: 0 to 2 for mono, 3 for grey and 4 for colour, the last only on
  // models 150 and 151.
  bool mono = true, grey = true, colour = IsModel150Or151();
  // While the dialog is active with flag bit 0 set, only the mono modes remain.
  if (Host().IsDialogActive() && (Host().GetDialogFlags() & 1)) grey = colour = false;
  // Each ModeLimit bit takes one family away. On model 150 a limit of 0x1 leaves 3 and 4, with 3
  // as the default.
  const unsigned long limit = static_cast<unsigned long>(LongOf("ModeLimit"));
  if (limit & 0x1) mono = false;
  if (limit & 0x80) grey = false;
  if (limit & 0x800000) colour = false;
  // Mono comes back when nothing is left, even if ModeLimit excluded it, because front() below
  // needs a value.
  if (!mono && !grey && !colour) mono = true;
  std::vector<long> values;
  if (mono) values.insert(values.end(), {0, 1, 2});
  if (grey) values.push_back(3);
  if (colour) values.push_back(4);
  // Copied before the vector is moved from in the next call.
  const long def = values.front();
  SetLongList(h, std::move(values), def);
}

void CModeExTag::SetLong(long index, long value) {
  const long before = GetLong(index);
  // Runs before the store, and only on a change to mode 1, so a refusal that throws leaves the old
  // mode in force.
  if (value == 1 && before != 1) RefuseTextEnhancementWithoutLibrary(Host());
  StoreResetting(index, value);
  if (value != before) {
    // The tags assigned below may write ModeEx in turn. Such a nested call still stores its value
    // and sends its notice, but does not apply the dependent settings a second time.
    SDKReentryGuardC guard(m_bApplying);
    if (guard.Entered()) {
      // With a Gamma in use the automatic settings must be on, so g is the value for those that
      // depend on it.
      const long g = LongOf("Gamma") != 0 ? 1 : 0;
      auto samplesAndBits = [&](long spp, long bps) {
        // If either number differs both are written, so the pair is set as a whole; a pair that
        // already fits is left alone.
        if (LongOf("SamplesPerPixel", 1) != spp || LongOf("BitsPerSample", 1) != bps) {
          Assign("SamplesPerPixel", spp);
          Assign("BitsPerSample", bps);
        }
      };
      auto dither = [&](const char* text) {
        // Dither is chosen by its translated text, so these strings have to agree with the texts
        // that tag accepts.
        if (SDKTagBaseC* t = Tag("Dither")) t->SetAscii(Translate(text).c_str());
      };
      // The automatic settings here mirror CGammaTag::SetLong, and the two must be changed
      // together. Mode 3 with Gamma 0 switches both off, while mode 3 with Gamma 2 switches both
      // on; mode 1 has both on in either case.
      switch (value) {
        case 0:
          samplesAndBits(1, 1);
          dither("None");
          AssignFollowing("BrightnessAuto", g);
          AssignFollowing("ContrastAuto", 1);
          break;
        case 1:
          samplesAndBits(1, 1);
          dither("Text Enhanced");
          AssignFollowing("BrightnessAuto", 1);
          AssignFollowing("ContrastAuto", 1);
          break;
        case 2:
          samplesAndBits(1, 1);
          dither("Error Diffusion");
          AssignFollowing("BrightnessAuto", g);
          AssignFollowing("ContrastAuto", 1);
          break;
        case 3:
          samplesAndBits(1, 8);
          AssignFollowing("BrightnessAuto", g);
          AssignFollowing("ContrastAuto", g);
          break;
        case 4:
          samplesAndBits(3, 8);
          AssignFollowing("BrightnessAuto", g);
          AssignFollowing("ContrastAuto", g);
          break;
        default: break;
      }
    }
  }
  // Sent even when the value did not change.
  Notice(0, DRVSET_MODEEX);
}

void CModeExTag::RestoreValue() {
  // A restore can bring back more than the mode, so it reports the wider mask, and only if
  // something changed.
  if (RestoreChanged()) Notice(0, kModeExPanelRestore);
}

std::string CModeExTag::GetChoiceText(long index, unsigned long) {
  switch (SDKDevChoiceValue(*this, index)) {
    case 0: return Translate("Black and White");
    // The same value 1 has two names, depending on which text enhancement is selected.
    case 1: return Translate(LongOf("TextEnhancedMode") == 1 ? "Advanced Text Enhancement" : "Text Enhanced");
    case 2: return Translate("Error Diffusion");
    case 3: return Formatted("%d-level Gray", 256);
    case 4: return Formatted("%d-bit Color", 24);
    default: return Translate("unknown");
  }
}

// ---- ResolutionEx --------------------------------------------------------------------

long CResolutionExTag::GetLong(long) {
  SDKTagBaseC* x = Tag("XResolution");
  // This tag keeps no value: it is read from XResolution and ScanningSpeed. A missing XResolution
  // counts as 200.
  const long r = x ? x->GetRationalAsLong() : 200;
  if (r == 100) return 0;
  if (r == 240) return 2;
  if (r == 300) return LongOf("ScanningSpeed") == 1 ? 4 : 3;
  // Stands for 200 and also for a resolution not in the list; 150, for example, reads as 1.
  return 1;
}

void CResolutionExTag::SetLong(long, long value) {
  // Entries 3 and 4 are both 300 and differ only in ScanningSpeed. Writing 4 sets 300 with speed
  // 1, which GetLong turns back into 4.
  static constexpr long kDpi[] = {100, 200, 240, 300, 300};
  if (value < 0 || value > 4) return;
  if (SDKTagBaseC* x = Tag("XResolution")) x->SetRationalAll(SDKRationalC(kDpi[value]));
  // The lower resolutions leave ScanningSpeed as it is.
  if (value >= 3) Assign("ScanningSpeed", value == 4 ? 1 : 0);
}

std::string CResolutionExTag::GetChoiceText(long index, unsigned long) {
  static constexpr long kDpi[] = {100, 200, 240, 300};
  const long v = SDKDevChoiceValue(*this, index);
  if (v >= 0 && v <= 3) return Formatted("%d dpi", static_cast<int>(kDpi[v]));
  if (v == 4) return Formatted("%d dpi (High Speed)", 300);
  return Translate("unknown");
}

// ---- Gamma ---------------------------------------------------------------------------

void CGammaTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  // A Gamma in use needs both automatic settings on. Without one, the mode decides, by the same
  // table as in CModeExTag::SetLong.
  if (value != 0) {
    AssignFollowing("BrightnessAuto", 1);
    AssignFollowing("ContrastAuto", 1);
  } else {
    switch (LongOf("ModeEx")) {
      case 0:
      case 2:
        AssignFollowing("BrightnessAuto", 0);
        AssignFollowing("ContrastAuto", 1);
        break;
      case 1:
        AssignFollowing("BrightnessAuto", 1);
        AssignFollowing("ContrastAuto", 1);
        break;
      case 3:
      case 4:
        AssignFollowing("BrightnessAuto", 0);
        AssignFollowing("ContrastAuto", 0);
        break;
      default: break;
    }
  }
  Notice(0, DRVSET_USERGAMMA);
}

// The values are those GetChoiceText splits into side and colour; the order of each list is the
// order in which they are offered.
void CGammaColorTag::GetChoice(SDKChoicePtrC& h) {
  const long m = Host().GetModelNumber();
  if (m == 150)
    SetLongList(h, {0, 2, 6, 8, 3, 4, 5}, 0);
  else if (m == 151)
    SetLongList(h, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0);
  else
    SetLongList(h, {0, 1, 2, 6, 7, 8}, 0);
}

std::string CGammaColorTag::GetChoiceText(long index, unsigned long) {
  static const char* const kColours[] = {"Black and White", "Error Diffusion", "Gray", "Red", "Green", "Blue"};
  const long v = SDKDevChoiceValue(*this, index);
  if (v < 0 || v > 11) return Translate("unknown");
  // A value is side times 6 plus colour: 8 gives colour 2 on the second side, so Back and Gray. On
  // model 150 the colours from 3 up apply to both sides, so 4 reads as Both and Green.
  const long colour = v % 6;
  const char* side = v < 6 ? "Front" : "Back";
  if (IsModel150() && colour >= 3) side = "Both~gamma";
  return Translate(side) + " - " + Translate(kColours[colour]);
}

// ---- dropout and emphasis --------------------------------------------------------------

void CDropOutTag::GetChoice(SDKChoicePtrC& h) { SDKDevList<0, 1, 2, 3>(h, 0); }

// Only model 150 offers values 2 and 3.
void CColorEmphasisTag::GetChoice(SDKChoicePtrC& h) {
  if (IsModel150())
    SDKDevList<0, 1, 2, 3>(h, 0);
  else
    SDKDevList<0, 1>(h, 0);
}

void CColorSmoothingTag::GetChoice(SDKChoicePtrC& h) {
  // The default comes from the settings, with 1 if there is no entry; atol turns text that is not
  // a number into 0.
  const long def = std::atol(Host().ReadSetting("ColorSmoothing", "1", 16).c_str());
  SetLongList(h, {0, 1}, def);
}

// Built at each call from the choices in force, so a model known only
// after the first call is reflected.
void CDropOutExTag::GetChoice(SDKChoicePtrC& h) {
  // One list covers two tags: DropOut values stay as they are and ColorEmphasis values are shifted
  // up by 16 bits, so emphasis 2 becomes 0x20000.
  std::vector<long> values;
  SDKTagBaseC* dropOut = Tag("DropOut");
  SDKTagBaseC* emphasis = Tag("ColorEmphasis");
  if (dropOut) {
    SDKChoicePtrC c;
    dropOut->GetChoice(c);
    for (long i = 0; c && i < c->GetCount(); ++i) values.push_back(static_cast<long>(c->GetLong(i)));
  }
  if (emphasis && Host().ColorEmphasisCapable()) {
    SDKChoicePtrC c;
    emphasis->GetChoice(c);
    // Emphasis 0 is left out, because the 0 from DropOut already stands for neither.
    for (long i = 0; c && i < c->GetCount(); ++i)
      if (const long v = static_cast<long>(c->GetLong(i)); v != 0) values.push_back(v << 16);
  }
  // With neither tag present the list still has one entry, which front() needs.
  if (values.empty()) values.push_back(0);
  const long def = values.front();
  SetLongList(h, std::move(values), def);
}

void CDropOutExTag::SetLong(long, long value) {
  // Both halves are written each time, so choosing one kind clears the other: 0x20000 sets DropOut
  // to 0 and ColorEmphasis to 2.
  if (SDKTagBaseC* t = Tag("DropOut")) t->SetLong(0, Low16(value));
  if (SDKTagBaseC* t = Tag("ColorEmphasis")) t->SetLong(0, High16(value));
}

long CDropOutExTag::GetLong(long) {
  const long dropOut = LongOf("DropOut");
  // A non-zero DropOut wins; the emphasis shows only while DropOut is 0.
  return dropOut != 0 ? dropOut : LongOf("ColorEmphasis") << 16;
}

// ---- brightness --------------------------------------------------------------------------

SDKTagBaseC& CBrightnessExTag::Shown() {
  // Chosen anew at each call, so reads, writes and choices move to the other tag as soon as
  // TextEnhance changes.
  const char* name = LongOf("TextEnhance") != 0 ? "TextEnhancedBrightness" : "BrightnessManual";
  SDKTagBaseC* t = Tag(name);
  // The callers use the result without a test, so a missing tag has to end in an error here.
  if (!t) sdktagerr::Raise(PIX_ERR_NOTAG);
  return *t;
}

bool CBrightnessExTag::IsAvailable() {
  if (LongOf("Gamma") != 0) return false;
  // Tested before BrightnessAuto, since with text enhancement the automatic setting does not hide
  // this tag; a Gamma hides it in both cases.
  if (LongOf("TextEnhance") != 0) return Shown().Available();
  if (LongOf("BrightnessAuto") != 0) return false;
  return Shown().Available();
}

void CBrightnessExTag::GetChoice(SDKChoicePtrC& h) { Shown().GetChoice(h); }
long CBrightnessExTag::GetLong(long index) { return Shown().GetLong(index); }
void CBrightnessExTag::SetLong(long index, long value) { Shown().SetLong(index, value); }

long CBrightnessExTag::GetDisabledValue() {
  if (LongOf("TextEnhance") != 0) return Shown().GetDisabledLong();
  // Automatic brightness reports -3 in place of the disabled value of the tag shown.
  if (LongOf("BrightnessAuto") != 0) return -3;
  return Shown().GetDisabledLong();
}

std::string CBrightnessExTag::GetValueText(long index, unsigned long mask) {
  // The real value appears while the tag is available, or when availability is to be ignored;
  // otherwise the text is Auto.
  if (IgnoreAvailable() || this->Available()) return SDKDevTagT::GetValueText(index, mask);
  return Translate("Auto");
}

// Mode 0 needs the text engine and mode 1 the table binarizer. With both loaded 1 is the default;
// with neither the only value is -1.
void CTextEnhancedModeTag::GetChoice(SDKChoicePtrC& h) {
  const bool engine = Host().TextEngineLoaded(), table = Host().TableBinarizerLoaded();
  if (engine && table)
    SetLongList(h, {0, 1}, 1);
  else if (engine)
    SetLongValue(h, 0);
  else if (table)
    SetLongValue(h, 1);
  else
    SetLongValue(h, -1);
}

int CTextEnhancedBrightnessTag::GetBrightnessOffset() {
  const long v = std::clamp(GetLong(0), 1L, 255L);
  // Maps 1 to 255 onto +50 down to -50 in integer steps: 1 gives 50, 128 gives 50 - 12827 / 255 =
  // 0 and 255 gives 50 - 25654 / 255 = -50. The clamp keeps other stored values within these ends.
  return static_cast<int>(50 - (v - 1) * 101 / 255);
}

void CCropDetectTag::GetChoice(SDKChoicePtrC& h) { SDKDevList<0, 1>(h, 0); }

// ---- side and feed ----------------------------------------------------------------------

long CScanSideTag::GetLong(long) {
  // The side is derived from three tags, and the order of the tests settles conflicts: ScanType 4
  // wins over BlankSkip, and BlankSkip over TagSpreadSize.
  if (LongOf("ScanType") == 4) return 1;
  if (LongOf("BlankSkip") != 0) return 2;
  if (LongOf("TagSpreadSize") != 0) return 3;
  return 0;
}

void CScanSideTag::SetLong(long, long value) {
  // Each row holds ScanType, BlankSkip and TagSpreadSize for one side value. All three are
  // written, so nothing of the former side remains and GetLong reads the same value back.
  static constexpr long kSettings[][3] = {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}, {3, 0, 1}};
  if (value < 0 || value > 3) return;
  Assign("ScanType", kSettings[value][0]);
  Assign("BlankSkip", kSettings[value][1]);
  Assign("TagSpreadSize", kSettings[value][2]);
}

void CScanSideTag::GetChoice(SDKChoicePtrC& h) {
  SDKTagBaseC* spread = Tag("TagSpreadSize");
  // Value 3 is offered only while TagSpreadSize is available; with TwainScanModeEx 2 the values 1
  // and 2 drop out.
  if (spread && spread->Available()) {
    if (LongOf("TwainScanModeEx") == 2)
      SDKDevList<0, 3>(h, 0);
    else
      SDKDevList<0, 1, 2, 3>(h, 0);
  } else {
    SDKDevList<0, 1, 2>(h, 0);
  }
}

bool CScanSideTag::IsAvailable() {
  // Until the application switches are read the tag counts as available. After that,
  // TwainScanModeEx 2 makes it depend on TagSpreadSize.
  if (!Host().AreAppSwitchesRead() || LongOf("TwainScanModeEx") != 2) return true;
  SDKTagBaseC* spread = Tag("TagSpreadSize");
  return spread && spread->Available();
}

long CScanSideTag::GetDisabledValue() { return LongOf("TagSpreadSize") != 0 ? 3 : 0; }

// Side 3 takes the choice away and reports deskew as 1, see the disabled value below.
bool CDeskewTag::IsAvailable() { return LongOf("ScanSide") != 3; }
long CDeskewTag::GetDisabledValue() { return LongOf("ScanSide") == 3 ? 1 : 0; }
bool CMarginTag::IsAvailable() { return LongOf("Deskew") == 0 && LongOf("ScanSide") != 3; }

// ---- job separation and patch codes --------------------------------------------------------

bool CPatchcodeEnableTag::IsPatchcodeOn() { return GetLong(0) != 0 && LongOf("DetectJobSep") != 0; }

// Follows the precedence of CScanSideTag::GetLong: a non-zero size has no effect while ScanType is
// 4 or BlankSkip is on.
bool CTagSpreadSizeTag::IsSpreadOn() { return GetLong(0) != 0 && LongOf("ScanType") != 4 && LongOf("BlankSkip") == 0; }

void CDetectJobSepTag::SetLong(long index, long value) {
  // Stored first, because the PatchcodeEnable setter reads this tag; still finding 0, it would
  // assign a mode here itself.
  SetStoredLong(index, value);
  if (value != 0 && LongOf("AutoNewFile") == 0 && LongOf("PatchcodeEnable") == 0) Assign("PatchcodeEnable", 1);
}

void CAutoNewFileTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  SDKTagBaseC* detect = Tag("DetectJobSep");
  // A negative index is read as 0.
  if (value != 0 && detect && detect->GetLong(index < 0 ? 0 : index) == 0) {
    // Remembered and written back after the assignment, so switching detection on for new files
    // does not change the patch code setting.
    const long patch = LongOf("PatchcodeEnable");
    Assign("DetectJobSep", 2);
    Assign("PatchcodeEnable", patch);
  }
  Notice(1, DRVSET_AUTONEWFILE);
}

void CPatchcodeEnableTag::SetLong(long index, long value) {
  if (GetLong(0) != value) Host().ResetPreferenceSelection();
  // Stored before DetectJobSep is assigned, so that tag's setter finds patch codes already on and
  // does not assign them again.
  SetStoredLong(index, value);
  if (value != 0 && LongOf("DetectJobSep") == 0) {
    // The settings file's mode is taken only when DetectJobSep offers it.
    long mode = std::atol(Host().ReadSetting("DetectJobSep", "2", 16).c_str());
    // A setting outside 0 to 2, such as 7, becomes 2.
    if (mode < 0 || mode > 2) mode = 2;
    Assign("DetectJobSep", mode);
  }
}

void CTwainJobSepDetectedTag::ResetQueue() {
  std::lock_guard<std::mutex> lock(m_lock);
  // One more entry than the scan-ahead count, because index 0 is the slot being read: a count of 5
  // gives 6 entries. A negative result leaves the queue empty.
  const long length = Host().FindDefaultLong(Host().GetModelNumber(), kScanAheadWindowsKey, 5) + 1;
  m_queue.assign(length > 0 ? static_cast<size_t>(length) : 0, 0);
  m_nPosition = 0;
}

// The caller must hold m_lock. The mutex is not recursive, so locking here again would go wrong.
void CTwainJobSepDetectedTag::ShiftLeft() {
  if (m_queue.empty()) return;
  std::rotate(m_queue.begin(), m_queue.begin() + 1, m_queue.end());
  m_queue.back() = 0;
}

// Also needs m_lock held. An index outside the queue is ignored, which covers the empty queue as
// well.
void CTwainJobSepDetectedTag::Put(long index, long value) {
  if (index >= 0 && index < static_cast<long>(m_queue.size())) m_queue[static_cast<size_t>(index)] = value;
}

void CTwainJobSepDetectedTag::PushValue(long value) {
  // The other tag is read before the lock is taken, so its code does not run under m_lock.
  const bool ahead = LongOf("ScanAhead") != 0;
  std::lock_guard<std::mutex> lock(m_lock);
  const long length = static_cast<long>(m_queue.size());
  if (ahead) {
    // The position moves before the store, so the first value after a reset goes to index 1 and
    // the next read of index 0 shifts it into place. With 6 entries five values fit; a sixth drops
    // the oldest and takes the last slot.
    if (m_nPosition < length - 1)
      ++m_nPosition;
    else {
      ShiftLeft();
      if (Host().LogOn()) Host().LogText("TwainJobSepDetected: queue full, oldest entry dropped");
    }
    Put(m_nPosition, value);
  } else {
    // Without scan-ahead there is only the latest value, which overwrites index 0.
    Put(0, value);
    m_nPosition = 1;
  }
}

// Writes one entry directly and leaves the queue position unchanged.
void CTwainJobSepDetectedTag::SetLong(long index, long value) {
  std::lock_guard<std::mutex> lock(m_lock);
  Put(index, value);
}

long CTwainJobSepDetectedTag::GetLong(long index) {
  const bool ahead = index == 0 && LongOf("ScanAhead") != 0;
  std::lock_guard<std::mutex> lock(m_lock);
  const long length = static_cast<long>(m_queue.size());
  // Checked before the shift, so a read outside the queue changes nothing.
  if (index < 0 || index >= length) return 0;
  if (index == 0) {
    if (ahead) {
      // With scan-ahead, reading index 0 consumes an entry: the queue moves up and the new front
      // is returned. Reading another index only looks.
      ShiftLeft();
      if (m_nPosition > 0) --m_nPosition;
    } else {
      m_nPosition = 0;
    }
  }
  return m_queue[static_cast<size_t>(index)];
}

long CTwainJobSepDetectedTag::GetLength() {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<long>(m_queue.size());
}

long CTwainJobSepDetectedTag::GetQueuedCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  // The position is the last index in use and index 0 is counted too: 1 after a reset, 2 after one
  // push.
  return m_nPosition + 1;
}

void CTwainBatchsepDlgTag::SetAddress(uintptr_t address) {
  // The caller's record: its size (16) and its window.
  struct Record {
    uint32_t size;
    // Keeps the window at offset 8, so the layout is 4 + 4 + 8 = 16 bytes for callers whatever
    // their pointer size.
    uint32_t pad;
    uint64_t window;
  } record{};
  static_assert(sizeof(Record) == 16);
  // The record is copied through the host, not read through the address; a null address or a
  // failed copy raises the parameter error.
  if (address == 0 || !Host().ReadCallerMemory(address, &record, sizeof record)) sdktagerr::Raise(PIX_ERR_PARAM);
  // A record of another size is ignored without an error and no dialog appears.
  if (record.size != sizeof record) return;
  Host().ShowBatchSepDialog(static_cast<uintptr_t>(record.window));
}

void CFeederAlignmentTag::GetChoice(SDKChoicePtrC& h) {
  const long word = Host().FindDefaultLong(Host().GetModelNumber(), kFeederCapabilityKey, 0);
  // Bit 0x10 of the model's word selects 2; a model without an entry has the word 0 and gets 1.
  SetLongValue(h, (word & kFeederAlignmentBit) ? 2 : 1);
}

// ---- scanner status ----------------------------------------------------------------------

// The paper sensor; with a manual feed the sheet is fed and counts as there.
// A scanner error answers 0.
long CDocumentDetectedTag::GetLong(long) {
  try {
    // Reading has a side effect here: with manual feed each read asks for a sheet, so this tag
    // must not be polled lightly.
    if (LongOf("ManualFeed") == 1) {
      Host().FeedSheet();
      return 1;
    }
    return Host().PaperPresent() ? 1 : 0;
  } catch (const SDKErrorC&) {
    return 0;
  }
}

long CScannerTotalCounterTag::GetLong(long) { return Host().TotalScanningCount(); }

long CDoTestUnitReadyTag::GetLong(long index) {
  if (GetStoredLong(index) == 0) return 0;
  // A non-zero stored value requests one test. It is cleared before the call, so a failing test is
  // reported once and not repeated at the next read.
  SetStoredLong(index, 0);
  try {
    Host().TestUnitReady();
  } catch (const SDKErrorC& e) {
    return e.code;
  }
  return 0;
}

std::string CFirmVersionTag::GetAscii() {
  SDKCatalogHostC& host = Host();
  const std::string app = host.ApplicationName();
  char buf[160];
  // The scanner is asked only when the driver is started and not simulated; the two earlier
  // returns keep the inquiry from being sent.
  if (!host.IsDriverStarted()) {
    std::snprintf(buf, sizeof buf, "%s Version unknown", app.c_str());
    return buf;
  }
  if (host.IsSimulated()) {
    std::snprintf(buf, sizeof buf, "%s simulation mode", app.c_str());
    return buf;
  }
  try {
    const std::vector<uint8_t> inquiry = host.Inquiry();
    auto field = [&](size_t from, size_t n) {
      std::string s;
      // Stops at the end of the data or at a zero byte, so a short field yields a shorter text.
      for (size_t i = from; i < from + n && i < inquiry.size() && inquiry[i] != 0; ++i)
        s.push_back(static_cast<char>(inquiry[i]));
      // Cut of trailing blanks and control characters.
      while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '\x7F')) s.pop_back();
      return s;
    };
    // The last field ends at byte 32 + 4 = 36. Shorter data raises an error that the handler below
    // turns into the unknown version text.
    if (inquiry.size() < 36) sdktagerr::Raise(PIX_ERR_HARDWARE);
    std::snprintf(buf, sizeof buf, "%s %s Version %s", field(8, 8).c_str(), field(16, 16).c_str(),
                  field(32, 4).c_str());
  } catch (const SDKErrorC&) {
    std::snprintf(buf, sizeof buf, "%s Version unknown", app.c_str());
  }
  return buf;
}

// ---- TWAIN capability numbers ---------------------------------------------------------------

long CDetectPageSizeExTag::GetTwainInfo() { return 0x8000; }
// TWAIN leaves the numbers from 0x8000 up to each source for its own capabilities. Applications
// address the tags by them, so a number must not be changed or given to a second tag.
long CBlankSkipTag::GetTwainInfo() { return 0x8001; }
long CBlankSkipSliceTag::GetTwainInfo() { return 0x8002; }
long CAutoStartDelayTag::GetTwainInfo() { return 0x8004; }
long CScanningSpeedTag::GetTwainInfo() { return 0x8005; }
long CMarginTag::GetTwainInfo() { return 0x8006; }
long CMarginLengthTag::GetTwainInfo() { return 0x8007; }
long CDropOutTag::GetTwainInfo() { return 0x8008; }
long CEdgeEmphasisIntensityTag::GetTwainInfo() { return 0x8009; }
long CAutoNewFileTag::GetTwainInfo() { return 0x800F; }
long CVZ4KBlankSkipSliceTag::GetTwainInfo() { return 0x801A; }
long CPatchcodeEnableTag::GetTwainInfo() { return 0x801B; }
long CPatchOrientationTag::GetTwainInfo() { return 0x801C; }
long CDetectPatchTypeTag::GetTwainInfo() { return 0x8024; }
// A standard TWAIN number, ICAP_AUTOMATICDESKEW, and not one from the custom range.
long CDeskewTag::GetTwainInfo() { return 0x1151; }
long CFeederAlignmentTag::GetTwainInfo() { return 0x1102D; }
long CLastPageSideTag::GetTwainInfo() { return 0x18063; }
long CCropDetectTag::GetTwainInfo() { return 0x8025; }
long CCropMethodTag::GetTwainInfo() { return 0x8026; }
long CTextEnhanceTag::GetTwainInfo() { return 0x8029; }
long CColorEmphasisTag::GetTwainInfo() { return 0x8032; }
long CColorSmoothingTag::GetTwainInfo() { return 0x8033; }
long CScannedPageCountTag::GetTwainInfo() { return 0x8035; }
long CFeedCountTag::GetTwainInfo() { return 0x8036; }
long CTagSpreadSizeTag::GetTwainInfo() { return 0x8037; }
long CTextEnhancedBrightnessTag::GetTwainInfo() { return 0x8057; }
long CTwainBatchsepDlgTag::GetTwainInfo() { return 0x805A; }
long CTextEnhancedModeTag::GetTwainInfo() { return 0x805D; }
long CTwainYieldProcTag::GetTwainInfo() { return 0x8061; }
long CTwainJobSepDetectedTag::GetTwainInfo() { return 0x18013; }
long CDocumentDetectedTag::GetTwainInfo() { return 0x18051; }
long CScannerTotalCounterTag::GetTwainInfo() { return 0x18053; }

// ---- ImageWidthInch -----------------------------------------------------------------

void CImageWidthInchTag::SetRational(long index, const SDKRationalC& value) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  SDKTagBaseC* xResolution = GetTagTable() ? GetTagTable()->FindTagByNameNE("XResolution") : nullptr;
  // A missing resolution counts as 0, which leaves only the limits in inches and avoids a division
  // by zero.
  const SDKRationalC resolution = xResolution ? xResolution->GetRational(0) : SDKRationalC(0);
  // The measures in inches, and the pixel bounds that hold at every resolution.
  SDKRationalC minimum = caps.minX, maximum = caps.maxX;
  if (resolution > SDKRationalC(0)) {
    // Pixel limits of 0 mean none. The others are turned into inches and used where they are
    // tighter: 3000 pixels at 300 dpi allow 10 inches, so a maxX of 12 is cut to 10, while at 200
    // dpi they allow 15 and 12 stands.
    if (caps.minPixelsX != 0 && SDKRationalC(caps.minPixelsX) / resolution > minimum)
      minimum = SDKRationalC(caps.minPixelsX) / resolution;
    if (caps.maxPixelsX != 0 && SDKRationalC(caps.maxPixelsX) / resolution < maximum)
      maximum = SDKRationalC(caps.maxPixelsX) / resolution;
  }
  SDKRationalC width = value;
  if (maximum > SDKRationalC(0) && width > maximum) width = maximum;
  // The minimum is applied last and so wins if the two limits cross; a maximum of 0 sets no upper
  // limit.
  if (width < minimum) width = minimum;
  SDKTagImageWidthInchC::SetRational(index, width);
}
