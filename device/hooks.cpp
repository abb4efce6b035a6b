// The pre- and post-hooks around the framework's message dispatch: the
// driver log of every message, the refusal of tag messages before start,
// and the corrections particular host programs need.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "device/cscanner.h"
#include "device/driverlog.h"
#include "device/hookrules.h"
#include "device/hostrecord.h"
#include "isis/tagnumbers.h"

namespace {

using vz::HostSwitch;

// The last SamplesPerPixel an application read, shared by the process.
std::atomic<int32_t> g_nLastSamplesPerPixel{0};

// Values in the lowest 64 KB are never addresses on Windows: such a second
// argument is a flag word, not a record.
bool IsRecordAddress(const void* p) { return reinterpret_cast<uintptr_t>(p) >= 0x10000; }

// The messages HandleMessage answers with PIX_ERR_NOTSTARTED while m_bDriverLoaded is false. Page
// and stack ends and the choice messages are not among them, so those still reach the hooks and
// the framework.
bool IsRefusedBeforeStart(uint32_t message) {
  switch (message) {
    case PIX_TAG_GET_LONG:
    case PIX_TAG_GET_RATIONAL:
    case PIX_TAG_GET_ASCII:
    case PIX_TAG_SET_ASCII:
    case PIX_TAG_SET_LONG:
    case PIX_TAG_SET_RATIONAL:
    case PIX_TAG_SAVE_VALUE:
    case PIX_TAG_RESTORE_VALUE:
    case PIX_TAG_SAVE_FILE:
    case PIX_TAG_RESTORE_FILE:
    case PIX_TAG_SAVE_FILEEX:
    case PIX_TAG_RESTORE_FILEEX: return true;
    // An instance whose start failed has no scanner to scan with or to
    // send tables to.
    case PIX_DRV_STACK:
    case PIX_DRV_SPAGE:
    case PIX_DRV_DATA:
    case PIX_DRV_SENDGAMMA:
    case PIX_DRV_SENDDITHER: return true;
    default: return false;
  }
}

// The messages that change settings or run the application's side of the
// page loop: they are handled one at a time per instance.
bool IsSerialised(uint32_t message) {
  // Plain tag reads are left out, so an application can read a tag while another thread holds the
  // lock for a page request.
  switch (message) {
    case PIX_TAG_SET_ASCII:
    case PIX_TAG_SET_LONG:
    case PIX_TAG_SET_RATIONAL:
    case PIX_TAG_RESTORE_VALUE:
    case PIX_TAG_RESTORE_FILE:
    case PIX_TAG_RESTORE_FILEEX:
    case PIX_DRV_STACK:
    case PIX_DRV_SPAGE:
    case PIX_DRV_DATA:
    case PIX_DRV_EPAGE:
    case PIX_DRV_ESTACK: return true;
    default: return false;
  }
}

// Null for other messages, by which PreHook skips both the log line and the tag reads that feed
// it.
const char* LevelMessageName(uint32_t message) {
  switch (message) {
    case PIX_DRV_NSTACK: return "PIX_DRV_NSTACK";
    case PIX_DRV_SSTACK: return "PIX_DRV_SSTACK";
    case PIX_DRV_SPAGE: return "PIX_DRV_SPAGE";
    case PIX_DRV_NPAGE: return "PIX_DRV_NPAGE";
    case PIX_DRV_EPAGE: return "PIX_DRV_EPAGE";
    case PIX_DRV_ESTACK: return "PIX_DRV_ESTACK";
    case PIX_DRV_STACK: return "PIX_DRV_STACK";
    default: return nullptr;
  }
}

// The callers here hold an SDKDriverLockC around this call.
std::string Localized(const char* english) {
  char text[256];
  SDKLocalize(english, text, sizeof text);
  return text;
}

}  // namespace

