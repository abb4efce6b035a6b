// SDKDriverBaseC::HandleMessage: decodes an ISIS message, calls the
// framework operation that answers it, forwards what the driver does not
// answer along the chain of next drivers, and turns raised codes into the
// message's result.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "isis/sdkprint.h"
#include "platform/isisrt.h"
#include "sdklib/gammadither.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdktags.h"

// The linker supplies this symbol at the load address of the module that holds this code. Its
// address serves as the module handle in GetString, so string resources come from this module and
// not from the application's executable.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The terminator counts towards this bound, so OnChoiceAscii hands out at most 255 characters.
constexpr size_t kMaxChoiceText = 256;                       // bound of a choice text handed out
// LoadStringA gets this bound with the terminator counted in, so a resource text is cut after 127
// characters.
constexpr size_t kMaxStringText = 128;                       // bound of a PIX_DRV_GET_STRING text
constexpr long kMaxTableLength = vz::sdk::kMaxGammaEntries;  // longest value array an application may ask for

#define TRACE(...) SDKDebugPrint(SDK_DEBUG_ISIS_MSG, __VA_ARGS__)

// Turns a message parameter into a typed pointer. Null raises PIX_ERR_PARAM, which HandleMessage
// makes the message's result. Null is all it can detect: room and alignment for T are up to the
// application.
template <typename T>
T* Out(void* p) {
  if (!p) SDKThrow(PIX_ERR_PARAM);
  return static_cast<T*>(p);
}

// Lists the messages still answered once a block is in the closing state; HandleMessage refuses
// the others with PIX_ERR_CLOSING. PIX_DRV_GET_STRING is among them, so the text for that very
// refusal can still be fetched.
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

// Both ends of the range are inclusive. ForwardSet relies on this to keep such tags from the next
// driver.
bool IsPrivateTag(uint16_t tag) { return tag >= SDK_PRIVATE_TAG_FIRST && tag <= SDK_PRIVATE_TAG_LAST; }

// Looks at the low hex digit alone, so the new-level and end-level messages share it. Anything but
// 1 or 2 reads as a zone. The name goes into trace lines and decides nothing.
const char* LevelName(uint32_t message) {
  switch (message & 0xF) {
    case 1: return "Stack";
    case 2: return "Page";
    default: return "Zone";
  }
}

}  // namespace

// Calls the next driver in the row for the current nesting depth. A row that lacks a handle or an
// entry answers 0, so the end of the chain counts as success and not as an error.
int32_t SDKDriverBaseC::ForwardMessage(uint32_t message, uintptr_t lParam1, void* lParam2) {
  const SDKDriverLink& row = m_Next[m_nNextIndex];
  if (!row.hDriver || !row.pEntry) return 0;
  return row.pEntry(row.hDriver, message, lParam1, lParam2);
}

// The permissions are traced and otherwise unused here. A null or empty model, or a driver without
// TAG_SCANNERID, leaves the tags as they are.
void SDKDriverBaseC::DriverPerms(const char* model, uint32_t permissions) {
  TRACE("DriverPerms(model=%s  dwDrvPerm=0x%x)", model ? model : "", permissions);
  if (model && *model && FindTagNE(TAG_SCANNERID)) TagSetAscii(TAG_SCANNERID, model);
}

// Finds the text for an error code in up to three places: the driver that owns the code, this
// module's string resources, then the runtime's PixErrorText. The caller's buffer needs room for
// kMaxStringText bytes.
bool SDKDriverBaseC::GetString(int32_t code, char* text) {
  if (!text) SDKThrow(PIX_ERR_PARAM);
  uint32_t u = static_cast<uint32_t>(code);
  // Brings a plain negative 16-bit code into the widened layout, with the number in the high word
  // and the driver's error word in the low one. For example -5 is 0xFFFFFFFB and becomes
  // 0xFFFB0000.
  if ((u >> 16) == 0xFFFFu) u <<= 16;
  const uint16_t low = static_cast<uint16_t>(u & 0xFFFFu);
  // A low word of 0 names no driver, so such a code is looked up here, as is one that carries this
  // driver's own error word.
  if (low != 0 && low != m_wErrorWord) {
    // The code belongs to another driver of the chain.
    if (m_Next[m_nNextIndex].hDriver) {
      // A negative answer from the next driver is not passed on; the lookup falls through to this
      // driver's own texts.
      const int32_t answer = ForwardMessage(PIX_DRV_GET_STRING, u, text);
      if (answer >= 0) {
        TRACE("GetString (0x%x string=\"%s\")\n", u, text);
        return true;
      }
    }
  }
  // The owner's word has done its work and is dropped, so that just the number selects the text.
  // 0xFFFB0000 gives the 16-bit value -5 and so string number 5. The negation is done in int, so
  // even -32768 does not overflow.
  u &= 0xFFFF0000u;
  const int32_t number = -static_cast<int16_t>(u >> 16);
  char english[kMaxStringText + 1] = {};
  // Codes that are not negative skip the resources. LoadStringA returns 0 when the module has no
  // string of that number, and this too leads on to PixErrorText.
  if (number > 0 && LoadStringA(reinterpret_cast<HMODULE>(&__ImageBase), static_cast<UINT>(number), english,
                                static_cast<int>(kMaxStringText)) > 0) {
    // The driver lock is held just for the localization and is released on return, also if the
    // call raises.
    SDKDriverLockC lock(this);
    SDKLocalize(english, text, kMaxStringText);
    return true;
  }
  // The last resort gets the code in its widened form with the low word cleared, and one byte less
  // than the buffer bound.
  PixErrorText(0, nullptr, static_cast<int32_t>(u), text, static_cast<int32_t>(kMaxStringText - 1));
  return true;
}

