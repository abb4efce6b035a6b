// Whether the driver offers a language, by the maker's language list file
// "vtqlang.lst": section Languages maps numbers to names; the driver's own
// section, then section Common, says 1 (offered) or 0 (not) per name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vz {

// A value of the list file, or nothing when the key is absent.
using ListFileReader = std::function<std::optional<std::string>(const char* section, const char* key)>;

// Without a list file (null reader) every language is offered.
bool IsLanguageInList(uint32_t languageId, const std::string& driverSection, const ListFileReader& read);

}  // namespace vz