// Runs one message through its stages: log, refusal before start, lock, PreHook, the framework,
// PostHook, log. When PreHook returns true its answer stands and the framework does not see the
// message. PostHook follows in both cases, because it corrects results and lowers flags that
// PreHook raised.
int32_t CScannerDriver::HandleMessage(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2) {
  message &= 0xFFFFu;
  int32_t result = 0;
  // Nothing may cross into the application as an exception: a code raised
  // by the log, a hook or the framework is the message's answer.
  try {
    // Read before the first log call, so that this very message is already logged at the new
    // level.
    if (message == PIX_DRV_NDRIVER) SetDriverLogLevel(ReadIniInt("WriteLog", 0));
    if (GetDriverLogLevel() != 0) vz::LogMessage(message, lParam1, lParam2, nullptr);

    if (!m_bDriverLoaded && IsRefusedBeforeStart(message)) {
      LogText("Skip HandleMessage because driver not loaded");
      // This return passes over the closing log call, so the text above is the only trace of the
      // refusal.
      return SDKWidenError(PIX_ERR_NOTSTARTED, m_wErrorWord);
    }

    // Deferred, so that messages outside IsSerialised run without the lock. The guard lives until
    // the end of the try block: it covers both hooks and the framework's work, and an exception
    // releases it.
    std::unique_lock serial(m_MessageLock, std::defer_lock);
    // An end of the page or stack while another thread's page request holds
    // the scan reaches a command that hangs as a cancel does.
    if (IsSerialised(message) && !serial.try_lock() && (message == PIX_DRV_EPAGE || message == PIX_DRV_ESTACK) &&
        IsScanRunning())
      SetScanCancel();
    // The first attempt did not wait; this one waits up to kMessageWaitMs and then answers busy
    // instead of blocking the application for good. For a page or stack end the cancel set above
    // gives the holder a reason to finish within that time.
    if (IsSerialised(message) && !serial.owns_lock() &&
        !serial.try_lock_for(std::chrono::milliseconds(kMessageWaitMs))) {
      LogText("Skip HandleMessage because another thread's request is in progress");
      return SDKWidenError(PIX_ERR_DEVICEBUSY, m_wErrorWord);
    }

    int32_t answer = 0;
    if (PreHook(block, message, lParam1, lParam2, answer))
      result = answer;
    else
      result = SDKBaseClassC::HandleMessage(block, message, lParam1, lParam2);
    PostHook(block, message, lParam1, lParam2, result);
  } catch (...) {
    result = SDKWidenError(SDKCurrentErrorCode(), m_wErrorWord);
  }
  try {
    if (GetDriverLogLevel() != 0) vz::LogMessage(message, lParam1, lParam2, &result);
  } catch (...) {
    // The answer stands without its log line.
  }
  return result;
}

// A slot can still hold the handle of a window that has since been closed, so a stored handle
// counts only while IsWindow confirms it. Without a live window in the slots, m_dwDialogActive
// decides.
bool CScannerDriver::IsDriverDialogOpen() {
  for (const vz::DialogStack::Entry& e : m_Dialogs.Slots())
    if (e.window && IsWindow(static_cast<HWND>(e.window))) return true;
  return m_dwDialogActive != 0;
}

// Sets the colour for the requested table and then sends it; m_GammaColor keeps the last colour
// sent. PreHook takes only a non-zero result as its answer, so after a success, or for a tag that
// is none of the four tables, the message goes on to the framework.
int32_t CScannerDriver::SendGammaRule(uint16_t tag) {
  auto send = [this](uint16_t table, int32_t color) {
    m_TagMembers.m_GammaColor.SetLong(0, color);
    return SendGammaWorker(FindTag(table));
  };
  switch (tag) {
    case TAG_GAMMA_TABLE1: return send(tag, 3);
    case TAG_GAMMA_TABLE2: return send(tag, 4);
    case TAG_GAMMA_TABLE3: return send(tag, 5);
    case TAG_GAMMA_TABLE4: {
      // This table goes out twice, as colour 2 and then as colour 8. A failure of the first send
      // is returned at once and the second is not tried.
      const int32_t first = send(tag, 2);
      return first != 0 ? first : send(tag, 8);
    }
    default: return 0;
  }
}

