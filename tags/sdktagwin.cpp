/*
 * Works out which windows can be chosen and derives the window counts from those choices. The
 * capability word decides whether Window offers -1 to 1 or only 0. The count tags store no limits
 * of their own: they ask Window or SubWindow for its choice and take the bound from its first or
 * last value.
 */
#include "tags/sdktagwin.h"

#include "tags/valuetexts.h"

namespace {

// A count range from the lower bound to the bound taken from another choice.
void CountRange(SDKChoicePtrC& h, long low, long n) {
  // A bound below the minimum is raised, so low 1 with n 0 gives the range 1 to 1.
  if (n < low) n = low;
  SetLongRange(h, low, n, 1, low);
}

}  // namespace

// Mask 0x380 covers bits 7, 8 and 9; one of them is enough.
bool SDKTagWindowC::HasWindows() { return (SDKCatalogHostC::Of(this).Caps().featureWord & 0x380) != 0; }

uint16_t SDKTagWindowC::GetTagNumber() { return HasWindows() ? TAG_WINDOW : 0; }

void SDKTagWindowC::GetChoice(SDKChoicePtrC& h) {
  if (HasWindows())
    SetLongRange(h, -1, 1, 1, 0);
  else
    SetLongValue(h, 0);
}

void SDKTagWindowC::SetLong(long index, long value) {
  SetStoredLong(index, value);
  // A sub-window number belongs to the window it was chosen in, so a new window starts at 0 again.
  if (SDKTagBaseC* sub = m_subWindow.Get(this)) sub->SetLong(0, 0);
}

std::string SDKTagWindowC::GetChoiceText(long index, unsigned long) {
  SDKChoicePtrC c;
  GetChoice(c);
  const long v = c->GetLong(index);
  const ValueText t = WindowText(static_cast<int32_t>(v), c->GetCount() == 1);
  // The pointer from c_str() lives only until this statement ends; do not split it.
  return FormatValueText(ValueText{Translate(t.format).c_str(), t.number});
}

std::string SDKTagSubWindowC::GetChoiceText(long index, unsigned long) {
  SDKChoicePtrC c;
  GetChoice(c);
  const ValueText t = SubWindowText(static_cast<int32_t>(c->GetLong(index)));
  return FormatValueText(ValueText{Translate(t.format).c_str(), t.number});
}

void SDKTagWindowCountFrontC::GetChoice(SDKChoicePtrC& h) {
  long n = 1;
  if (SDKTagBaseC* w = m_window.Get(this)) {
    SDKChoicePtrC c;
    w->GetChoice(c);
    if (c) n = c->GetLong(sdkchoice::kLast);
  }
  CountRange(h, 1, n);
}

void SDKTagWindowCountBackC::GetChoice(SDKChoicePtrC& h) {
  long n = 1;
  if (SDKTagBaseC* w = m_window.Get(this)) {
    SDKChoicePtrC c;
    w->GetChoice(c);
    // Back windows are the negative values, so a first value of -1 gives a count of 1.
    if (c) n = -static_cast<long>(c->GetLong(sdkchoice::kFirst));
  }
  CountRange(h, 1, n);
}

void SDKTagSubWindowCountC::GetChoice(SDKChoicePtrC& h) {
  long n = 0;
  if (SDKTagBaseC* s = m_subWindow.Get(this)) {
    SDKChoicePtrC c;
    s->GetChoice(c);
    if (c) n = c->GetLong(sdkchoice::kLast);
  }
  CountRange(h, 0, n);
}

const char* const* SDKTagSubWindowCountC::GetIndexTags(int& count) {
  static const char* const names[] = {"Window"};
  count = 1;
  return names;
}
