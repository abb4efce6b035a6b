// Reading the text values the panel program stores for the filters in the
// current user's registry.
#pragma once

#include <string>

namespace vzdev {

// The text of value `name` under HKEY_CURRENT_USER\`key`, at most 259
// characters. False when the key cannot be opened, the value is missing or
// is not a text (REG_SZ).
bool ReadUserRegistryText(const std::string& key, const char* name, std::string& text);

}  // namespace vzdev