// Acts before the framework does. True means the message is finished with the value in answer,
// which is 0 unless a case sets it; false passes it on, even where a case has already changed
// driver state.
bool CScannerDriver::PreHook(SDKDriverBlock*, uint32_t message, uintptr_t lParam1, void* lParam2, int32_t& answer) {
  answer = 0;
  // For tag and choice messages the low word of lParam1 is the tag, and the high word is a choice
  // index or a text buffer size. For PIX_DRV_PERMS lParam1 is an address, so tag means nothing
  // there.
  const uint16_t tag = static_cast<uint16_t>(lParam1 & 0xFFFFu);
  // The tag reads build choice lists: made only for the log.
  if (const char* name = LevelMessageName(message); name && IsDriverLogOn())
    LogPrintf("%s; ImageWidth = %d, ImageLength = %d", name, TagGetLongNE(TAG_IMAGEWIDTH, 0, 0),
              TagGetLongNE(TAG_IMAGELENGTH, 0, 0));

  switch (message) {
    case PIX_DRV_PERMS:
      if (const char* model = reinterpret_cast<const char*>(lParam1)) {
        // The bound leaves room for the terminator, so a longer name is cut. A null address keeps
        // the earlier name.
        const size_t n = strnlen(model, sizeof m_szPermsModel - 1);
        std::memcpy(m_szPermsModel, model, n);
        m_szPermsModel[n] = '\0';
      }
      return false;
    // Paired with the unlock in PostHook.
    case PIX_DRV_CONFIGURE: NotifyLockSTIByDriver(); return false;
    case PIX_DRV_EXTENDED_DIALOG:
      if (lParam2 && IsRecordAddress(lParam2)) {
        const auto* record = static_cast<const ExtendedDialogRecord*>(lParam2);
        // When no record comes with the message, the flag keeps its earlier value.
        m_bSettingsOnly = record->dwReserved != 0;
        LogPrintf("PIX_DRV_EXTENDED_DIALOG; bSettingsOnly = %d, dwFlags = %#08x", m_bSettingsOnly ? 1 : 0,
                  record->dwFlags);
      }
      // The host gets 0, a success, although no dialog was shown.
      if (Switch(HostSwitch::ExtendedDialogDisabled)) {
        LogText("PIX_DRV_EXTENDED_DIALOG do nothing because m_bExtendedDialogDisabled");
        return true;
      }
      return false;
    case PIX_TAG_GET_TWAININFO:
      // Besides running GetAppIndex once, setting this flag changes the page size list: from here
      // on FixChoiceResult reports one entry fewer.
      if (!vz::AreAppSwitchesRead()) {
        vz::SetAppSwitchesRead();
        vz::GetAppIndex();
      }
      return false;
    case PIX_TAG_SET_ASCII:
      // While text enhancement is on, a request to set the dither to "None" is answered with
      // success and dropped, so the tag keeps its value. The text is compared in English and in
      // the local language, as a host may send either.
      if (tag == TAG_DITHER && Switch(HostSwitch::TrickDither) && lParam2 &&
          m_TagMembers.m_TextEnhance.GetLong(0) != 0) {
        const char* text = static_cast<const char*>(lParam2);
        std::string none;
        {
          SDKDriverLockC lock(this);
          none = Localized("None");
        }
        if (std::strcmp(text, "None") == 0 || none == text) return true;
      }
      return false;
    case PIX_TAG_SET_LONG: {
      // The number itself travels in the pointer argument; it is not an address to read from.
      const int32_t value = static_cast<int32_t>(reinterpret_cast<intptr_t>(lParam2));
      // The margin comes off this copy alone, which serves the large-size test below. The
      // framework still receives lParam2 as the host sent it.
      int32_t copy = value;
      const bool deskew = m_TagMembers.m_Deskew.GetLong(0) != 0;
      if (!Switch(HostSwitch::TrickSetImageSize) && !deskew) {
        const bool plusMargin = Switch(HostSwitch::TrickSetImageSizePlusMargin);
        if (tag == TAG_IMAGEWIDTH && !(plusMargin && m_nMarginXLength > 0)) {
          int32_t num = 0, den = 1;
          TagGetRational(TAG_XRESOLUTION, 0, &num, &den);
          // Twice the margin, as it lies on both edges. A zero denominator counts as resolution 0
          // instead of dividing by zero.
          copy -= 2 * vz::MarginPixels(m_nMarginXLength, den ? num / den : 0);
        } else if (tag == TAG_IMAGELENGTH && !(plusMargin && m_nMarginYLength > 0)) {
          int32_t num = 0, den = 1;
          TagGetRational(TAG_YRESOLUTION, 0, &num, &den);
          copy -= 2 * vz::MarginPixels(m_nMarginYLength, den ? num / den : 0);
        }
      }
      if (Switch(HostSwitch::LargeImageSizeEnabled) && (tag == TAG_IMAGEWIDTH || tag == TAG_IMAGELENGTH)) {
        int32_t minimum = 0, maximum = 0, step = 0;
        // This happens before the framework handles the size, so the larger page is already chosen
        // when the new extent is set. A size equal to the maximum leaves the page as it is.
        if (ExtentLimits(tag == TAG_IMAGEWIDTH, minimum, maximum, step) && copy > maximum)
          TagSetAscii(TAG_PAGESIZE, "Scanner's Maximum");
      }
      // Recorded before the framework has judged the value, so a type it then refuses is kept here
      // too.
      if (tag == TAG_SCANTYPE) m_nAppScanType = value;
      if (tag == TAG_DETECTJOBSEP && value != 0) vz::SetBatchSepFlag(1);
      return false;
    }
    // Stays raised while the framework sets the defaults, and is lowered in PostHook.
    case PIX_TAG_SET_DEFAULT: m_bInSetDefault = true; return false;
    case PIX_TAG_SAVE_VALUE:
    case PIX_TAG_SAVE_FILE:
    case PIX_TAG_SAVE_FILEEX:
      // Saving one named tag needs neither a backup nor the panel's settings.
      if (message == PIX_TAG_SAVE_VALUE && tag != 0) return false;
      // The backups must be made before the framework writes, while the files still hold the old
      // values. A null or empty name adds no second file.
      if (message == PIX_TAG_SAVE_FILE && m_bBackup) {
        vz::BackupIniFile("SETSCAN.INI");
        if (lParam2 && *static_cast<const char*>(lParam2)) vz::BackupIniFile(static_cast<const char*>(lParam2));
      }
      // The saved values include what the operator set on the panel.
      GetSettingFromPanel(1);
      return false;
    case PIX_TAG_RESTORE_VALUE: m_bInRestoreValue = true; return false;
    case PIX_DRV_ESTACK:
      // With scan-ahead off, a stack ended after a cancel goes back to direct reading before the
      // framework ends it. PostHook does the same when a PIX_DRV_STACK request itself comes back
      // cancelled.
      if (m_TagMembers.m_ScanAhead.GetLong(0) == 0 && m_bScanCancel && !m_bScanStop &&
          m_Sheet.mode != vz::BlankSkipReadMode::Direct) {
        m_Sheet.mode = vz::BlankSkipReadMode::Direct;
        m_bFront2 = true;
      }
      return false;
    case PIX_DRV_STACK:
      // Raised for this one request; PostHook lowers it even when the message is answered here.
      if (Switch(HostSwitch::TrickBatchStartIsPageLoaded)) m_bSkipScanBatchFunc = true;
      if (Switch(HostSwitch::IgnoreManualFeedBeforeDialog) && !IsDriverDialogOpen()) {
        // The throw is caught in HandleMessage and becomes the message's error answer.
        if (!lParam2) SDKThrow(PIX_ERR_PARAM);
        *static_cast<int32_t*>(lParam2) = 1;
        return true;
      }
      return false;
    case PIX_DRV_SCANAHEADCLEAR:
      if (Switch(HostSwitch::TrickBatchStartIsPageLoaded)) m_bScanning = false;
      return false;
    case PIX_CHOICE_GET_LONG: {
      // The width and length lists run to the page size, past the end of
      // the framework's own list: answered here in full.
      const uint16_t index = static_cast<uint16_t>(lParam1 >> 16);
      // Index 0xFFFD is left to the framework, while 0xFFFE and 0xFFFF are resolved by
      // ExtentChoiceValue.
      if ((tag != TAG_IMAGEWIDTH && tag != TAG_IMAGELENGTH) || index == 0xFFFD || !lParam2 || !m_bDriverLoaded)
        return false;
      int32_t minimum = 0, maximum = 0, step = 0;
      if (!ExtentLimits(tag == TAG_IMAGEWIDTH, minimum, maximum, step)) return false;
      *static_cast<int32_t*>(lParam2) = vz::ExtentChoiceValue(index, minimum, maximum, step);
      return true;
    }
    case PIX_DRV_SENDGAMMA: answer = SendGammaRule(tag); return answer != 0;
    case VTQ_DRV_STI_LOCK:
      // lParam2 is only a flag here: non-zero opens the device and zero closes it.
      if (lParam2)
        OpenStiDevice();
      else
        CloseStiDevice();
      return false;
    default: return false;
  }
}

