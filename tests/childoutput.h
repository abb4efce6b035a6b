// Collects a child test process's piped output and waits for its end, both
// within one bound. Reading the pipe to its end first would wait forever on a
// child that hangs with its output still open; here such a child is ended and
// the test sees what it printed before.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

namespace vztest {

struct ChildOutput {
  std::string output;
  DWORD exitCode = 0xFFFFFFFF;  // stays so when the child could not be run
  bool started = false, timedOut = false;
  DWORD elapsedMs = 0;  // from its start to its end
};

// Reads whatever the pipe holds now; false once the pipe is broken.
inline bool DrainPipe(HANDLE readEnd, std::string& into) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD n = 0;
    const DWORD ask = std::min<DWORD>(available, sizeof buffer);
    if (!ReadFile(readEnd, buffer, ask, &n, nullptr) || n == 0) return false;
    into.append(buffer, n);
  }
}

inline ChildOutput CollectChild(HANDLE process, HANDLE readEnd, DWORD waitMs) {
  ChildOutput r;
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  for (;;) {
    const bool pipeOpen = DrainPipe(readEnd, r.output);
    // Anything but a time-out counts as the end: Wine's handle of a Linux
    // program started this way cannot be waited on and fails at once.
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
      DrainPipe(readEnd, r.output);  // everything the child wrote before it ended
      break;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      r.timedOut = true;
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 10000);
      DrainPipe(readEnd, r.output);
      break;
    }
    // A child that closed its output is only waited for.
    WaitForSingleObject(process, pipeOpen ? 5 : static_cast<DWORD>(deadline - now));
  }
  GetExitCodeProcess(process, &r.exitCode);
  return r;
}

// Runs a command line (a Windows program, or under Wine also a Linux one by
// its Unix path) with its output and errors piped back, within one bound.
// The environment the caller set before the call is the child's.
inline ChildOutput RunChild(std::string command, DWORD waitMs) {
  ChildOutput r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    r.output = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
    return r;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const ULONGLONG begin = GetTickCount64();
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD error = GetLastError();
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    r.output = "cannot start " + command + " (error " + std::to_string(error) + ")";
    return r;
  }
  r = CollectChild(pi.hProcess, readEnd, waitMs);
  r.started = true;
  r.elapsedMs = static_cast<DWORD>(GetTickCount64() - begin);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(readEnd);
  return r;
}

// The command line that runs this test program again for its (disabled)
// child tests that `filter` names.
inline std::string SelfCommand(const std::string& filter) {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  return std::string("\"") + exe + "\" --gtest_also_run_disabled_tests --gtest_filter=" + filter;
}

}  // namespace vztest
