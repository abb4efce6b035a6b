/*
 * Builds the help file paths to try, from the exact language down to English, without checking
 * that they exist.
 */
#include "panellink/helppath.h"

#include <cstdio>

std::vector<std::string> HelpPathCandidates(std::string_view programsFolder, uint32_t languageId,
                                            std::string_view fileName) {
  std::vector<std::string> paths;
  // 0x0407 gives folders 0407, 0007 and 0009; 0x0409 gives 0009 twice.
  const uint32_t numbers[] = {languageId & 0xFFFF, languageId & 0x3FF, 9};
  for (uint32_t number : numbers) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "%04x", unsigned(number));
    std::string path;
    path.append(programsFolder).append("\\Zerin Electronics\\Help\\").append(folder).append("\\").append(fileName);
    // Strictly less leaves room for the zero: 259 characters at most.
    if (path.size() < kLinkMaxPath) paths.push_back(std::move(path));
  }
  return paths;
}
