// The per-window value store: one set of versions per side, a stack of saved
// sets per side.
#include <cstring>

#include "isis/sdkprint.h"
#include "sdklib/sdktags.h"

using sdktagerr::kParam;
using sdktagerr::Raise;

// Shapes the store from the tags named by GetIndexTags. They must already be in the tag table,
// since FindTagByName raises kNoTag for a name it does not find.
template <class T>
void SDKTagC<T>::Initialize() {
  NoteValueChange();
  int count = 0;
  const char* const* names = GetIndexTags(count);
  m_nIndexTags = names ? count : 0;
  m_bWindowIndexed = false;
  m_iIndexMax = 1;
  m_pIndex.clear();
  // Sets made before hold versions of another shape: the store starts
  // afresh, without a scan side and with empty stacks.
  m_pVersions[0].reset();
  m_pVersions[1].reset();
  m_pSavedValues[0].clear();
  m_pSavedValues[1].clear();
  if (m_nIndexTags > 0) {
    // A window-indexed tag without its own sub-window index binds the
    // SubWindow tag.
    m_pSubWindowTag = nullptr;
    // The SubWindow tag is looked up by number, so it is only found once NumberTags has given its
    // row a number; otherwise the binding stays null.
    for (int k = 0; k < m_nIndexTags; ++k) {
      if (strcmp(names[k], "Window") == 0) {
        bool last = k == m_nIndexTags - 1;
        if (last || strcmp(names[k + 1], "SubWindow") != 0)
          m_pSubWindowTag = GetTagTable() ? GetTagTable()->FindTagNE(sdktagindex::kSubWindow) : nullptr;
        break;
      }
    }
    for (int k = 0; k < m_nIndexTags; ++k) {
      if (!GetTagTable()) Raise(sdktagerr::kNoTag);
      SDKTagBaseC* tag = GetTagTable()->FindTagByName(names[k]);
      SDKChoicePtrC c;
      tag->GetChoice(c);
      SDKTagIndexC r;
      r.tag = tag;
      r.min = c ? static_cast<long>(c->GetLong(sdkchoice::kFirst)) : 0;
      r.count = c ? c->GetCount() : 1;
      long last = c ? static_cast<long>(c->GetLong(sdkchoice::kLast)) : r.min;
      // Slots cover the span of values, not the number of choices: first -1 and last 2 make 2 -
      // (-1) + 1 = 4 slots, even if the choice lists fewer values. Without a choice the range is
      // 1.
      r.range = last - r.min + 1;
      if (r.range < 1) r.range = 1;
      m_pIndex.push_back(r);
      // Ranges multiply, so index tags with 4 and 3 values need 12 versions; a tag without index
      // tags keeps the single one.
      m_iIndexMax *= r.range;
      if (tag->GetTagNumber() == sdktagindex::kWindow) m_bWindowIndexed = true;
    }
  }
  m_pVersions[0] = std::make_unique<Set>(static_cast<size_t>(m_iIndexMax));
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "SDKTagC<T>::Initialize for %s setting m_pVersions(m_iIndexMax=%d)=0x%p", GetName(),
                static_cast<int>(m_iIndexMax), static_cast<void*>(&m_pVersions[0]));
}

template <class T>
void SDKTagC<T>::CopyScanValues() {
  NoteValueChange();
  m_pVersions[1] = m_pVersions[0] ? std::make_unique<Set>(*m_pVersions[0]) : nullptr;
}

template <class T>
void SDKTagC<T>::FreeScanValues() {
  NoteValueChange();
  m_pVersions[1].reset();
}

template <class T>
void SDKTagC<T>::SaveValue() {
  // Pushes a copy of the whole set, so the versions of all windows are saved, and the current
  // values stay in use.
  NoteValueChange();
  int side = Side();
  if (!m_pVersions[side]) Raise(kParam);
  m_pSavedValues[side].push_back(*m_pVersions[side]);
}

template <class T>
void SDKTagC<T>::RestoreValue() {
  NoteValueChange();
  int side = Side();
  if (m_pSavedValues[side].empty()) Raise(kParam);
  // The saved set is moved out before its emptied entry is popped; an empty stack has raised by
  // now, leaving the current values untouched.
  m_pVersions[side] = std::make_unique<Set>(std::move(m_pSavedValues[side].back()));
  m_pSavedValues[side].pop_back();
}

template <class T>
void SDKTagC<T>::FlushValue() {
  NoteValueChange();
  int side = Side();
  if (m_pSavedValues[side].empty()) Raise(kParam);
  // Drops the newest saved set and leaves the current values as they are.
  m_pSavedValues[side].pop_back();
}

template <class T>
typename SDKTagC<T>::Version& SDKTagC<T>::Current() {
  int side = Side();
  // Values used before the driver started (or a scan side that is gone)
  // are refused rather than followed.
  if (!m_pVersions[side]) Raise(kParam);
  long v = GetVersionIndex();
  return (*m_pVersions[side])[static_cast<size_t>(v)];
}

template <class T>
SDKValueArrayC<SDKLongC>* SDKTagC<T>::LongVersion() {
  // When T does not match, the branch is discarded at compile time, so the result is null and
  // Current cannot raise.
  if constexpr (std::is_same_v<T, SDKLongC>) return &Current();
  return nullptr;
}
template <class T>
SDKValueArrayC<SDKRationalC>* SDKTagC<T>::RationalVersion() {
  if constexpr (std::is_same_v<T, SDKRationalC>) return &Current();
  return nullptr;
}
template <class T>
SDKValueArrayC<SDKStringC>* SDKTagC<T>::AsciiVersion() {
  if constexpr (std::is_same_v<T, SDKStringC>) return &Current();
  return nullptr;
}

// The member bodies live in this source file, so a further value type needs its own instantiation
// here to link.
template class SDKTagC<SDKLongC>;
template class SDKTagC<SDKRationalC>;
template class SDKTagC<SDKStringC>;