// Corrects what the caller reads once the message has been handled. The result comes by value, so
// only buffers and driver state can change, not the returned code. The cases that rewrite a
// caller's buffer check for a non-negative result first, which leaves the buffer of a failed call
// alone.
void CScannerDriver::PostHook(SDKDriverBlock*, uint32_t message, uintptr_t lParam1, void* lParam2, int32_t result) {
  const uint16_t tag = static_cast<uint16_t>(lParam1 & 0xFFFFu);
  switch (message) {
    case PIX_DRV_CONFIGURE: NotifyUnlockSTIByDriver(); break;
    case PIX_TAG_GET_LONG:
      if (result >= 0) FixTagLongResult(lParam1, static_cast<int32_t*>(lParam2));
      break;
    case PIX_TAG_GET_ASCII:
      if (tag == TAG_DITHER && Switch(HostSwitch::TrickDither) && lParam2 && result >= 0 &&
          TagGetLongNE(TAG_SAMPLESPERPIXEL, 0, 0) == 1 && TagGetLongNE(TAG_BITSPERSAMPLE, 0, 0) == 1) {
        const std::string current = m_TagMembers.m_Dither.GetAscii();
        SDKChoicePtrC choice;
        m_TagMembers.m_Dither.GetChoice(choice);
        // Maps the current text back to its list value. If a text occurs twice the later entry
        // wins; without a match this stays 0 and the framework's text stands.
        int32_t found = 0;
        for (long i = 0; choice && i < choice->GetCount(); ++i)
          if (current == choice->GetAscii(i)) found = static_cast<int32_t>(choice->GetLong(i));
        LogPrintf("PIX_TAG_GET_ASCII = %d", found);
        if (found == 3) {
          const uint16_t size = static_cast<uint16_t>(lParam1 >> 16);
          if (size > 0) {
            SDKDriverLockC lock(this);
            std::snprintf(static_cast<char*>(lParam2), size, "%s", Localized("None").c_str());
          }
        }
      }
      break;
    case PIX_TAG_SET_ASCII:
      if (tag == TAG_PAGESIZE && result >= 0 && Switch(HostSwitch::SetDetectPageTag)) SetDetectPageSizeTag();
      break;
    case PIX_TAG_SET_DEFAULT: m_bInSetDefault = false; break;
    case PIX_TAG_GET_ASCII_DEF:
      if (tag == TAG_PAGESIZE && lParam2 && result >= 0) {
        const uint16_t size = static_cast<uint16_t>(lParam1 >> 16);
        if (size > 0) GetDefaultPageSize(static_cast<char*>(lParam2), size);
      }
      break;
    case PIX_TAG_RESTORE_VALUE:
      // Restoring a single tag skips the reapplying. The flag is lowered only afterwards, so
      // setters run by ReapplyAfterRestore still find it raised.
      if (tag == 0 && result >= 0) ReapplyAfterRestore();
      m_bInRestoreValue = false;
      break;
    case PIX_TAG_RESTORE_FILE:
    case PIX_TAG_RESTORE_FILEEX:
      if (result >= 0) ReapplyAfterRestore();
      break;
    case PIX_CHOICE_GET_COUNT:
    case PIX_CHOICE_GET_LONG:
    case PIX_CHOICE_GET_RATIONAL:
    case PIX_CHOICE_GET_ASCII:
    case PIX_CHOICE_GET_ASCII_LEN:
      if (result >= 0 && lParam2) FixChoiceResult(message, lParam1, lParam2);
      break;
    case PIX_DRV_STACK:
      m_bSkipScanBatchFunc = false;
      // The error code sits in the high word and must be read as signed 16 bits: 0xFFFE0000 gives
      // -2, where an unsigned read would give 65534.
      if (static_cast<int16_t>(static_cast<uint32_t>(result) >> 16) == PIX_ERR_CANCEL &&
          m_Sheet.mode != vz::BlankSkipReadMode::Direct) {
        m_Sheet.mode = vz::BlankSkipReadMode::Direct;
        m_bFront2 = true;
      }
      break;
    case PIX_DRV_SCANAHEADCLEAR:
      if (Switch(HostSwitch::ScanAheadOffAfterScanning) && m_TagMembers.m_ScanAhead.GetLong(0) == 1)
        m_TagMembers.m_ScanAhead.SetLong(0, 0);
      break;
    default: break;
  }
}

