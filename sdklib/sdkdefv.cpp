/*
 * Finds a model group's defaults by scanning a table from the top until the end key, and changes
 * rows in place when the table is writable.
 */
#include "sdklib/sdkdefv.h"

const SDKDefaultRow* SDKDefaultValuesC::FindEntry(long group, long key) const {
  if (!m_pTable) return nullptr;
  long current = -1;
  for (const SDKDefaultRow* row = m_pTable; row->lKey != sdkdefv::kEnd; ++row) {
    // The group changes before the comparison, so a group row belongs to the group it opens.
    if (row->lKey == sdkdefv::kGroup) current = static_cast<long>(row->lValue);
    if (current == group && row->lKey == static_cast<int32_t>(key)) return row;
  }
  return nullptr;
}

long SDKDefaultValuesC::GetLong(long key, long fallback) const {
  const SDKDefaultRow* row = FindEntry(m_lGroup, key);
  return row ? static_cast<long>(static_cast<int32_t>(row->lValue)) : fallback;
}

const char* SDKDefaultValuesC::GetAscii(long key, const char* fallback) const {
  // Key 5 is sought as 0x80000005, apart from the number row 5.
  const SDKDefaultRow* row = FindEntry(m_lGroup, sdkdefv::TextKey(static_cast<int32_t>(key)));
  return row && row->lValue ? reinterpret_cast<const char*>(row->lValue) : fallback;
}

long SDKDefaultValuesC::SetValue(long key, long value) {
  const SDKDefaultRow* row = FindEntry(m_lGroup, key);
  if (row && m_pWritable) m_pWritable[row - m_pTable].lValue = value;
  return value;
}

long SDKDefaultValuesC::Remove(long key) {
  const SDKDefaultRow* row = FindEntry(m_lGroup, key);
  // Writing kEnd instead would cut off the rows behind.
  if (row && m_pWritable) m_pWritable[row - m_pTable].lKey = sdkdefv::kRemoved;
  return 0;
}
