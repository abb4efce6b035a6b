// Built into every Windows test program: a crash ends the program at once
// with the exception's code, so that a test run fails instead of waiting on
// the debugger that Wine would start for an unhandled exception.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

DWORD g_mainThread = 0;

// "module+offset" of an address, so a crash report can be resolved later
// against the build's binaries.
void PrintWhere(const void* address) {
  HMODULE module = nullptr;
  char name[MAX_PATH] = {};
  if (address &&
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) &&
      module && GetModuleFileNameA(module, name, sizeof name))
    std::fprintf(
        stderr, " in %s+0x%llx", name,
        static_cast<unsigned long long>(static_cast<const char*>(address) - reinterpret_cast<const char*>(module)));
}

// The faulting thread's calling frames, unwound from the exception's context.
void PrintFrames(const CONTEXT* at) {
  CONTEXT context = *at;
  // A call through a null pointer: the caller's return address is on top of
  // the stack.
  if (!context.Rip && context.Rsp) {
    context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
    context.Rsp += 8;
    std::fprintf(stderr, "  called from %p", reinterpret_cast<void*>(context.Rip));
    PrintWhere(reinterpret_cast<void*>(context.Rip));
    std::fprintf(stderr, "\n");
  }
  for (int frame = 0; frame < 24 && context.Rip; ++frame) {
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (frame > 0) {
      std::fprintf(stderr, "  frame %d: %p", frame, reinterpret_cast<void*>(context.Rip));
      PrintWhere(reinterpret_cast<void*>(context.Rip));
      std::fprintf(stderr, "\n");
    }
    if (!entry) {  // a leaf function: its return address is on top of the stack
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, entry, &context, &handlerData, &establisher, nullptr);
  }
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  std::fflush(stdout);
  std::fprintf(stderr, "test program crashed: exception 0x%08lx at %p", record->ExceptionCode,
               record->ExceptionAddress);
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    std::fprintf(stderr, " (%s %p)",
                 record->ExceptionInformation[0] == 8 ? "executing"
                 : record->ExceptionInformation[0]    ? "writing"
                                                      : "reading",
                 reinterpret_cast<void*>(record->ExceptionInformation[1]));
  PrintWhere(record->ExceptionAddress);
  const DWORD thread = GetCurrentThreadId();
  std::fprintf(stderr, " on thread %lu%s\n", thread, thread == g_mainThread ? " (main)" : "");
  PrintFrames(info->ContextRecord);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() and std::terminate end the program without flushing stdout, so
// the failures GoogleTest had printed so far would be lost with it.
void EndOnAbort(int) {
  std::fflush(stdout);
  std::fprintf(stderr, "test program aborted\n");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

void EndOnTerminate() {
  std::fflush(stdout);
  const char* what = "no exception";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception of unknown type";
    }
  }
  std::fprintf(stderr, "test program terminated (%s)\n", what);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

const bool g_installed = [] {
  g_mainThread = GetCurrentThreadId();
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&EndOnCrash);
  std::signal(SIGABRT, &EndOnAbort);
  std::set_terminate(&EndOnTerminate);
  return true;
}();

}  // namespace