// The width or length choices an application sees: from the scanner's
// minimum to the current page size with its margins (without them while
// deskewing, which scans its own margin), in the framework's steps.
bool CScannerDriver::ExtentLimits(bool width, int32_t& minimum, int32_t& maximum, int32_t& step) {
  int32_t positionStep = 0, gridMaximum = 0;
  // Only the step is kept from the grid. Its minimum is overwritten below and its maximum is
  // ignored in favour of the page size, so the list can run further than the framework's own.
  GetPixelGrid(width ? 0 : 1, &minimum, &gridMaximum, &step, &positionStep);
  const vz::ScanGeometry geometry = Geometry();
  const bool deskew = m_TagMembers.m_Deskew.GetLong(0) != 0;
  if (width) {
    minimum = geometry.GetMinimumWidth();
    maximum = deskew ? geometry.LimitImageWidth(m_nPageWidth)
                     : geometry.AddMarginToWidth(0, m_nPageWidth, m_nPageWidth, m_nMarginXLength);
  } else {
    minimum = geometry.GetMinimumLength();
    maximum = deskew ? m_nPageLength : geometry.AddMarginToLength(m_nPageLength, m_nMarginYLength);
  }
  return true;
}

// Rewrites the number handed to the application in place; the stored tag keeps its own value.
void CScannerDriver::FixTagLongResult(uintptr_t lParam1, int32_t* result) {
  if (!result) return;
  const uint16_t tag = static_cast<uint16_t>(lParam1 & 0xFFFFu);
  const bool deskew = m_TagMembers.m_Deskew.GetLong(0) != 0;
  switch (tag) {
    // The bit depth and sample lists in FixChoiceResult follow this value, so what they offer
    // depends on the application's latest read.
    case TAG_SAMPLESPERPIXEL: g_nLastSamplesPerPixel = *result; break;
    case TAG_XPOSITION:
    case TAG_YPOSITION:
      // The position the scanner is told includes the margin around the page.
      if (!deskew && !Switch(HostSwitch::TrickGetXYPosition)) {
        // Works on a copy of the inputs with the value just read put in, so that the margin is
        // applied to that value and the driver's geometry stays untouched.
        vz::GeometryInputs in = Geometry().Inputs();
        (tag == TAG_XPOSITION ? in.xPosition : in.yPosition) = *result;
        const vz::ScanGeometry geometry(std::move(in));
        *result = tag == TAG_XPOSITION ? geometry.GetXPositionWithMargin(m_nMarginXLength)
                                       : geometry.GetYPositionWithMargin(m_nMarginYLength);
      }
      break;
    case TAG_SCANAHEAD_PAGES:
      if (Switch(HostSwitch::TrickScanAheadPages)) *result = 0;
      break;
    case TAG_DETECTPAGESIZE:
      // With this page size the tag reads as 1 whatever it holds.
      if (m_TagMembers.m_PageSize.GetAscii() == "Auto-detection") *result = 1;
      break;
    case TAG_IMAGEWIDTH:
    case TAG_IMAGELENGTH: *result = ImageExtentWithMargin(tag == TAG_IMAGEWIDTH, *result); break;
    default: break;
  }
}

