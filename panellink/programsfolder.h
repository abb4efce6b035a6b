// The system's programs folder ("ProgramFilesDir"), under which the panel
// program and the help files are installed.
#pragma once

#include <windows.h>

#include <string>

// 0, or the registry status of the failed read.
LONG ReadProgramsFolder(std::string& folder);
