// What the driver may write into an INI file: a section name or a value that
// holds a line break (or, for a name, a bracket) would end its own line and
// start a section or key of the caller's choice.
#pragma once

#include <string_view>

inline bool SDKIniValueSafe(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

inline bool SDKIniSectionNameSafe(std::string_view name) {
  return name.find_first_of("\r\n[]") == std::string_view::npos;
}