namespace {

// One ISIS message as its handler sees it.
struct Message {
  // May be null: HandleMessage then treats the state as new, and a handler that needs the block
  // has to check it, as NewLevel does.
  SDKDriverBlock* block;
  // Already cut to 16 bits by HandleMessage. Handlers that serve several messages tell them apart
  // by it.
  uint32_t message;
  uintptr_t lParam1;
  void* lParam2;
  // For lParam1 = 0x00030101 the tag is 0x0101 and the index is 3. The split is made for each
  // message, also where lParam1 is really a pointer, a window or a code; the handler picks the
  // reading that fits.
  uint16_t tag;    // low word of lParam1
  uint16_t index;  // high word of lParam1
  HWND parent;     // lParam1 as the owner of a dialog
};

// A handler answers its message or raises a code.
using Handler = int32_t (*)(SDKDriverBaseC& d, const Message& m);

// Settings that a dialog may have changed on the way, given back.
// Nothing saved for it is no failure of the dialog.
void RestoreUseOldAffects(SDKDriverBaseC& d) {
  // A driver need not have this tag, and without it there is nothing to give back.
  if (!d.FindTagNE(TAG_USEOLDAFFECTS)) return;
  try {
    d.TagRestoreValue(TAG_USEOLDAFFECTS);
  } catch (const SDKErrorC& e) {
    // PIX_ERR_PARAM is taken to mean that no value was saved. Another code goes on and becomes the
    // message's result, even though the dialog itself has finished.
    if (e.code != PIX_ERR_PARAM) throw;
  }
}

// A set message reaches the next driver too, unless the tag is ours alone.
int32_t ForwardSet(SDKDriverBaseC& d, const Message& m) {
  // Handlers call this after their own tag is set, so a value refused here never reaches the next
  // driver. The next driver's answer becomes the message's result: a negative one is reported
  // although this driver already holds the new value.
  return IsPrivateTag(m.tag) ? 0 : d.ForwardMessage(m.message, m.lParam1, m.lParam2);
}

// Turns a returned failure into a raised one, so that it passes through SDKWidenError in
// HandleMessage and carries this driver's error word. Zero and positive codes come back unchanged.
int32_t Checked(int32_t code) {
  if (code < 0) SDKThrow(code);
  return code;
}

// Some messages carry a number in the pointer parameter itself. Going through uintptr_t makes the
// narrowing explicit where pointers have 64 bits; the low 32 bits are kept.
uint32_t FlagsOf(const void* lParam2) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lParam2)); }

// Runs a request of the application side of a scan in its turn; another
// thread's request that holds the side past the bound makes it busy.
template <class F>
int32_t InTurn(SDKDriverBaseC& d, bool ending, F&& request) {
  // The lock starts out unheld because TakeAppSideTurn does the waiting. The turn lasts for the
  // whole request and is given back when the lock object goes out of scope, also when the request
  // raises. Handlers pass ending as true for requests that end a level, the driver or the
  // scan-ahead.
  std::unique_lock turn(d.m_AppSideLock, std::defer_lock);
  if (!d.TakeAppSideTurn(turn, ending)) SDKThrow(PIX_ERR_DEVICEBUSY);
  return request();
}

// ---- Driver and dialog messages ---------------------------------------------

// Marks a settings dialog as running while it runs, also when it fails.
class DialogActiveScope {
 public:
  // The old value is read before the body sets the flag. It is put back instead of 0, so a dialog
  // opened from within another leaves the flag at 1 until the outer one ends.
  explicit DialogActiveScope(SDKDriverBaseC& d) : m_d(d), m_before(d.m_dwDialogActive) { d.m_dwDialogActive = 1; }
  ~DialogActiveScope() { m_d.m_dwDialogActive = m_before; }
  DialogActiveScope(const DialogActiveScope&) = delete;
  DialogActiveScope& operator=(const DialogActiveScope&) = delete;

 private:
  SDKDriverBaseC& m_d;
  uint32_t m_before;
};

int32_t OnPerms(SDKDriverBaseC& d, const Message& m) {
  d.DriverPerms(reinterpret_cast<const char*>(m.lParam1), FlagsOf(m.lParam2));
  return 0;
}

// Here lParam1 points to a link record, or is null to cut the chain. Cutting clears both fields,
// after which ForwardMessage answers 0. The row of the current nesting depth is the one changed.
int32_t OnSetNext(SDKDriverBaseC& d, const Message& m) {
  SDKDriverLink& row = d.m_Next[d.m_nNextIndex];
  if (!m.lParam1) {
    row.pEntry = nullptr;
    row.hDriver = 0;
  } else {
    // The record is copied, so the application need not keep its own after the call.
    std::memcpy(&row, reinterpret_cast<const void*>(m.lParam1), sizeof row);
  }
  TRACE("SetNext\n");
  return 0;
}

