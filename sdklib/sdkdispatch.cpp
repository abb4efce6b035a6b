// SDKDriverBaseC::HandleMessage: decodes an ISIS message, calls the
// framework operation that answers it, forwards what the driver does not
// answer along the chain of next drivers, and turns raised codes into the
// message's result.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "isis/sdkprint.h"
#include "platform/isisrt.h"
#include "sdklib/gammadither.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdktags.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

constexpr size_t kMaxChoiceText = 256;                       // bound of a choice text handed out
constexpr size_t kMaxStringText = 128;                       // bound of a PIX_DRV_GET_STRING text
constexpr long kMaxTableLength = vz::sdk::kMaxGammaEntries;  // longest value array an application may ask for

#define TRACE(...) SDKDebugPrint(SDK_DEBUG_ISIS_MSG, __VA_ARGS__)

template <typename T>
T* Out(void* p) {
  if (!p) SDKThrow(PIX_ERR_PARAM);
  return static_cast<T*>(p);
}

bool PassesWhileClosing(uint32_t message) {
  switch (message) {
    case PIX_DRV_GET_STRING:
    case PIX_DRV_GETINST:
    case PIX_DRV_EXTRADRIVER:
    case PIX_DRV_EXTRASTACK:
    case PIX_DRV_EXTRAPAGE:
    case PIX_DRV_EXTRAZONE:
    case PIX_DRV_EDRIVER: return true;
    default: return false;
  }
}

bool IsPrivateTag(uint16_t tag) { return tag >= SDK_PRIVATE_TAG_FIRST && tag <= SDK_PRIVATE_TAG_LAST; }

const char* LevelName(uint32_t message) {
  switch (message & 0xF) {
    case 1: return "Stack";
    case 2: return "Page";
    default: return "Zone";
  }
}

}  // namespace

int32_t SDKDriverBaseC::ForwardMessage(uint32_t message, uintptr_t lParam1, void* lParam2) {
  const SDKDriverLink& row = m_Next[m_nNextIndex];
  if (!row.hDriver || !row.pEntry) return 0;
  return row.pEntry(row.hDriver, message, lParam1, lParam2);
}

void SDKDriverBaseC::DriverPerms(const char* model, uint32_t permissions) {
  TRACE("DriverPerms(model=%s  dwDrvPerm=0x%x)", model ? model : "", permissions);
  if (model && *model && FindTagNE(TAG_SCANNERID)) TagSetAscii(TAG_SCANNERID, model);
}

bool SDKDriverBaseC::GetString(int32_t code, char* text) {
  if (!text) SDKThrow(PIX_ERR_PARAM);
  uint32_t u = static_cast<uint32_t>(code);
  if ((u >> 16) == 0xFFFFu) u <<= 16;
  const uint16_t low = static_cast<uint16_t>(u & 0xFFFFu);
  if (low != 0 && low != m_wErrorWord) {
    // The code belongs to another driver of the chain.
    if (m_Next[m_nNextIndex].hDriver) {
      const int32_t answer = ForwardMessage(PIX_DRV_GET_STRING, u, text);
      if (answer >= 0) {
        TRACE("GetString (0x%x string=\"%s\")\n", u, text);
        return true;
      }
    }
  }
  u &= 0xFFFF0000u;
  const int32_t number = -static_cast<int16_t>(u >> 16);
  char english[kMaxStringText + 1] = {};
  if (number > 0 && LoadStringA(reinterpret_cast<HMODULE>(&__ImageBase), static_cast<UINT>(number), english,
                                static_cast<int>(kMaxStringText)) > 0) {
    SDKDriverLockC lock(this);
    SDKLocalize(english, text, kMaxStringText);
    return true;
  }
  PixErrorText(0, nullptr, static_cast<int32_t>(u), text, static_cast<int32_t>(kMaxStringText - 1));
  return true;
}

