// A few values worked out from many tags, each kept under the key it was
// worked out under (the tag table's value stamp and whatever else it
// depends on). Within one page the window the window-indexed tags show
// switches back and forth (front, back, the all-windows rule), so one value
// per window is kept rather than one in all; the oldest goes first.
// Plain values only, so that it may live in a thread_local of a DLL.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

template <class Key, class Value, size_t N>
class SDKKeptValuesC {
 public:
  // The value kept under `key`, or null.
  const Value* Find(const Key& key) const {
    for (const Entry& e : m_entries)
      if (e.used && e.key == key) return &e.value;
    return nullptr;
  }
  void Keep(const Key& key, const Value& value) {
    Entry* slot = nullptr;
    for (Entry& e : m_entries)
      if (e.used && e.key == key) slot = &e;
    if (!slot) {
      slot = &m_entries[m_next];
      m_next = (m_next + 1) % N;
    }
    *slot = Entry{true, key, value};
  }
  void Clear() {
    for (Entry& e : m_entries) e.used = false;
  }

 private:
  struct Entry {
    bool used = false;
    Key key{};
    Value value{};
  };
  std::array<Entry, N> m_entries{};
  size_t m_next = 0;
};
