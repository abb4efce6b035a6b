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
  ClientRun run;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    run.output = "cannot start " + command + " (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(readEnd);
    return run;
  }
  run.output = vztest::CollectChild(pi.hProcess, readEnd, waitMs).output;
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  return run;
}

inline ClientRun RunClient(const std::string& arguments, DWORD waitMs = 30000) {
  return RunProgram("pixcap.exe " + arguments, waitMs);
}