int32_t OnGetNext(SDKDriverBaseC& d, const Message& m) {
  *Out<SDKDriverLink>(m.lParam2) = d.m_Next[d.m_nNextIndex];
  TRACE("GetNext\n");
  return 0;
}

int32_t OnSetDialog(SDKDriverBaseC& d, const Message& m) {
  TRACE("PIX_DRV_SET_DIALOG\n");
  // The lambda bounds the scope, so the dialog flag is back at its old value before the clean-up
  // below runs.
  const int32_t result = [&] {
    const DialogActiveScope active(d);
    return d.RunDialog(m.parent, "SETDIALOG", FlagsOf(m.lParam2));
  }();
  // A paint callback serves one settings dialog. Once the dialog has returned, the application has
  // to set it again for the next.
  d.m_pPaintCallback = 0;
  d.m_pPaintCallbackData = 0;
  RestoreUseOldAffects(d);
  return result;
}

int32_t OnAbout(SDKDriverBaseC& d, const Message& m) {
  TRACE("About Dialog\n");
  d.RunDialog(m.parent, "ABOUTDIALOG", 0);
  return 0;
}

// A running driver is closed and opened again, so that a connection changed in the dialog takes
// effect at once. A driver that was not started is left alone.
int32_t OnConfigure(SDKDriverBaseC& d, const Message& m) {
  d.ConfigureDialog(m.parent);
  if (d.m_bStarted) {
    d.Close();
    // Room for 64 characters and the terminator; GetPrivateProfileStringA cuts a longer entry to
    // fit.
    char connection[65] = {};
    GetPrivateProfileStringA(d.m_szModuleName, "Connection", "", connection, sizeof connection, "setscan.ini");
    d.Open(connection);
  }
  return 0;
}

// The dialog's answer is dropped and the message reports 0, though a raised code still gets
// through.
int32_t OnSetMore(SDKDriverBaseC& d, const Message& m) {
  TRACE("PIX_DRV_SET_MORE\n");
  {
    const DialogActiveScope active(d);
    d.RunDialog(m.parent, "MOREDIALOG", 0);
  }
  RestoreUseOldAffects(d);
  return 0;
}

int32_t OnAreaDialog(SDKDriverBaseC& d, const Message& m) {
  TRACE("Area Dialog\n");
  const DialogActiveScope active(d);
  d.RunDialog(m.parent, "AREADIALOG", FlagsOf(m.lParam2));
  return 0;
}

// This call can return while the window is still open, so a DialogActiveScope, which ends on
// return, could not cover the dialog's life.
int32_t OnExtendedDialog(SDKDriverBaseC& d, const Message& m) {
  TRACE("PIX_DRV_EXTENDED_DIALOG\n");
  const int32_t result = d.RunModelessDialog(m.parent, "EXTENDEDDIALOG", static_cast<ExtendedDialogRecord*>(m.lParam2));
  // An open modeless dialog still holds its saved values; it ends them itself.
  if (!SDKModelessDialogOpen(&d)) RestoreUseOldAffects(d);
  return result;
}

// Stored as plain integers for the dialogs; OnSetDialog clears both after its dialog has returned.
int32_t OnSetPaintCallback(SDKDriverBaseC& d, const Message& m) {
  TRACE("PIX_DRV_SET_PAINT_CALLBACK\n");
  d.m_pPaintCallback = m.lParam1;
  d.m_pPaintCallbackData = reinterpret_cast<uintptr_t>(m.lParam2);
  return 0;
}

int32_t OnWiaDialog(SDKDriverBaseC& d, const Message& m) {
  TRACE("PIX_DRV_WIA_DIALOG\n");
  const int32_t result = d.RunModelessDialog(m.parent, "WIADIALOG", static_cast<ExtendedDialogRecord*>(m.lParam2));
  // An open modeless dialog still holds its saved values; it ends them itself.
  if (!SDKModelessDialogOpen(&d)) RestoreUseOldAffects(d);
  return result;
}

// The low word becomes this driver's mark in widened error codes. HandleMessage passes it to
// SDKWidenError, and GetString compares against it to tell its own codes from those of other
// drivers, so a change affects both.
int32_t OnSetError(SDKDriverBaseC& d, const Message& m) {
  TRACE("PIX_DRV_SET_ERROR (Err=%d (0x%x)\n", static_cast<int>(m.lParam1), static_cast<unsigned>(m.lParam1));
  d.m_wErrorWord = static_cast<uint16_t>(m.lParam1 & 0xFFFFu);
  return 0;
}

int32_t OnGetString(SDKDriverBaseC& d, const Message& m) {
  if (!d.GetString(static_cast<int32_t>(m.lParam1), static_cast<char*>(m.lParam2)))
    return d.ForwardMessage(m.message, m.lParam1, m.lParam2);
  return 0;
}

// ---- Tag messages -------------------------------------------------------------

int32_t OnGetLong(SDKDriverBaseC& d, const Message& m) {
  *Out<int32_t>(m.lParam2) = d.TagGetLong(m.tag, m.index);
  return 0;
}

// The value goes out as two adjacent 32-bit integers, so lParam2 must have room for 8 bytes.
int32_t OnGetRational(SDKDriverBaseC& d, const Message& m) {
  int32_t* out = Out<int32_t>(m.lParam2);
  d.TagGetRational(m.tag, m.index, &out[0], &out[1]);
  return 0;
}