// The image width or length an application reads: the extent the scanner
// delivers, margins included. While detected pages wait for the application
// their own size stands.
int32_t CScannerDriver::ImageExtentWithMargin(bool width, int32_t value) {
  const bool deskew = m_TagMembers.m_Deskew.GetLong(0) != 0;
  // Only the width is doubled: with spread on, 1700 is reported as 3400, while a length keeps
  // factor 1.
  const bool spread = width && m_TagMembers.m_TagSpreadSize.IsSpreadOn();
  const int32_t factor = spread ? 2 : 1;
  if (m_TagMembers.m_DetectPageSize.GetLong(0) == 1 && m_qScan.GetPagesScannedAhead() > 0) return value * factor;

  vz::GeometryInputs in = Geometry().Inputs();
  (width ? in.imageWidth : in.imageLength) = value;
  const vz::ScanGeometry geometry(std::move(in));
  int32_t extent = 0;
  // In this mode value does not enter the answer, which is built from the kept page size.
  if (Switch(HostSwitch::TrickGetImageSize)) {
    // The page size the driver keeps, with the margins.
    if (width)
      extent = deskew ? geometry.LimitImageWidth(m_nPageWidth)
                      : geometry.AddMarginToWidth(0, m_nPageWidth, m_nPageWidth, m_nMarginXLength);
    else
      extent = deskew ? geometry.LimitImageWidthRotated(m_nPageLength)
                      : geometry.AddMarginToLength(m_nPageLength, m_nMarginYLength);
    extent *= factor;
    // The framework's own width is logged because the answer returned here replaces it.
    if (width) LogPrintf("Actual ImageWidth = %d", value);
    return extent;
  }
  if (width)
    extent = deskew ? geometry.LimitImageWidth(value) : geometry.GetImageWidthWithMargin(m_nMarginXLength);
  else
    extent = deskew ? geometry.LimitImageWidthRotated(value) : geometry.GetImageLengthWithMargin(m_nMarginYLength);
  return extent * factor;
}

