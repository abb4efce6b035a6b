// The framework's trace log: a process-wide, thread-safe line log switched
// per category by a mask. Portable: the Windows settings (SETSCAN.INI) and
// the debugger output come in through SDKDebugHost.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// Trace categories (bits of the mask).
enum : int32_t {
  SDK_DEBUG_UNKNOWN = 1,
  SDK_DEBUG_SCSI_CMD = 2,
  SDK_DEBUG_SCSI_DATA = 4,
  SDK_DEBUG_ISIS_MSG = 8,
  SDK_DEBUG_SCAN_APP = 16,
  SDK_DEBUG_SCAN_THRD = 32,
  SDK_DEBUG_FILT_THRD = 64,
  SDK_DEBUG_TWAIN_API = 128,
  SDK_DEBUG_TWAIN = 256,
  SDK_DEBUG_ALWAYS = -1,  // category of the load and unload lines
};

// Mask values with a meaning of their own.
inline constexpr int32_t SDK_DEBUG_MASK_ALL = -1;
inline constexpr int32_t SDK_DEBUG_MASK_ALL_FLUSH = -2;

void SDKDebugPrint(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SDKDebugPrintUnknown(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SDKDebugPrintV(int32_t category, const char* format, va_list args);
void SDKDebugDump(int32_t category, const char* description, const void* data, size_t length);

// What the trace needs of its host. On Windows: the SDKDebug and SDKDebugFile
// keys of SETSCAN.INI section "Scanner", OutputDebugStringA and the thread
// id; natively: mask 0, no file, stderr.
struct SDKDebugHost {
  int32_t (*ReadMask)();
  std::string (*ReadFileName)();
  void (*DebuggerOutput)(const char* text);
  uint32_t (*CurrentThreadId)();
};

// The platform's default host.
SDKDebugHost SDKDebugDefaultHost();

// Replaces the host and forgets the initialisation, so that the next trace
// call initialises again with it (closing the current file first). For tests
// and for hosts that configure the trace in code.
void SDKDebugSetHost(const SDKDebugHost& host);

// True when a line of this category would be written now (initialises).
bool SDKDebugEnabled(int32_t category);
