// The device's default-value table and its lookup by model group and key.
#pragma once

#include <cstdint>

// One row {key, value}. A text row has the key with bit 31 set and the
// address of a zero-terminated text as its value, so the value is
// pointer-sized. Key -1 opens the group of the model in the value, key -2 is a
// removed row, key 0 ends the table.
struct SDKDefaultRow {
  int32_t lKey;
  intptr_t lValue;
};

namespace sdkdefv {
constexpr int32_t kGroup = -1;
constexpr int32_t kRemoved = -2;
constexpr int32_t kEnd = 0;
constexpr uint32_t kTextBit = 0x80000000u;
inline int32_t TextKey(int32_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key) | kTextBit); }
}  // namespace sdkdefv

// Lookup over a table the caller keeps; made for a series of lookups in one
// model group. Rows ahead of the first group row belong to group -1.
class SDKDefaultValuesC {
 public:
  SDKDefaultValuesC(const SDKDefaultRow* table, long group) : m_lGroup(group), m_pTable(table) {}
  // A table the lookup may also change (SetValue, Remove).
  SDKDefaultValuesC(SDKDefaultRow* table, long group) : m_lGroup(group), m_pTable(table), m_pWritable(table) {}

  const SDKDefaultRow* FindEntry(long group, long key) const;
  long GetLong(long key, long fallback) const;
  const char* GetAscii(long key, const char* fallback) const;
  long SetValue(long key, long value);
  long Remove(long key);

 private:
  long m_lGroup;
  const SDKDefaultRow* m_pTable;
  SDKDefaultRow* m_pWritable = nullptr;  // null for a constant table
};