int32_t OnGetAscii(SDKDriverBaseC& d, const Message& m) {
  d.TagGetAscii(m.tag, m.index, Out<char>(m.lParam2));
  return 0;
}

// The right side of an assignment is evaluated first, so a code raised for the tag wins over
// PIX_ERR_PARAM for a null lParam2. The other getters written as one assignment behave alike.
int32_t OnGetLength(SDKDriverBaseC& d, const Message& m) {
  *Out<int32_t>(m.lParam2) = d.TagGetLength(m.tag);
  return 0;
}

int32_t OnGetTwainInfo(SDKDriverBaseC& d, const Message& m) {
  *Out<int32_t>(m.lParam2) = d.TagGetTwainInfo(m.tag);
  return 0;
}

int32_t OnSetAscii(SDKDriverBaseC& d, const Message& m) {
  d.TagSetAscii(m.tag, static_cast<const char*>(m.lParam2));
  return ForwardSet(d, m);
}

// The value travels in lParam2 itself, not behind it. Null is therefore the ordinary value 0 and
// must not be checked with Out.
int32_t OnSetLong(SDKDriverBaseC& d, const Message& m) {
  d.TagSetLongParam(m.tag, m.index, reinterpret_cast<uintptr_t>(m.lParam2));
  return ForwardSet(d, m);
}

// Unlike a long, a rational is passed by pointer to its two integers, so null is refused before
// the tag is touched.
int32_t OnSetRational(SDKDriverBaseC& d, const Message& m) {
  const int32_t* value = Out<const int32_t>(m.lParam2);
  d.TagSetRational(m.tag, m.index, value[0], value[1]);
  return ForwardSet(d, m);
}

int32_t OnSetLength(SDKDriverBaseC& d, const Message& m) {
  // The application's length is bounded by the tag's default length and
  // the largest table the driver loads, so that no length can make the
  // driver allocate at will.
  const int32_t length = static_cast<int32_t>(reinterpret_cast<intptr_t>(m.lParam2));
  const long limit = kMaxTableLength;
  // The larger of the two bounds applies, and a length equal to it passes. A tag that is not found
  // skips this test and is left to TagSetLength.
  if (SDKTagBaseC* t = d.FindTagNE(m.tag); t && length > std::max(t->GetLengthDefault(), limit))
    SDKThrow(PIX_ERR_PARAM);
  d.TagSetLength(m.tag, length);
  return ForwardSet(d, m);
}

int32_t OnGetLongDefault(SDKDriverBaseC& d, const Message& m) {
  *Out<int32_t>(m.lParam2) = d.TagGetLongDefault(m.tag, m.index);
  return 0;
}

int32_t OnGetRationalDefault(SDKDriverBaseC& d, const Message& m) {
  int32_t* out = Out<int32_t>(m.lParam2);
  d.TagGetRationalDefault(m.tag, m.index, &out[0], &out[1]);
  return 0;
}

int32_t OnGetAsciiDefault(SDKDriverBaseC& d, const Message& m) {
  d.TagGetAsciiDefault(m.tag, m.index, Out<char>(m.lParam2));
  return 0;
}

int32_t OnGetLengthDefault(SDKDriverBaseC& d, const Message& m) {
  *Out<int32_t>(m.lParam2) = d.TagGetLengthDefault(m.tag);
  return 0;
}

// Unlike the messages that set a value, this one is not forwarded, so the next driver keeps its
// setting.
int32_t OnSetDefault(SDKDriverBaseC& d, const Message& m) {
  d.TagSetDefault(m.tag);
  return 0;
}

int32_t OnGetType(SDKDriverBaseC& d, const Message& m) {
  *Out<uint16_t>(m.lParam2) = d.GetType(m.tag);
  return 0;
}

int32_t OnSaveValue(SDKDriverBaseC& d, const Message& m) {
  d.TagSaveValue(m.tag);
  return 0;
}

int32_t OnFlushValue(SDKDriverBaseC& d, const Message& m) {
  d.TagFlushValue(m.tag);
  return 0;
}

// A code raised here goes to the application, whereas RestoreUseOldAffects swallows PIX_ERR_PARAM.
int32_t OnRestoreValue(SDKDriverBaseC& d, const Message& m) {
  d.TagRestoreValue(m.tag);
  return 0;
}

// The tag file messages report a failed store as the message's error, and
// are refused while a scan runs rather than answered as done.
void RefuseWhileScanning(const SDKDriverBaseC& d) {
  // The file handlers call this first, so a refused message has read or changed no settings.
  if (d.IsScanRunning()) {
    TRACE("Settings file message refused: a scan is running\n");
    SDKThrow(PIX_ERR_DEVICEBUSY);
  }
}

// Both parameters are strings here, so the tag and index of the message mean nothing. A positive
// answer from the store is reported as 0.
int32_t OnSaveFile(SDKDriverBaseC& d, const Message& m) {
  RefuseWhileScanning(d);
  Checked(d.SaveTagsToIni(reinterpret_cast<const char*>(m.lParam1), static_cast<const char*>(m.lParam2)));
  return 0;
}

int32_t OnRestoreFile(SDKDriverBaseC& d, const Message& m) {
  RefuseWhileScanning(d);
  Checked(d.RestoreTagsFromIni(reinterpret_cast<const char*>(m.lParam1), static_cast<const char*>(m.lParam2)));
  return 0;
}

