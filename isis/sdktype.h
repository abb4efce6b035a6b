// Basic types shared by the whole framework: error codes travel as C++
// exceptions carrying a negative ISIS code.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "isis/sdkisis.h"

// A negative ISIS error code raised inside the driver. The dispatch turns it
// into the message's result at the PixMain boundary; the scan thread turns it
// into an error message on its queue.
struct SDKErrorC {
  int32_t code;
};

[[noreturn]] inline void SDKThrow(int32_t code) { throw SDKErrorC{code}; }

// The ISIS code of the exception being handled, for every place where an
// exception must stop (the PixMain boundary, every thread entry and window
// procedure, every call into outside code): an SDKErrorC gives its own code,
// an allocation failure PIX_ERR_MEMORY, and anything else `foreign`
// (PIX_ERR_SOFTWARE unless the boundary names its own). Outside a handler:
// `foreign`.
inline int32_t SDKCurrentErrorCode(int32_t foreign = PIX_ERR_SOFTWARE) noexcept {
  const std::exception_ptr current = std::current_exception();
  if (!current) return foreign;
  try {
    std::rethrow_exception(current);
  } catch (const SDKErrorC& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return PIX_ERR_MEMORY;
  } catch (...) {
    return foreign;
  }
}

// The 16-bit ISIS code of a plain or widened 32-bit code: the low word of a
// plain negative code (high word 0xFFFF), otherwise the high word.
constexpr int16_t SDKErrorCode16(int32_t code) {
  const uint32_t u = static_cast<uint32_t>(code);
  return (u >> 16) == 0xFFFFu ? static_cast<int16_t>(u & 0xFFFFu) : static_cast<int16_t>(u >> 16);
}

// A plain negative code widened with the error word of the instance:
// (code << 16) | word. Codes that are already widened pass unchanged.
constexpr int32_t SDKWidenError(int32_t code, uint16_t errorWord) {
  const uint32_t u = static_cast<uint32_t>(code);
  if ((u >> 16) != 0xFFFFu) return code;
  return static_cast<int32_t>((u << 16) | errorWord);
}
