#include "device/filterregistry.h"

#include <windows.h>

namespace vzdev {

bool ReadUserRegistryText(const std::string& key, const char* name, std::string& text) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  char value[260] = {};
  DWORD type = 0, size = sizeof value - 1;
  const LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(h);
  // A longer text does not fit the buffer and is refused whole.
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  value[size < sizeof value ? size : sizeof value - 1] = '\0';
  text = value;
  return true;
}

}  // namespace vzdev
