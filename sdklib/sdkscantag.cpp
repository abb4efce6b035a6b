// The tag and default-value reads of the scan path. They go through the tag
// interface; the device driver may answer them itself.
#include "sdklib/sdkdefv.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdktags.h"

// Gives the scan loop tag access that tolerates missing tags: reads answer a fallback, and writes
// do nothing. Writes reach the message interface only when `forward` is set, after the tag is
// stored. Default values and the rotation are derived through the same kind of fallback.
bool SDKDriverBaseC::ScanTagHas(uint16_t tag) { return FindTagNE(tag) != nullptr; }

int32_t SDKDriverBaseC::ScanTagGet(uint16_t tag, int32_t fallback) { return TagGetLongNE(tag, 0, fallback); }

// An absent tag reads as 0/1, so both outputs are always set before the lookup.
void SDKDriverBaseC::ScanTagGetRational(uint16_t tag, int32_t* numerator, int32_t* denominator) {
  *numerator = 0;
  *denominator = 1;
  if (FindTagNE(tag) != nullptr) TagGetRational(tag, 0, numerator, denominator);
}

void SDKDriverBaseC::ScanTagSet(uint16_t tag, int32_t value, bool forward) {
  if (FindTagNE(tag) == nullptr) return;
  TagSetLong(tag, 0, value);
  if (forward) ForwardMessage(PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

void SDKDriverBaseC::ScanTagSetRational(uint16_t tag, int32_t numerator, int32_t denominator, bool forward) {
  if (FindTagNE(tag) == nullptr) return;
  TagSetRational(tag, 0, numerator, denominator);
  // This array lives only for the duration of the call, so a handler that needs the pair later
  // must copy it.
  int32_t value[2] = {numerator, denominator};
  if (forward) ForwardMessage(PIX_TAG_SET_RATIONAL, tag, value);
}

void SDKDriverBaseC::ScanTagSetAscii(uint16_t tag, const char* text, bool forward) {
  if (FindTagNE(tag) == nullptr) return;
  TagSetAscii(tag, text);
  if (forward) ForwardMessage(PIX_TAG_SET_ASCII, tag, const_cast<char*>(text));
}

// A device without the window-count tags has one window a side.
int32_t SDKDriverBaseC::ScanWindowCount(bool front) {
  SDKTagBaseC* tag = FindTagByNameNE(front ? "WindowCountFront" : "WindowCountBack");
  return tag != nullptr ? static_cast<int32_t>(tag->GetLong(0)) : 1;
}

int32_t SDKDriverBaseC::ScanDefaultValue(int32_t key, int32_t fallback) {
  const SDKDefaultRow* table = GetDefaultTagTable();
  if (table == nullptr) return fallback;
  return static_cast<int32_t>(SDKDefaultValuesC(table, m_nDialogNumber).GetLong(key, fallback));
}

int32_t SDKDriverBaseC::ScanRotation() {
  // The mask wraps negative differences into 0 to 3: data 1 and scan 2 give -1, then 3, and the
  // result 4. Equal orientations give 1, no rotation.
  return ((ScanTagGet(TAG_DATAORIENTATION, 1) - ScanTagGet(TAG_SCANORIENTATION, 1)) & 3) + 1;
}