// lParam1 is a function of the application through which the settings are written; lParam2 is
// handed on with it untouched.
int32_t OnSaveFileEx(SDKDriverBaseC& d, const Message& m) {
  RefuseWhileScanning(d);
  Checked(d.TagSaveFileEx(reinterpret_cast<SDKProfileWriter>(m.lParam1), m.lParam2));
  return 0;
}

int32_t OnRestoreFileEx(SDKDriverBaseC& d, const Message& m) {
  RefuseWhileScanning(d);
  Checked(d.TagRestoreFileEx(reinterpret_cast<SDKProfileReader>(m.lParam1), m.lParam2));
  return 0;
}

int32_t OnGetAffectCount(SDKDriverBaseC& d, const Message& m) {
  *Out<uint16_t>(m.lParam2) = d.TagGetAffectCount(m.tag);
  return 0;
}

int32_t OnGetAffect(SDKDriverBaseC& d, const Message& m) {
  *Out<uint16_t>(m.lParam2) = d.TagGetAffect(m.tag, m.index);
  return 0;
}

// ---- Choice messages ----------------------------------------------------------

int32_t OnChoiceCount(SDKDriverBaseC& d, const Message& m) {
  *Out<uint16_t>(m.lParam2) = d.GetChoiceCount(m.tag);
  return 0;
}

int32_t OnChoiceLong(SDKDriverBaseC& d, const Message& m) {
  *Out<int32_t>(m.lParam2) = d.GetChoiceLong(m.tag, m.index);
  return 0;
}

int32_t OnChoiceRational(SDKDriverBaseC& d, const Message& m) {
  int32_t* out = Out<int32_t>(m.lParam2);
  d.GetChoiceRational(m.tag, m.index, &out[0], &out[1]);
  return 0;
}

