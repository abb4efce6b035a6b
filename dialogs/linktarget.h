// What a hot link may open: a web page or a mail address, nothing else.
#pragma once

#include <string_view>

namespace vz::dialogs {

// True for an http, https or mailto target (scheme in any case) with
// something after the scheme and no control characters.
bool IsSafeLinkTarget(std::string_view target);

}  // namespace vz::dialogs
