// Readable names of ISIS messages and tags for the driver log, and the text
// of one logged message. Names come from the numbers this system defines; a
// number without a name is shown as a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vz {

// How LogMessage shows a message's two arguments.
enum MessageArgKind : int {
  kArgPlain = 0,        // both as hex
  kArgTagCount16 = 1,   // tag; a 16-bit count it points to (leaving)
  kArgTagValue = 2,     // tag; the value itself
  kArgTagOut32 = 3,     // tag; a 32-bit value it points to (leaving)
  kArgTagText = 4,      // tag; the text it points to
  kArgTextFirst = 5,    // the first argument points to text
  kArgTagRational = 6,  // tag; two 32-bit values it points to
  kArgTagAffect = 7,    // tag; the tag number (16 bits) it points to (leaving)
  kArgTextSecond = 8,   // hex; the second argument points to text
};

// The message's name into the caller's buffer ("Message:0x999" when
// unknown); returns its argument kind, or -1 without a buffer.
int GetMessageName(uint32_t message, char* name, size_t size);
// "TAG_XRESOLUTION (0x11a)" and the choice index forms; the number itself
// ("0x000999") when unknown. Returns 0, or -1 without a buffer.
int GetTagName(uint32_t value, char* text, size_t size);
std::string TagName(uint32_t value);

// The ISISMSG line of a message entering (result null) or leaving the
// driver. The arguments are read as the message defines them.
std::string FormatIsisMessage(uint32_t message, uintptr_t arg1, const void* arg2, const int32_t* result);

// A line of a hex dump: "%08X " with the address, then " %02X" per byte.
std::string FormatHexDumpLine(uintptr_t address, const uint8_t* bytes, size_t count);

}  // namespace vz
