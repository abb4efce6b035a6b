// The tool's command line and its language setting.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vz::svc {

struct ToolCommandLine {
  std::optional<unsigned> language;  // "lang" <decimal id>
  bool ignoreMultiple = false;       // "ignore_multiple": no instance check
};

// Words may begin with "-" or "/" and compare without regard to case;
// "lang" takes the next word as its id (a missing or non-numeric id sets no
// language); other words are ignored.
ToolCommandLine WalkCommandLine(const std::vector<std::string>& words);

// "iLanguage" of setscan.ini: a decimal language id, or nothing for the
// default "XXXX", an empty value or a value that is no id.
std::optional<unsigned> ParseLanguageSetting(const std::string& value);

// The tool's own INI file: the module path with its last three characters
// replaced by "ini".
std::string ToolIniPath(const std::string& modulePath);

// The panel link library: the parent of the Windows folder (the folder cut
// at its last backslash), then the shared files folder.
std::string SharedLinkLibraryPath(const std::string& windowsFolder);

// INI values of the tool compare upper-cased.
std::string UpperCased(std::string text);

}  // namespace vz::svc
