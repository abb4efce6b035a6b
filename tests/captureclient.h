// The capture client (pixcap.exe) run as a second process, as an application
// would run it: its output and exit code, with a bounded wait.
#pragma once

#include <windows.h>

#include <string>

#include "tests/childoutput.h"

struct ClientRun {
  std::string output;
  DWORD exitCode = 0xFFFFFFFF;  // stays so when the client could not be run
};

// Runs a command line (a Windows program, or under Wine also a Linux one
// by its Unix path) with its output captured.
inline ClientRun RunProgram(std::string command, DWORD waitMs = 30000) {
  const vztest::ChildOutput child = vztest::RunChild(command, waitMs);
  return {child.output, child.exitCode};
}

inline ClientRun RunClient(const std::string& arguments, DWORD waitMs = 30000) {
  return RunProgram("pixcap.exe " + arguments, waitMs);
}