// An application asks for the count and the entries in separate messages, so one list's rule is
// spread over several cases here, and for widths and lengths also over PreHook. Change them
// together, or the count will no longer match the entries.
void CScannerDriver::FixChoiceResult(uint32_t message, uintptr_t lParam1, void* lParam2) {
  const uint16_t tag = static_cast<uint16_t>(lParam1 & 0xFFFFu);
  const uint16_t index = static_cast<uint16_t>(lParam1 >> 16);
  const bool resolutionTrick =
      Switch(HostSwitch::TrickResolution) && IsModel150Or151() && (tag == TAG_XRESOLUTION || tag == TAG_YRESOLUTION);
  const bool bitsTrick = Switch(HostSwitch::TrickBitsPerSample);
  const bool bitonal = TagGetLongNE(TAG_SAMPLESPERPIXEL, 0, 0) == 1 && TagGetLongNE(TAG_BITSPERSAMPLE, 0, 0) == 1;

  switch (message) {
    case PIX_CHOICE_GET_COUNT: {
      auto* count = static_cast<uint16_t*>(lParam2);
      // One sample per pixel offers two depths, 1 and 8, and three samples offer only 8, as the
      // PIX_CHOICE_GET_LONG case answers. Any other last value leaves the framework's count.
      if (tag == TAG_BITSPERSAMPLE && bitsTrick) {
        if (g_nLastSamplesPerPixel == 1)
          *count = 2;
        else if (g_nLastSamplesPerPixel == 3)
          *count = 1;
      } else if (resolutionTrick) {
        *count = 4;
      } else if (tag == TAG_PAGESIZE && vz::AreAppSwitchesRead()) {
        // The check keeps the unsigned count from wrapping to 65535. The entry lost is the last
        // but one, since the text case puts the last entry in its place.
        if (*count > 0) --*count;
      } else if (tag == TAG_DITHER && Switch(HostSwitch::TrickDither) && bitonal) {
        *count = 2;
      } else if ((tag == TAG_IMAGEWIDTH || tag == TAG_IMAGELENGTH) && m_bDriverLoaded) {
        // The same limits feed the values given in PreHook, which keeps the count in step with
        // them.
        int32_t minimum = 0, maximum = 0, step = 0;
        if (ExtentLimits(tag == TAG_IMAGEWIDTH, minimum, maximum, step))
          *count = vz::ExtentChoiceCount(minimum, maximum, step);
      }
      break;
    }
    case PIX_CHOICE_GET_LONG: {
      auto* value = static_cast<int32_t*>(lParam2);
      if (tag == TAG_BITSPERSAMPLE && bitsTrick) {
        if (g_nLastSamplesPerPixel == 1)
          *value = index == 0 ? 1 : 8;
        else if (g_nLastSamplesPerPixel == 3 && index == 0)
          *value = 8;
      } else if (tag == TAG_SAMPLESPERPIXEL && bitsTrick) {
        *value = g_nLastSamplesPerPixel;
      }
      break;
    }
    case PIX_CHOICE_GET_RATIONAL:
      // The bound protects the table and matches the count of 4; higher indexes keep the
      // framework's answer.
      if (resolutionTrick && index < 4) {
        static constexpr int32_t kResolutions[] = {100, 200, 240, 300};
        // A rational is written as two numbers, numerator and then denominator, so the buffer must
        // hold both.
        auto* value = static_cast<int32_t*>(lParam2);
        value[0] = kResolutions[index];
        value[1] = 1;
      }
      break;
    case PIX_CHOICE_GET_ASCII:
    case PIX_CHOICE_GET_ASCII_LEN:
      if (tag == TAG_PAGESIZE && vz::AreAppSwitchesRead()) {
        SDKChoicePtrC choice;
        m_TagMembers.m_PageSize.GetChoice(choice);
        const long count = choice ? choice->GetCount() : 0;
        // With 10 entries the application sees 9, and index 8 shows the text of entry 9. The test
        // for two entries keeps the index from going negative.
        if (count >= 2 && index == count - 2) {
          std::string last;
          {
            SDKDriverLockC lock(this);
            last = Localized(choice->GetAscii(count - 1).c_str());
          }
          // The length includes the terminator, so "None" would answer 5.
          if (message == PIX_CHOICE_GET_ASCII_LEN) {
            *static_cast<uint16_t*>(lParam2) = static_cast<uint16_t>(last.size() + 1);
          } else {
            // The framework hands out at most 256 bytes of a choice text.
            std::snprintf(static_cast<char*>(lParam2), 256, "%s", last.c_str());
          }
        }
      }
      break;
    default: break;
  }
}

