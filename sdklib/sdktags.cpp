// Tag interface of the driver: temporary bodies until the tag interface
// lands. The driver answers as one without tags: gets raise -4502, sets
// are ignored.
#include <windows.h>

#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

void SDKDriverBaseC::AddTag(SDKTagBaseC* tag) { m_TagTable.push_back({tag, 0}); }

SDKTagBaseC* SDKDriverBaseC::FindTagNE(uint16_t tag) {
  for (const SDKTagRow& row : m_TagTable)
    if (row.wTagID == tag && tag != 0) return row.pTag;
  return nullptr;
}

SDKTagBaseC* SDKDriverBaseC::FindTag(uint16_t tag) {
  if (SDKTagBaseC* found = FindTagNE(tag)) return found;
  SDKThrow(PIX_ERR_NOTAG);
}

void SDKDriverBaseC::UpdateTagNumbers() { BAD("UpdateTagNumbers"); }

bool SDKDriverBaseC::IsScanThread() const { return GetCurrentThreadId() == m_dwScanThreadId; }

int32_t SDKDriverBaseC::TagGetLong(uint16_t, uint16_t) { BAD("TagGetLong"); SDKThrow(PIX_ERR_NOTAG); }
int32_t SDKDriverBaseC::TagGetLongNE(uint16_t, uint16_t, int32_t fallback) { return fallback; }
void SDKDriverBaseC::TagSetLong(uint16_t, uint16_t, int32_t) { BAD("TagSetLong"); }
void SDKDriverBaseC::TagGetRational(uint16_t, uint16_t, int32_t*, int32_t*) { BAD("TagGetRational"); SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagSetRational(uint16_t, uint16_t, int32_t, int32_t) { BAD("TagSetRational"); }
void SDKDriverBaseC::TagGetAscii(uint16_t, uint16_t, char*) { BAD("TagGetAscii"); SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagSetAscii(uint16_t, const char*) { BAD("TagSetAscii"); }
int32_t SDKDriverBaseC::TagGetLength(uint16_t) { BAD("TagGetLength"); SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagSetLength(uint16_t, int32_t) { BAD("TagSetLength"); }
void SDKDriverBaseC::TagSetDefault(uint16_t) { BAD("TagSetDefault"); }
int32_t SDKDriverBaseC::TagGetLongDefault(uint16_t, uint16_t) { BAD("TagGetLongDefault"); SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagGetRationalDefault(uint16_t, uint16_t, int32_t*, int32_t*) { BAD("TagGetRationalDefault"); SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagGetAsciiDefault(uint16_t, uint16_t, char*) { BAD("TagGetAsciiDefault"); SDKThrow(PIX_ERR_NOTAG); }
int32_t SDKDriverBaseC::TagGetLengthDefault(uint16_t) { BAD("TagGetLengthDefault"); SDKThrow(PIX_ERR_NOTAG); }
int32_t SDKDriverBaseC::TagGetTwainInfo(uint16_t) { BAD("TagGetTwainInfo"); SDKThrow(PIX_ERR_NOTAG); }
uint16_t SDKDriverBaseC::GetType(uint16_t) { BAD("GetType"); SDKThrow(PIX_ERR_NOTAG); }
uint16_t SDKDriverBaseC::GetChoiceCount(uint16_t) { BAD("GetChoiceCount"); SDKThrow(PIX_ERR_NOTAG); }
uint32_t SDKDriverBaseC::GetChoiceFlags(uint16_t) { BAD("GetChoiceFlags"); SDKThrow(PIX_ERR_NOTAG); }
int32_t SDKDriverBaseC::GetChoiceLong(uint16_t, uint16_t) { BAD("GetChoiceLong"); SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::GetChoiceRational(uint16_t, uint16_t, int32_t*, int32_t*) { BAD("GetChoiceRational"); SDKThrow(PIX_ERR_NOTAG); }
const char* SDKDriverBaseC::GetChoiceAscii(uint16_t, uint16_t) { BAD("GetChoiceAscii"); SDKThrow(PIX_ERR_NOTAG); }
uint16_t SDKDriverBaseC::GetChoiceAsciiLen(uint16_t, uint16_t) { BAD("GetChoiceAsciiLen"); SDKThrow(PIX_ERR_NOTAG); }
uint16_t SDKDriverBaseC::TagGetAffectCount(uint16_t) { BAD("TagGetAffectCount"); return 0; }
uint16_t SDKDriverBaseC::TagGetAffect(uint16_t, uint16_t) { BAD("TagGetAffect"); return 0; }
void SDKDriverBaseC::TagSaveValue(uint16_t tag) { BAD("TagSaveValue"); if (tag) SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagRestoreValue(uint16_t tag) { BAD("TagRestoreValue"); if (tag) SDKThrow(PIX_ERR_NOTAG); }
void SDKDriverBaseC::TagFlushValue(uint16_t tag) { BAD("TagFlushValue"); if (tag) SDKThrow(PIX_ERR_NOTAG); }
int32_t SDKDriverBaseC::SaveTagsToIni(const char*, const char*) { BAD("SaveTagsToIni"); return 0; }
int32_t SDKDriverBaseC::RestoreTagsFromIni(const char*, const char*) { BAD("RestoreTagsFromIni"); return 0; }
int32_t SDKDriverBaseC::TagSaveFileEx(SDKProfileWriter, void*) { BAD("TagSaveFileEx"); return 0; }
int32_t SDKDriverBaseC::TagRestoreFileEx(SDKProfileReader, void*) { BAD("TagRestoreFileEx"); return 0; }
