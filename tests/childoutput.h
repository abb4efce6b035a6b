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
  DWORD exitCode = 0;
  bool timedOut = false;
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

}  // namespace vztest