int32_t OnChoiceAscii(SDKDriverBaseC& d, const Message& m) {
  char* out = Out<char>(m.lParam2);
  const char* text = d.GetChoiceAscii(m.tag, m.index);
  // The length is cut to leave room for the terminator: a text of 300 characters gives n = 255 and
  // fills 256 bytes. A missing text gives n = 0 and so an empty string, not an error.
  const size_t n = text ? std::min(std::strlen(text), kMaxChoiceText - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
  return 0;
}

int32_t OnChoiceAsciiLen(SDKDriverBaseC& d, const Message& m) {
  *Out<uint16_t>(m.lParam2) = d.GetChoiceAsciiLen(m.tag, m.index);
  return 0;
}

int32_t OnChoiceFlags(SDKDriverBaseC& d, const Message& m) {
  *Out<uint32_t>(m.lParam2) = d.GetChoiceFlags(m.tag);
  return 0;
}

// ---- Levels, scan and data ----------------------------------------------------

int32_t OnNewDriver(SDKDriverBaseC& d, const Message&) {
  d.NewDriver();
  return 0;
}

// Serves the stack, page and zone messages alike; NewLevel gets the number and passes it on.
int32_t OnNewLevel(SDKDriverBaseC& d, const Message& m) {
  TRACE("New %s (lParam1=%ld)\n", LevelName(m.message), static_cast<long>(m.lParam1));
  return d.NewLevel(m.block, m.message, m.lParam1, m.lParam2);
}

// The tag numbers are updated after the start, and not at all if StartDriver raises.
int32_t OnStartDriver(SDKDriverBaseC& d, const Message&) {
  d.StartDriver();
  d.UpdateTagNumbers();
  return 0;
}

// Answered with success and not forwarded: nothing is started at this level, and the work begins
// with OnStartPage.
int32_t OnStartStack(SDKDriverBaseC&, const Message&) {
  TRACE("PIX_DRV_SSTACK\n");
  return 0;
}

int32_t OnStartPage(SDKDriverBaseC& d, const Message&) {
  return InTurn(d, false, [&] {
    // Clears the job separator flag before the page starts, except in the ScanTags state, where
    // its value is kept.
    if (d.m_ScanState != ScanTags) d.TagSetLong(TAG_JOBSEPDETECTED, 0, 0);
    d.StartPage(true);
    return 0;
  });
}

int32_t OnStartZone(SDKDriverBaseC&, const Message&) {
  TRACE("PIX_DRV_SZONE\n");
  return 0;
}

int32_t OnEndDriver(SDKDriverBaseC& d, const Message&) {
  return InTurn(d, true, [&] {
    d.EndDriver();
    return 0;
  });
}

// Serves all three end messages. The turn is asked for as an ending one and covers the whole of
// EndLevel, including the wait at the end of a stack.
int32_t OnEndLevel(SDKDriverBaseC& d, const Message& m) {
  TRACE("End %s\n", LevelName(m.message));
  return InTurn(d, true, [&] {
    d.EndLevel(m.message, m.lParam1, m.lParam2);
    return 0;
  });
}

// The next driver is asked first, and a positive answer leads on to PIX_DRV_SDATA. Zero, which is
// also the answer without a next driver, and failures are returned as they are.
int32_t OnNewData(SDKDriverBaseC& d, const Message& m) {
  TRACE("NewData\n");
  int32_t result = d.ForwardMessage(m.message, m.lParam1, m.lParam2);
  // Goes through the full entry again, so a raised code comes back as a result. No turn is held at
  // this point, so the nested handler can take its own.
  if (result > 0) result = d.HandleMessage(m.block, PIX_DRV_SDATA, m.lParam1, m.lParam2);
  return result;
}

// The low word of lParam1 is all that PutData receives, so the number is at most 65535.
int32_t OnData(SDKDriverBaseC& d, const Message& m) {
  return InTurn(d, false, [&] { return d.PutData(m.lParam2, static_cast<uint32_t>(m.lParam1 & 0xFFFFu)); });
}

int32_t OnForward(SDKDriverBaseC& d, const Message& m) {
  // The turn ends with this call, before the message goes down the chain, so the next driver does
  // not run while this side is held. If Forward raises, the message is not passed on.
  InTurn(d, false, [&] {
    d.Forward(m.lParam1);
    return 0;
  });
  d.ForwardMessage(m.message, m.lParam1, m.lParam2);  // its answer is not used
  return 0;
}

int32_t OnStack(SDKDriverBaseC& d, const Message& m) {
  // The runtime's default handling comes first, and its answer is not used.
  PixDefaultMessage(reinterpret_cast<uintptr_t>(m.block), m.message, m.lParam1, m.lParam2);
  TRACE("PIX_DRV_STACK\n");
  // Checked before the turn is taken, so a null pointer fails without waiting and without clearing
  // the job separator flag. What PageLoaded answers goes through this pointer; the message's own
  // result is 0.
  int32_t* answer = Out<int32_t>(m.lParam2);
  return InTurn(d, false, [&] {
    d.TagSetLong(TAG_JOBSEPDETECTED, 0, 0);
    *answer = d.PageLoaded(static_cast<uint32_t>(m.lParam1));
    return 0;
  });
}

// The runtime handles the message before the driver does. The result reported is the one from the
// driver's own ScanAheadClear.
int32_t OnScanAheadClear(SDKDriverBaseC& d, const Message& m) {
  PixDefaultMessage(reinterpret_cast<uintptr_t>(m.block), m.message, m.lParam1, m.lParam2);
  return InTurn(d, true, [&] { return d.ScanAheadClear(); });
}

// The gamma and dither operations answer their own failures; they reach
// the application in the same widened form as raised ones.
int32_t OnSendGamma(SDKDriverBaseC& d, const Message& m) {
  TRACE("SendGamma\n");
  return Checked(d.SendGamma(m.tag));
}

int32_t OnSendDither(SDKDriverBaseC& d, const Message& m) {
  TRACE("SendDither\n");
  return Checked(d.SendDither(m.tag));
}

int32_t OnReadGammaFile(SDKDriverBaseC& d, const Message& m) {
  TRACE("ReadGammaFile\n");
  return Checked(d.ReadGammaFile(m.tag, static_cast<HWND>(m.lParam2)));
}

int32_t OnReadDitherFile(SDKDriverBaseC& d, const Message& m) {
  TRACE("ReadDitherFile\n");
  return Checked(d.ReadDitherFile(m.tag, static_cast<HWND>(m.lParam2)));
}

// The counter messages need the counter-mode tag; without it both
// fail alike.
int32_t OnGetCounterTags(SDKDriverBaseC& d, const Message& m) {
  TRACE("Get Counter Tags\n");
  if (!d.FindTagNE(TAG_COUNTERS_ENABLED)) SDKThrow(PIX_ERR_PARAM);
  // With counter mode off the message succeeds and leaves the buffer untouched, so the application
  // cannot take success as proof that text was written.
  if (d.TagGetLong(TAG_COUNTERS_ENABLED, 0) != 0) {
    char* text = Out<char>(m.lParam2);
    // The low word of lParam1 is a length here, not a tag. The trace below uses it as its
    // precision, so it does not print beyond that many characters.
    d.GetCounterTags(m.tag, text);
    TRACE("Get Counter Tags returns [%.*s]\n", static_cast<int>(m.tag), text);
  }
  return 0;
}

int32_t OnSetCounterTags(SDKDriverBaseC& d, const Message& m) {
  TRACE("Set Counter Tags gets [%s]\n", m.lParam2 ? static_cast<const char*>(m.lParam2) : "");
  if (!d.FindTagNE(TAG_COUNTERS_ENABLED)) SDKThrow(PIX_ERR_PARAM);
  // A null text is refused just when counter mode is on; otherwise lParam2 is not looked at.
  if (d.TagGetLong(TAG_COUNTERS_ENABLED, 0) != 0) d.SetCounterTags(Out<const char>(m.lParam2));
  return 0;
}

// Everything the driver does not answer goes down the chain, with the
// message number's low 12 bits.
int32_t OnOther(SDKDriverBaseC& d, const Message& m) {
  TRACE("HandleMessage(iMessage=0x%04x lParam1=0x%08llx lParam2=0x%08llx)\n", m.message,
        static_cast<unsigned long long>(m.lParam1),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m.lParam2)));
  // At the end of the chain this gives 0, so a message no driver knows is reported as success.
  return d.ForwardMessage(m.message & 0x0FFFu, m.lParam1, m.lParam2);
}

struct Route {
  uint32_t message;
  Handler handler;
};

