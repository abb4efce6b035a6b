/*
 * Screens a link's text: one pass refuses control bytes, a second compares its start with the
 * three allowed schemes.
 */
#include "dialogs/linktarget.h"

#include <cctype>

namespace vz::dialogs {

bool IsSafeLinkTarget(std::string_view t) {
  for (char ch : t)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
  for (std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://"), std::string_view("mailto:")}) {
    if (t.size() <= scheme.size()) continue;
    bool match = true;
    for (size_t i = 0; i < scheme.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(t[i])) == scheme[i];
    if (match) return true;
  }
  return false;
}

}  // namespace vz::dialogs
