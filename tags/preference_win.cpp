// The preference sets' store in the current user's registry.
#include <windows.h>

#include "tags/preference.h"

namespace {

// An open registry key, closed when it goes.
class RegKeyC {
 public:
  RegKeyC() = default;
  explicit RegKeyC(HKEY key) : m_key(key) {}
  ~RegKeyC() {
    // A null handle means nothing was opened, for instance after a failed RegOpenKeyExA, so there
    // is nothing to close.
    if (m_key) RegCloseKey(m_key);
  }
  RegKeyC(const RegKeyC&) = delete;
  RegKeyC& operator=(const RegKeyC&) = delete;
  // For the open call to fill, once per object: a second open through it would overwrite the first
  // handle, which would then never be closed.
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

class RegistryKeyC : public SDKPreferenceKeyC {
 public:
  explicit RegistryKeyC(HKEY key) : m_key(key) {}
  long SetDword(const char* name, uint32_t value) override {
    const DWORD v = value;
    return RegSetValueExA(m_key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  long SetText(const char* name, const std::string& text) override {
    // The byte count of a REG_SZ value includes the terminating zero, so "abc" is stored as 4
    // bytes.
    return RegSetValueExA(m_key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  long Query(const char* name, uint32_t& type, std::vector<uint8_t>& data, size_t maxBytes) override {
    // size carries the buffer's capacity in and the value's real length out. A longer value fails
    // with ERROR_MORE_DATA; type then stays as the caller set it, while data is not emptied.
    DWORD t = 0, size = static_cast<DWORD>(maxBytes);
    data.assign(maxBytes, 0);
    const LONG r = RegQueryValueExA(m_key.Get(), name, nullptr, &t, data.data(), &size);
    if (r != ERROR_SUCCESS) return r;
    type = t;
    data.resize(size);
    return 0;
  }

 private:
  RegKeyC m_key;
};

class RegistryStoreC : public SDKPreferenceStoreC {
 public:
  long CountSubkeys(const std::string& path, uint32_t& count) override {
    RegKeyC key;
    if (const LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.Out()); r != ERROR_SUCCESS)
      return r;
    DWORD n = 0;
    const LONG r = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    count = n;
    return r;
  }
  long SubkeyAt(const std::string& path, uint32_t index, size_t bufferChars, std::string& name) override {
    RegKeyC key;
    if (const LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.Out()); r != ERROR_SUCCESS)
      return r;
    std::string buf(bufferChars, '\0');
    // Going in, size counts the terminating zero; coming out, it does not. A 33-character buffer
    // thus takes a name of up to 32 characters, and a longer one returns ERROR_MORE_DATA, the same
    // 234 as kMoreData.
    DWORD size = static_cast<DWORD>(bufferChars);
    const LONG r = RegEnumKeyExA(key.Get(), index, buf.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) return r;
    name.assign(buf.c_str(), size < bufferChars ? size : bufferChars - 1);
    return 0;
  }
  long Create(const std::string& path, std::unique_ptr<SDKPreferenceKeyC>& out) override {
    HKEY key = nullptr;
    // Also succeeds on a key that already exists, whose values stay. KEY_WRITE gives no right to
    // read values, so Query needs a key from Open.
    const LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    out = std::make_unique<RegistryKeyC>(key);
    return 0;
  }
  long Open(const std::string& path, std::unique_ptr<SDKPreferenceKeyC>& out) override {
    HKEY key = nullptr;
    const LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return r;
    out = std::make_unique<RegistryKeyC>(key);
    return 0;
  }
  // RegDeleteKeyA takes the key's values with it but fails on a key that still has subkeys.
  long Delete(const std::string& path) override { return RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()); }
};

}  // namespace

std::unique_ptr<SDKPreferenceStoreC> SDKMakeRegistryPreferenceStore() { return std::make_unique<RegistryStoreC>(); }