// The messages the framework answers, sorted by number for the lookup.
constexpr auto kRoutes = [] {
  // The array is built and sorted at compile time, so entries may be added in whatever order reads
  // best. A message left out goes to OnOther.
  auto routes = std::to_array<Route>({
      {PIX_DRV_PERMS, OnPerms},
      {PIX_DRV_SETNEXT, OnSetNext},
      {PIX_DRV_GETNEXT, OnGetNext},
      {PIX_DRV_SET_DIALOG, OnSetDialog},
      {PIX_DRV_ABOUT, OnAbout},
      {PIX_DRV_CONFIGURE, OnConfigure},
      {PIX_DRV_SET_MORE, OnSetMore},
      {PIX_DRV_AREA_DIALOG, OnAreaDialog},
      {PIX_DRV_EXTENDED_DIALOG, OnExtendedDialog},
      {PIX_DRV_SET_PAINT_CALLBACK, OnSetPaintCallback},
      {PIX_DRV_WIA_DIALOG, OnWiaDialog},
      {PIX_DRV_SET_ERROR, OnSetError},
      {PIX_DRV_GET_STRING, OnGetString},

      {PIX_TAG_GET_LONG, OnGetLong},
      {PIX_TAG_GET_RATIONAL, OnGetRational},
      {PIX_TAG_GET_ASCII, OnGetAscii},
      {PIX_TAG_GET_LENGTH, OnGetLength},
      {PIX_TAG_GET_TWAININFO, OnGetTwainInfo},
      {PIX_TAG_SET_ASCII, OnSetAscii},
      {PIX_TAG_SET_LONG, OnSetLong},
      {PIX_TAG_SET_RATIONAL, OnSetRational},
      {PIX_TAG_SET_LENGTH, OnSetLength},
      {PIX_TAG_GET_LONG_DEF, OnGetLongDefault},
      {PIX_TAG_GET_RATIONAL_DEF, OnGetRationalDefault},
      {PIX_TAG_GET_ASCII_DEF, OnGetAsciiDefault},
      {PIX_TAG_GET_LENGTH_DEF, OnGetLengthDefault},
      {PIX_TAG_SET_DEFAULT, OnSetDefault},
      {PIX_TAG_GET_TYPE, OnGetType},
      {PIX_TAG_SAVE_VALUE, OnSaveValue},
      {PIX_TAG_FLUSH_VALUE, OnFlushValue},
      {PIX_TAG_RESTORE_VALUE, OnRestoreValue},
      {PIX_TAG_SAVE_FILE, OnSaveFile},
      {PIX_TAG_RESTORE_FILE, OnRestoreFile},
      {PIX_TAG_SAVE_FILEEX, OnSaveFileEx},
      {PIX_TAG_RESTORE_FILEEX, OnRestoreFileEx},
      {PIX_TAG_GET_AFFECTCOUNT, OnGetAffectCount},
      {PIX_TAG_GET_AFFECT, OnGetAffect},

      {PIX_CHOICE_GET_COUNT, OnChoiceCount},
      {PIX_CHOICE_GET_LONG, OnChoiceLong},
      {PIX_CHOICE_GET_RATIONAL, OnChoiceRational},
      {PIX_CHOICE_GET_ASCII, OnChoiceAscii},
      {PIX_CHOICE_GET_ASCII_LEN, OnChoiceAsciiLen},
      {PIX_CHOICE_GET_FLAGS, OnChoiceFlags},

      {PIX_DRV_NDRIVER, OnNewDriver},
      {PIX_DRV_NSTACK, OnNewLevel},
      {PIX_DRV_NPAGE, OnNewLevel},
      {PIX_DRV_NZONE, OnNewLevel},
      {PIX_DRV_SDRIVER, OnStartDriver},
      {PIX_DRV_SSTACK, OnStartStack},
      {PIX_DRV_SPAGE, OnStartPage},
      {PIX_DRV_SZONE, OnStartZone},
      {PIX_DRV_EDRIVER, OnEndDriver},
      {PIX_DRV_ESTACK, OnEndLevel},
      {PIX_DRV_EPAGE, OnEndLevel},
      {PIX_DRV_EZONE, OnEndLevel},

      {PIX_DRV_NDATA, OnNewData},
      {PIX_DRV_DATA, OnData},
      {PIX_DRV_FORWARD, OnForward},
      {PIX_DRV_STACK, OnStack},
      {PIX_DRV_SCANAHEADCLEAR, OnScanAheadClear},
      {PIX_DRV_SENDGAMMA, OnSendGamma},
      {PIX_DRV_SENDDITHER, OnSendDither},
      {PIX_DRV_READGAMMAFILE, OnReadGammaFile},
      {PIX_DRV_READDITHERFILE, OnReadDitherFile},
      {PIX_DRV_GET_COUNTER_TAGS, OnGetCounterTags},
      {PIX_DRV_SET_COUNTER_TAGS, OnSetCounterTags},
  });
  std::sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.message < b.message; });
  return routes;
}();
// Comparing neighbours is enough because the table is sorted. A number listed twice would leave
// one handler that is never reached, so it stops the build.
static_assert(std::adjacent_find(kRoutes.begin(), kRoutes.end(),
                                 [](const Route& a, const Route& b) { return a.message == b.message; }) ==
                  kRoutes.end(),
              "one handler per message");