void CScannerDriver::ReapplyDependentTags() {
  // Set again to their own values so that their setters run.
  m_TagMembers.m_AutoStartDelay.SetLong(0, m_TagMembers.m_AutoStartDelay.GetLong(0));
  m_TagMembers.m_BlankSkipSlice.SetLong(0, m_TagMembers.m_BlankSkipSlice.GetLong(0));
  int32_t num = 0, den = 1;
  TagGetRational(TAG_XRESOLUTION, 0, &num, &den);
  TagSetRational(TAG_XRESOLUTION, 0, num, den);
  TagSetLong(TAG_SCANTYPE, 0, TagGetLong(TAG_SCANTYPE, 0));
}

// Brings the driver's state back in line after a full restore. The order matters: the scan mode
// has its say after the tags are set again, and the panel is sent its settings last so that it
// receives the final values.
void CScannerDriver::ReapplyAfterRestore() {
  CatalogHost().SetModeExTag();
  ReapplyDependentTags();
  CatalogHost().GetPageSize();
  SetInternalMargin();
  // Restored in table order, a tag after TwainScanMode (BlankSkip) may have
  // undone what the scan mode asks of it.
  ApplyTwainScanMode();
  CatalogHost().SetScannerStage(TagGetLongNE(TAG_MANUALFEED, 0, 0) == 1, false);
  CatalogHost().SendSettingToPanel(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
}
