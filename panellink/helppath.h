// Where the driver's help file for a language is looked for. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kLinkMaxPath = 260;  // with the terminating zero

// "<programs>\Zerin Electronics\Help\<number>\<file>" for the language id
// (low 16 bits), its primary language (low 10 bits) and English (9), in that
// order. A path that would not fit kLinkMaxPath is left out.
std::vector<std::string> HelpPathCandidates(std::string_view programsFolder, uint32_t languageId,
                                            std::string_view fileName);