int32_t SDKDriverBaseC::HandleMessage(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2) {
  m_dwMessageStart = GetTickCount();
  int32_t result = 0;
  message &= 0xFFFFu;
  TRACE("in handlemessage %08llx, %04x, %08llx, %08llx",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)), message,
        static_cast<unsigned long long>(lParam1),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lParam2)));
  const uint16_t tag = static_cast<uint16_t>(lParam1 & 0xFFFFu);
  const uint16_t index = static_cast<uint16_t>((lParam1 >> 16) & 0xFFFFu);
  const HWND parent = reinterpret_cast<HWND>(lParam1);

  // Settings that a dialog may have changed on the way, given back.
  // Nothing saved for it is no failure of the dialog.
  auto restoreUseOldAffects = [this] {
    if (!FindTagNE(TAG_USEOLDAFFECTS)) return;
    try {
      TagRestoreValue(TAG_USEOLDAFFECTS);
    } catch (const SDKErrorC& e) {
      if (e.code != PIX_ERR_PARAM) throw;
    }
  };
  // A set message reaches the next driver too, unless the tag is ours alone.
  auto forwardSet = [&] { return IsPrivateTag(tag) ? 0 : ForwardMessage(message, lParam1, lParam2); };
  auto checked = [](int32_t code) {
    if (code < 0) SDKThrow(code);
    return code;
  };

  try {
    const uint32_t state = block ? block->dwState : SDK_STATE_NEW;
    if (message == PIX_DRV_SDRIVER && state == SDK_STATE_NEW && block)
      PixDefaultMessage(reinterpret_cast<uintptr_t>(block), PIX_DRV_SCANAHEADCLEAR, 0, nullptr);
    if (state == SDK_STATE_CLOSING && !PassesWhileClosing(message)) SDKThrow(PIX_ERR_CLOSING);

    switch (message) {
      case PIX_DRV_PERMS:
        DriverPerms(reinterpret_cast<const char*>(lParam1),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lParam2)));
        break;
      case PIX_DRV_SETNEXT: {
        SDKDriverLink& row = m_Next[m_nNextIndex];
        if (!lParam1) {
          row.pEntry = nullptr;
          row.hDriver = 0;
        } else {
          std::memcpy(&row, reinterpret_cast<const void*>(lParam1), sizeof row);
        }
        TRACE("SetNext\n");
        break;
      }
      case PIX_DRV_GETNEXT:
        *Out<SDKDriverLink>(lParam2) = m_Next[m_nNextIndex];
        TRACE("GetNext\n");
        break;
      case PIX_DRV_SET_DIALOG:
        TRACE("PIX_DRV_SET_DIALOG\n");
        m_dwDialogActive = 1;
        result = RunDialog(parent, "SETDIALOG", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lParam2)));
        m_dwDialogActive = 0;
        m_pPaintCallback = 0;
        m_pPaintCallbackData = 0;
        restoreUseOldAffects();
        break;
      case PIX_DRV_ABOUT:
        TRACE("About Dialog\n");
        RunDialog(parent, "ABOUTDIALOG", 0);
        break;
      case PIX_DRV_CONFIGURE:
        ConfigureDialog(parent);
        if (m_bStarted) {
          Close();
          char connection[65] = {};
          GetPrivateProfileStringA(m_szModuleName, "Connection", "", connection, sizeof connection, "setscan.ini");
          Open(connection);
        }
        break;
      case PIX_DRV_SET_MORE:
        TRACE("PIX_DRV_SET_MORE\n");
        m_dwDialogActive = 1;
        RunDialog(parent, "MOREDIALOG", 0);
        m_dwDialogActive = 0;
        restoreUseOldAffects();
        break;
      case PIX_DRV_AREA_DIALOG:
        TRACE("Area Dialog\n");
        m_dwDialogActive = 1;
        RunDialog(parent, "AREADIALOG", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lParam2)));
        m_dwDialogActive = 0;
        break;
      case PIX_DRV_EXTENDED_DIALOG:
        TRACE("PIX_DRV_EXTENDED_DIALOG\n");
        result = RunModelessDialog(parent, "EXTENDEDDIALOG", static_cast<ExtendedDialogRecord*>(lParam2));
        // An open modeless dialog still holds its saved values; it ends them itself.
        if (!SDKModelessDialogOpen(this)) restoreUseOldAffects();
        break;
      case PIX_DRV_SET_PAINT_CALLBACK:
        TRACE("PIX_DRV_SET_PAINT_CALLBACK\n");
        m_pPaintCallback = lParam1;
        m_pPaintCallbackData = reinterpret_cast<uintptr_t>(lParam2);
        break;
      case PIX_DRV_WIA_DIALOG:
        TRACE("PIX_DRV_WIA_DIALOG\n");
        result = RunModelessDialog(parent, "WIADIALOG", static_cast<ExtendedDialogRecord*>(lParam2));
        // An open modeless dialog still holds its saved values; it ends them itself.
        if (!SDKModelessDialogOpen(this)) restoreUseOldAffects();
        break;
      case PIX_DRV_SET_ERROR:
        TRACE("PIX_DRV_SET_ERROR (Err=%d (0x%x)\n", static_cast<int>(lParam1), static_cast<unsigned>(lParam1));
        m_wErrorWord = static_cast<uint16_t>(lParam1 & 0xFFFFu);
        break;
      case PIX_DRV_GET_STRING:
        if (!GetString(static_cast<int32_t>(lParam1), static_cast<char*>(lParam2)))
          result = ForwardMessage(message, lParam1, lParam2);
        break;

      case PIX_TAG_GET_LONG: *Out<int32_t>(lParam2) = TagGetLong(tag, index); break;
      case PIX_TAG_GET_RATIONAL: {
        int32_t* out = Out<int32_t>(lParam2);
        TagGetRational(tag, index, &out[0], &out[1]);
        break;
      }
      case PIX_TAG_GET_ASCII: TagGetAscii(tag, index, Out<char>(lParam2)); break;
      case PIX_TAG_GET_LENGTH: *Out<int32_t>(lParam2) = TagGetLength(tag); break;
      case PIX_TAG_GET_TWAININFO: *Out<int32_t>(lParam2) = TagGetTwainInfo(tag); break;
      case PIX_TAG_SET_ASCII:
        TagSetAscii(tag, static_cast<const char*>(lParam2));
        result = forwardSet();
        break;
      case PIX_TAG_SET_LONG:
        TagSetLongParam(tag, index, reinterpret_cast<uintptr_t>(lParam2));
        result = forwardSet();
        break;
      case PIX_TAG_SET_RATIONAL: {
        const int32_t* value = Out<const int32_t>(lParam2);
        TagSetRational(tag, index, value[0], value[1]);
        result = forwardSet();
        break;
      }
      case PIX_TAG_SET_LENGTH: {
        // The application's length is bounded by the tag's default length and
        // the largest table the driver loads, so that no length can make the
        // driver allocate at will.
        const int32_t length = static_cast<int32_t>(reinterpret_cast<intptr_t>(lParam2));
        const long limit = kMaxTableLength;
        if (SDKTagBaseC* t = FindTagNE(tag); t && length > std::max(t->GetLengthDefault(), limit))
          SDKThrow(PIX_ERR_PARAM);
        TagSetLength(tag, length);
        result = forwardSet();
        break;
      }
      case PIX_TAG_GET_LONG_DEF: *Out<int32_t>(lParam2) = TagGetLongDefault(tag, index); break;
      case PIX_TAG_GET_RATIONAL_DEF: {
        int32_t* out = Out<int32_t>(lParam2);
        TagGetRationalDefault(tag, index, &out[0], &out[1]);
        break;
      }
      case PIX_TAG_GET_ASCII_DEF: TagGetAsciiDefault(tag, index, Out<char>(lParam2)); break;
      case PIX_TAG_GET_LENGTH_DEF: *Out<int32_t>(lParam2) = TagGetLengthDefault(tag); break;
      case PIX_TAG_SET_DEFAULT: TagSetDefault(tag); break;
      case PIX_TAG_GET_TYPE: *Out<uint16_t>(lParam2) = GetType(tag); break;
      case PIX_TAG_SAVE_VALUE: TagSaveValue(tag); break;
      case PIX_TAG_FLUSH_VALUE: TagFlushValue(tag); break;
      case PIX_TAG_RESTORE_VALUE: TagRestoreValue(tag); break;
      // The tag file messages report a failed store as the message's error.
      case PIX_TAG_SAVE_FILE:
        if (!IsScanRunning())
          checked(SaveTagsToIni(reinterpret_cast<const char*>(lParam1), static_cast<const char*>(lParam2)));
        break;
      case PIX_TAG_RESTORE_FILE:
        if (!IsScanRunning())
          checked(RestoreTagsFromIni(reinterpret_cast<const char*>(lParam1), static_cast<const char*>(lParam2)));
        break;
      case PIX_TAG_SAVE_FILEEX:
        if (!IsScanRunning()) checked(TagSaveFileEx(reinterpret_cast<SDKProfileWriter>(lParam1), lParam2));
        break;
      case PIX_TAG_RESTORE_FILEEX:
        if (!IsScanRunning()) checked(TagRestoreFileEx(reinterpret_cast<SDKProfileReader>(lParam1), lParam2));
        break;
      case PIX_TAG_GET_AFFECTCOUNT: *Out<uint16_t>(lParam2) = TagGetAffectCount(tag); break;
      case PIX_TAG_GET_AFFECT: *Out<uint16_t>(lParam2) = TagGetAffect(tag, index); break;

      case PIX_CHOICE_GET_COUNT: *Out<uint16_t>(lParam2) = GetChoiceCount(tag); break;
      case PIX_CHOICE_GET_LONG: *Out<int32_t>(lParam2) = GetChoiceLong(tag, index); break;
      case PIX_CHOICE_GET_RATIONAL: {
        int32_t* out = Out<int32_t>(lParam2);
        GetChoiceRational(tag, index, &out[0], &out[1]);
        break;
      }
      case PIX_CHOICE_GET_ASCII: {
        char* out = Out<char>(lParam2);
        const char* text = GetChoiceAscii(tag, index);
        const size_t n = text ? std::min(std::strlen(text), kMaxChoiceText - 1) : 0;
        if (n) std::memcpy(out, text, n);
        out[n] = '\0';
        break;
      }
      case PIX_CHOICE_GET_ASCII_LEN: *Out<uint16_t>(lParam2) = GetChoiceAsciiLen(tag, index); break;
      case PIX_CHOICE_GET_FLAGS: *Out<uint32_t>(lParam2) = GetChoiceFlags(tag); break;

      case PIX_DRV_NDRIVER: NewDriver(); break;
      case PIX_DRV_NSTACK:
      case PIX_DRV_NPAGE:
      case PIX_DRV_NZONE:
        TRACE("New %s (lParam1=%ld)\n", LevelName(message), static_cast<long>(lParam1));
        result = NewLevel(block, message, lParam1, lParam2);
        break;
      case PIX_DRV_SDRIVER:
        StartDriver();
        UpdateTagNumbers();
        break;
      case PIX_DRV_SSTACK: TRACE("PIX_DRV_SSTACK\n"); break;
      case PIX_DRV_SPAGE:
        if (m_ScanState != ScanTags) TagSetLong(TAG_JOBSEPDETECTED, 0, 0);
        StartPage(true);
        break;
      case PIX_DRV_SZONE: TRACE("PIX_DRV_SZONE\n"); break;
      case PIX_DRV_EDRIVER: EndDriver(); break;
      case PIX_DRV_ESTACK:
      case PIX_DRV_EPAGE:
      case PIX_DRV_EZONE:
        TRACE("End %s\n", LevelName(message));
        EndLevel(message, lParam1, lParam2);
        break;

      case PIX_DRV_NDATA:
        TRACE("NewData\n");
        result = ForwardMessage(message, lParam1, lParam2);
        if (result > 0) result = HandleMessage(block, PIX_DRV_SDATA, lParam1, lParam2);
        break;
      case PIX_DRV_DATA: result = PutData(lParam2, static_cast<uint32_t>(lParam1 & 0xFFFFu)); break;
      case PIX_DRV_FORWARD:
        Forward(lParam1);
        ForwardMessage(message, lParam1, lParam2);  // its answer is not used
        break;
      case PIX_DRV_STACK:
        PixDefaultMessage(reinterpret_cast<uintptr_t>(block), message, lParam1, lParam2);
        TRACE("PIX_DRV_STACK\n");
        TagSetLong(TAG_JOBSEPDETECTED, 0, 0);
        *Out<int32_t>(lParam2) = PageLoaded(static_cast<uint32_t>(lParam1));
        break;
      case PIX_DRV_SCANAHEADCLEAR:
        PixDefaultMessage(reinterpret_cast<uintptr_t>(block), message, lParam1, lParam2);
        result = ScanAheadClear();
        break;
      // The gamma and dither operations answer their own failures; they reach
      // the application in the same widened form as raised ones.
      case PIX_DRV_SENDGAMMA:
        TRACE("SendGamma\n");
        result = checked(SendGamma(tag));
        break;
      case PIX_DRV_SENDDITHER:
        TRACE("SendDither\n");
        result = checked(SendDither(tag));
        break;
      case PIX_DRV_READGAMMAFILE:
        TRACE("ReadGammaFile\n");
        result = checked(ReadGammaFile(tag, static_cast<HWND>(lParam2)));
        break;
      case PIX_DRV_READDITHERFILE:
        TRACE("ReadDitherFile\n");
        result = checked(ReadDitherFile(tag, static_cast<HWND>(lParam2)));
        break;
      // The counter messages need the counter-mode tag; without it both
      // fail alike.
      case PIX_DRV_GET_COUNTER_TAGS:
        TRACE("Get Counter Tags\n");
        if (!FindTagNE(TAG_COUNTERS_ENABLED)) SDKThrow(PIX_ERR_PARAM);
        if (TagGetLong(TAG_COUNTERS_ENABLED, 0) != 0) {
          char* text = Out<char>(lParam2);
          GetCounterTags(tag, text);
          TRACE("Get Counter Tags returns [%.*s]\n", static_cast<int>(tag), text);
        }
        break;
      case PIX_DRV_SET_COUNTER_TAGS:
        TRACE("Set Counter Tags gets [%s]\n", lParam2 ? static_cast<const char*>(lParam2) : "");
        if (!FindTagNE(TAG_COUNTERS_ENABLED)) SDKThrow(PIX_ERR_PARAM);
        if (TagGetLong(TAG_COUNTERS_ENABLED, 0) != 0) SetCounterTags(Out<const char>(lParam2));
        break;
      default:
        TRACE("HandleMessage(iMessage=0x%04x lParam1=0x%08llx lParam2=0x%08llx)\n", message,
              static_cast<unsigned long long>(lParam1),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lParam2)));
        result = ForwardMessage(message, lParam1, lParam2);
        break;
    }
  } catch (...) {
    // Nothing may cross into the application.
    result = SDKWidenError(SDKCurrentErrorCode(), m_wErrorWord);
  }

  if (SDKDebugEnabled(SDK_DEBUG_ISIS_MSG)) {
    if (result < 0) {
      char text[400];
      const int16_t code = static_cast<int16_t>(SDKGetErrorText(this, result, text));
      TRACE("Returning Error 0x%x (%d): \"%s\"\n", static_cast<unsigned>(result), code, text);
    } else {
      TRACE("Returning SUCCESS\n");
    }
    TRACE("out of handlemessage %08llx, %04x, %08llx, %08llx",
          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)), message,
          static_cast<unsigned long long>(lParam1),
          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lParam2)));
  }
  return result;
}

