#include "sdklib/sdkdefv.h"

SDKDefaultRow* SDKDefaultValuesC::FindEntry(long group, long key) const {
    if (!m_pTable) return nullptr;
    long current = -1;
    for (SDKDefaultRow* row = m_pTable; row->key != sdkdefv::kEnd; ++row) {
        if (row->key == sdkdefv::kGroup) current = static_cast<long>(row->value);
        if (current == group && row->key == static_cast<int32_t>(key)) return row;
    }
    return nullptr;
}

long SDKDefaultValuesC::GetLong(long key, long fallback) const {
    const SDKDefaultRow* row = FindEntry(m_lGroup, key);
    return row ? static_cast<long>(static_cast<int32_t>(row->value)) : fallback;
}

const char* SDKDefaultValuesC::GetAscii(long key, const char* fallback) const {
    const SDKDefaultRow* row = FindEntry(m_lGroup, sdkdefv::TextKey(static_cast<int32_t>(key)));
    return row && row->value ? reinterpret_cast<const char*>(row->value) : fallback;
}

long SDKDefaultValuesC::SetValue(long key, long value) {
    if (SDKDefaultRow* row = FindEntry(m_lGroup, key)) row->value = value;
    return value;
}

long SDKDefaultValuesC::Remove(long key) {
    if (SDKDefaultRow* row = FindEntry(m_lGroup, key)) row->key = sdkdefv::kRemoved;
    return 0;
}
