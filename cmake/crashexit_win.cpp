// Built into every Windows test program: a crash ends the program at once
// with the exception's code, so that a test run fails instead of waiting on
// the debugger that Wine would start for an unhandled exception.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fflush(stdout);
    std::fprintf(stderr, "test program crashed: exception 0x%08lx at %p", record->ExceptionCode,
                 record->ExceptionAddress);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        std::fprintf(stderr, " (%s %p)", record->ExceptionInformation[0] ? "writing" : "reading",
                     reinterpret_cast<void*>(record->ExceptionInformation[1]));
    HMODULE module = nullptr;
    char name[MAX_PATH] = {};
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record->ExceptionAddress), &module) &&
        GetModuleFileNameA(module, name, sizeof name))
        std::fprintf(stderr, " in %s+0x%llx", name,
                     static_cast<unsigned long long>(static_cast<const char*>(record->ExceptionAddress) -
                                                     reinterpret_cast<const char*>(module)));
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

const bool g_installed = [] {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&EndOnCrash);
    return true;
}();

}  // namespace