int32_t SDKDriverBaseC::NewLevel(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2) {
  SDKDriverLink* out = Out<SDKDriverLink>(lParam2);
  if (!block) SDKThrow(PIX_ERR_PARAM);
  *out = block->link;
  int32_t result = 0;
  if (block->link.pEntry) result = block->link.pEntry(block->link.hDriver, message + 0x10, 0, nullptr);
  if (result >= 0 && m_Next[m_nNextIndex].hDriver) {
    // Four rows: the driver's own next and three nested levels below it.
    if (m_nNextIndex + 1 >= static_cast<int32_t>(std::size(m_Next))) {
      TRACE("New %s nested too deep; the chain holds %d rows\n", LevelName(message),
            static_cast<int>(std::size(m_Next)));
      SDKThrow(PIX_ERR_SOFTWARE);
    }
    result = ForwardMessage(message, lParam1, &m_Next[m_nNextIndex + 1]);
    if (result >= 0) ++m_nNextIndex;
  }
  return result;
}

void SDKDriverBaseC::EndLevel(uint32_t message, uintptr_t lParam1, void* lParam2) {
  if (m_ScanState != ScanIdle && m_ScanState != ScanStart) {
    TRACE("End Stack/Page/Zone called prematurely; cancelling scan\n");
    ScanAheadClearInternal();
  }
  if (m_Next[m_nNextIndex].hDriver) {
    ForwardMessage(message, lParam1, lParam2);
    if (m_nNextIndex > 0) m_Next[m_nNextIndex].hDriver = 0;
  }
  if (m_nNextIndex > 0) --m_nNextIndex;
  if (message == PIX_DRV_ESTACK) DrainUntilScanEnds();
}
