// The driver's language and the path of its help file.
#include <windows.h>

#include <cstring>
#include <string>

#include "panellink/helppath.h"
#include "panellink/panelchannel.h"
#include "panellink/panellink.h"
#include "panellink/programsfolder.h"

extern "C" {

int32_t GetDriverLangID() {
  // An iLanguage entry in the INI file wins over the user's Windows language, which is only the
  // fallback.
  return static_cast<int32_t>(GetPrivateProfileIntA("Options", "iLanguage", GetUserDefaultLangID(), "SETSCAN.INI"));
}

int32_t GetDriverHelpPath(char* path, const char* fileName) {
  const std::string file = BoundedText(fileName);
  // Stays the bare file name when the folder cannot be read or no candidate exists.
  std::string result = file;
  std::string folder;
  if (ReadProgramsFolder(folder) == ERROR_SUCCESS) {
    for (const std::string& candidate : HelpPathCandidates(folder, static_cast<uint32_t>(GetDriverLangID()), file)) {
      const DWORD attributes = GetFileAttributesA(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result = candidate;
        break;
      }
    }
  }
  // The caller's buffer must have room for the text and its terminating zero. The returned length
  // leaves the zero out.
  if (path != nullptr) std::memcpy(path, result.c_str(), result.size() + 1);
  return static_cast<int32_t>(result.size());
}

}  // extern "C"
