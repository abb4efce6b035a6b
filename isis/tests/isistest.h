// The small helpers tests share: the first argument of a tag message, a
// value carried in the pointer argument, and the ISIS code a call raised or
// a driver answered.
#pragma once

#include <cstdint>
#include <functional>

#include "isis/sdktype.h"

// lParam1 of a tag or choice message: the tag in the low word, the index
// (or a text length) in the high word.
inline int32_t Tag(uint16_t tag, uint16_t index = 0) {
  return static_cast<int32_t>(tag | (static_cast<uint32_t>(index) << 16));
}

// A number passed where a message takes a pointer (PIX_TAG_SET_LONG).
inline void* Value(intptr_t v) { return reinterpret_cast<void*>(v); }

// The SDKErrorC code that f throws, or 0 when it returns.
inline int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SDKErrorC& e) {
    return e.code;
  }
  return 0;
}

// The ISIS code of a driver's answer: an error raised in the driver comes
// widened, its code in the high word over the runtime's error word; results
// and plain codes pass unchanged.
inline int32_t AnswerCode(int32_t answer) {
  return answer < 0 && (static_cast<uint32_t>(answer) >> 16) != 0xFFFFu ? answer >> 16 : answer;
}
