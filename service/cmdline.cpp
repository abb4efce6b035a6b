/*
 * Turns command-line words and INI text into settings and builds two file paths, by string work
 * alone without touching a file.
 */
#include "service/cmdline.h"

#include <cctype>

namespace vz::svc {

namespace {

std::string Word(const std::string& w) {
  std::string s = w.substr(!w.empty() && (w[0] == '-' || w[0] == '/') ? 1 : 0);
  return UpperCased(std::move(s));
}

// Takes one to five digits, so v stays within 99999 and cannot overflow before the range test:
// "1041" gives 1041, "0" and "65536" give none.
std::optional<unsigned> LanguageId(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + unsigned(c - '0');
  }
  if (v == 0 || v > 0xFFFF) return std::nullopt;
  return v;
}

}  // namespace

std::string UpperCased(std::string text) {
  // toupper is undefined for most negative values, and a plain char can be negative, hence the
  // cast.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

ToolCommandLine WalkCommandLine(const std::vector<std::string>& words) {
  ToolCommandLine line;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string w = Word(words[i]);
    if (w == "LANG") {
      if (i + 1 < words.size()) {
        if (auto id = LanguageId(words[i + 1])) line.language = id;
        // Skips the word after "lang" even when it is no id, so "lang ignore_multiple" leaves
        // ignoreMultiple false.
        ++i;
      }
    } else if (w == "IGNORE_MULTIPLE") {
      line.ignoreMultiple = true;
    }
  }
  return line;
}

std::optional<unsigned> ParseLanguageSetting(const std::string& value) {
  if (value.empty() || value == "XXXX") return std::nullopt;
  return LanguageId(value);
}

std::string ToolIniPath(const std::string& modulePath) {
  if (modulePath.size() < 3) return modulePath + "ini";
  return modulePath.substr(0, modulePath.size() - 3) + "ini";
}

std::string SharedLinkLibraryPath(const std::string& windowsFolder) {
  // "C:\WINDOWS" is cut to "C:"; a name without a backslash is kept whole.
  const size_t cut = windowsFolder.rfind('\\');
  const std::string parent = cut == std::string::npos ? windowsFolder : windowsFolder.substr(0, cut);
  return parent + "\\Program Files\\Zerin Electronics\\Shared Files\\panellink.dll";
}

}  // namespace vz::svc
