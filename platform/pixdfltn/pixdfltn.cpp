// Stand-in for the ISIS default-driver library: memory, file reading,
// default message handling, error texts, byte inversion, and in-process
// driver handles with chains of drivers and zones on them.
#define VZ_BUILDING_ISISRT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/isisrt.h"
#include "platform/pixdfltn/pixhandle.h"

// ---- Memory ---------------------------------------------------------------

ISISRT_API void* PixMemAlloc(size_t size, uint32_t flags) {
  // Bit 0 of the flags asks for zeroed memory. A size of 0 becomes 1, because the C library may
  // answer null for an empty block and callers could not tell that from running out of memory.
  return (flags & 1) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
}
// Null is accepted, as free does nothing with it. Blocks must come from the allocators of this
// library, since another module may use a different C heap.
ISISRT_API void PixMemFree(void* memory) { std::free(memory); }
// Large blocks come from the same heap as small ones, so either free function takes either kind of
// block.
ISISRT_API void* PixMemAllocHuge(size_t size, uint32_t flags) { return PixMemAlloc(size, flags); }
ISISRT_API void PixMemFreeHuge(void* memory) { std::free(memory); }

// ---- Files ----------------------------------------------------------------

ISISRT_API intptr_t PixFileOpen(const char* name) {
  if (!name) return -1;
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Callers test for a negative value, so failure is mapped to -1. Sharing is for reading only:
  // while the handle is open, nobody else can open the file for writing.
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

ISISRT_API int32_t PixFileRead(intptr_t file, void* buffer, int32_t count) {
  // A negative count must be stopped here, because as a DWORD it would turn into a huge length.
  if (file < 0 || !buffer || count < 0) return -1;
  DWORD read = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(count), &read, nullptr)) return -1;
  // The count read is at most the count asked for, so it fits the signed answer. At the end of the
  // file ReadFile succeeds with 0 bytes, which gives the 0 callers stop at.
  return static_cast<int32_t>(read);
}

ISISRT_API int32_t PixFileClose(intptr_t file) {
  if (file < 0) return -1;
  return CloseHandle(reinterpret_cast<HANDLE>(file)) ? 0 : -1;
}

// ---- Default message handling --------------------------------------------

// Messages that no driver of a chain answers get a neutral answer: 0, or
// for PIX_DRV_GET_STRING the runtime's own text of the code.
ISISRT_API int32_t PixDefaultMessage(uintptr_t, uint32_t message, uintptr_t lParam1, void* lParam2) {
  // Only the low word identifies the message here; the high word is ignored. The buffer in lParam2
  // must have room for 128 bytes, the size passed on. The cast of lParam1 keeps its low 32 bits,
  // so a negative code arrives intact whether it was sign- or zero-extended: 0xFFFFFFFF becomes
  // -1.
  if ((message & 0xFFFF) == PIX_DRV_GET_STRING && lParam2)
    return PixErrorText(0, nullptr, static_cast<int32_t>(lParam1), static_cast<char*>(lParam2), 128);
  return 0;
}

// ---- Error texts ----------------------------------------------------------

namespace {

// Pairs a signed 16-bit code with its English text.
struct ErrorText {
  int16_t code;
  const char* text;
};

// Searched from the top, and the first match wins. A code without an entry gets the numbered text
// in PixErrorText, so a new code works before it has a line here.
const ErrorText kErrorTexts[] = {
    {PIX_ERR_NOTSTARTED, "The driver has not been started."},
    {PIX_ERR_NOPAGE, "No paper in the feeder."},
    {PIX_ERR_BADPARAMDATA, "Bad parameter data."},
    {PIX_ERR_TIMEOUT, "Time-out or abort."},
    {PIX_ERR_MEDIUM, "Medium error of the scanner."},
    {PIX_ERR_HARDWARE, "Hardware error of the scanner."},
    {PIX_ERR_SOFTWARE, "Software error."},
    {PIX_ERR_DEVICEBUSY, "The device is busy or held by another program."},
    {PIX_ERR_SEQUENCE, "Command sequence error."},
    {PIX_ERR_BATCHSEP, "Batch separator found."},
    {PIX_ERR_MEMORY, "Out of memory."},
    {PIX_ERR_PARAM, "Invalid parameter."},
    {PIX_ERR_NOTAG, "The driver does not support this tag."},
    {PIX_ERR_INIWRITE, "The settings file cannot be written."},
    {PIX_ERR_ENDZONE, "End of zone."},
    {PIX_ERR_UNKNOWN, "Unknown error."},
    {PIX_ERR_CANCEL, "Cancelled."},
    {PIX_ERR_DRIVERBUSY, "The driver is busy with another application."},
    {PIX_ERR_CMDPENDING, "Command still pending."},
    {PIX_ERR_CMDABORTED, "Command aborted."},
    {PIX_ERR_CMDINVALID, "Invalid command."},
    {PIX_ERR_BADADAPTER, "Invalid adapter."},
    {PIX_ERR_NODEVICE, "No device."},
    {PIX_ERR_CHECKCONDITION, "Check condition."},
    {PIX_ERR_RESERVATION, "Reservation conflict."},
    {PIX_ERR_CLOSING, "The driver is being closed."},
    {PIX_ERR_BADOPCODE, "Invalid command operation code."},
    {PIX_ERR_SHORTPAGE, "End of medium."},
    {PIX_ERR_ZEROREAD, "Zero-length read request."},
    {PIX_ERR_POWERONRESET, "The scanner reported a power-on reset."},
};

}  // namespace

// Reduces the code to 16 bits and looks it up in kErrorTexts. An unlisted code still gets a text
// and the answer 0, so 0 does not mean that the code was known.
ISISRT_API int32_t PixErrorText(uint32_t, const void*, int32_t code, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return PIX_ERR_PARAM;
  // Emptied first, so that a caller who ignores a negative answer for a driver name still finds a
  // terminated text.
  buffer[0] = '\0';
  // The test is on the unsigned value, so that the mask works on the plain bit pattern: 0xFF800005
  // has the high word 0xFF80 and is a request for a name.
  const uint32_t u = static_cast<uint32_t>(code);
  // The name of the driver that raised a code: not kept by this runtime.
  if ((u & 0xFFFF0000u) == 0xFF800000u) return PIX_ERR_PARAM;
  const int16_t code16 = SDKErrorCode16(code);
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code16) {
      // A text too long for the buffer is cut and still terminated.
      std::snprintf(buffer, static_cast<size_t>(size), "%s", e.text);
      return 0;
    }
  }
  // With code16 at -1234 the text reads "ISIS error -1234."
  std::snprintf(buffer, static_cast<size_t>(size), "ISIS error %d.", code16);
  return 0;
}

// ---- Byte inversion ---------------------------------------------------------

ISISRT_API void PixInvertBytes(const void* source, void* destination, uint16_t count) {
  if (!source || !destination) return;
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  // 0x0F becomes 0xF0. Source and destination may be the same buffer, but a destination that
  // starts inside the source range would overwrite bytes not read yet. At the largest count,
  // 65535, the index stops there and does not wrap.
  for (uint16_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(~s[i]);
}