// The search yields the first route whose number is not below the message, which may be a
// different message or the end of the table. Hence the end is tested first, then equality.
Handler HandlerOf(uint32_t message) {
  const auto* route = std::lower_bound(kRoutes.begin(), kRoutes.end(), message,
                                       [](const Route& r, uint32_t m) { return r.message < m; });
  return route != kRoutes.end() && route->message == message ? route->handler : OnOther;
}

}  // namespace

// Entry for all messages: it splits the parameters, checks the block's state, runs the handler and
// turns what it raises into a negative result. Handlers re-enter it, as OnNewData does, so it must
// not rely on being the outermost call.
int32_t SDKDriverBaseC::HandleMessage(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2) {
  m_dwMessageStart = GetTickCount();
  int32_t result = 0;
  // Cut before the state checks and the lookup, so bits above the low word play no part:
  // 0x00010405 is handled as 0x0405.
  message &= 0xFFFFu;
  TRACE("in handlemessage %08llx, %04x, %08llx, %08llx",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)), message,
        static_cast<unsigned long long>(lParam1),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lParam2)));
  const Message m{block,
                  message,
                  lParam1,
                  lParam2,
                  static_cast<uint16_t>(lParam1 & 0xFFFFu),
                  static_cast<uint16_t>((lParam1 >> 16) & 0xFFFFu),
                  reinterpret_cast<HWND>(lParam1)};

  try {
    // A call without a block counts as new and so passes the closing check. That is also why the
    // next condition tests the block itself.
    const uint32_t state = block ? block->dwState : SDK_STATE_NEW;
    if (message == PIX_DRV_SDRIVER && state == SDK_STATE_NEW && block)
      PixDefaultMessage(reinterpret_cast<uintptr_t>(block), PIX_DRV_SCANAHEADCLEAR, 0, nullptr);
    // Raised inside the try block, so the refusal reaches the application as a widened code like
    // other failures.
    if (state == SDK_STATE_CLOSING && !PassesWhileClosing(message)) SDKThrow(PIX_ERR_CLOSING);
    // A negative value that a handler returns, such as a next driver's answer, is not widened
    // again. It keeps the low word it came with, by which GetString can tell whose code it is.
    result = HandlerOf(message)(*this, m);
  } catch (...) {
    // Nothing may cross into the application.
    result = SDKWidenError(SDKCurrentErrorCode(), m_wErrorWord);
  }

  // Looking up the error text is work that serves the trace alone, so it is skipped when message
  // tracing is off.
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

// Opens a stack, page or zone: hands the block's link to the application, tells the block's own
// entry, then opens the level in the next driver. The link is written before the later steps, so
// it is filled in even if one of them fails.
int32_t SDKDriverBaseC::NewLevel(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2) {
  SDKDriverLink* out = Out<SDKDriverLink>(lParam2);
  if (!block) SDKThrow(PIX_ERR_PARAM);
  *out = block->link;
  int32_t result = 0;
  // The entry gets the message number raised by 0x10, which keeps the low digit and so the level.
  // A block without an entry leaves the result at 0.
  if (block->link.pEntry) result = block->link.pEntry(block->link.hDriver, message + 0x10, 0, nullptr);
  // A failure above ends the descent here. Without a next driver the depth stays as it is, and
  // EndLevel copes with that.
  if (result >= 0 && m_Next[m_nNextIndex].hDriver) {
    // Four rows: the driver's own next and three nested levels below it.
    if (m_nNextIndex + 1 >= static_cast<int32_t>(std::size(m_Next))) {
      TRACE("New %s nested too deep; the chain holds %d rows\n", LevelName(message),
            static_cast<int>(std::size(m_Next)));
      SDKThrow(PIX_ERR_SOFTWARE);
    }
    // The next driver writes the link for the new level into the row below. The depth goes up just
    // on success, since ForwardMessage must still use the current row and a failed level must
    // leave that row in force. From depth 0, a stack, a page and a zone fill rows 1, 2 and 3.
    result = ForwardMessage(message, lParam1, &m_Next[m_nNextIndex + 1]);
    if (result >= 0) ++m_nNextIndex;
  }
  return result;
}

// Undoes one NewLevel. The end message goes through the row that the matching NewLevel filled, so
// it has to be forwarded before the depth is lowered.
void SDKDriverBaseC::EndLevel(uint32_t message, uintptr_t lParam1, void* lParam2) {
  // In a state other than idle or start, scan work is under way and is cancelled before the level
  // beneath it goes.
  if (m_ScanState != ScanIdle && m_ScanState != ScanStart) {
    TRACE("End Stack/Page/Zone called prematurely; cancelling scan\n");
    ScanAheadClearInternal();
  }
  if (m_Next[m_nNextIndex].hDriver) {
    // The answer is ignored, so a failing next driver cannot keep the level open here.
    ForwardMessage(message, lParam1, lParam2);
    // Row 0 is the driver's own next, set by OnSetNext, and outlives the levels. A nested row
    // loses its handle, which is enough to make ForwardMessage treat it as empty.
    if (m_nNextIndex > 0) m_Next[m_nNextIndex].hDriver = 0;
  }
  // The depth stops at 0, so an end message whose level was never counted does no harm to the
  // index.
  if (m_nNextIndex > 0) --m_nNextIndex;
  // The wait belongs to the end of a stack; ending a page or a zone returns without it. It comes
  // last, when the chain has already been unwound.
  if (message == PIX_DRV_ESTACK) DrainUntilScanEnds();
}
