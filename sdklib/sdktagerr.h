// Error codes raised by the tag machinery. Failures travel as thrown
// negative ISIS codes (plain int), as everywhere in the driver.
#pragma once

namespace sdktagerr {
constexpr int kNoMemory = -4500;  // out of memory
constexpr int kParam = -4501;     // invalid index, argument or text
constexpr int kNoTag = -4502;     // the driver has no such tag
constexpr int kWrite = -4512;     // the settings file could not be written
constexpr int kSoftware = -4433;  // internal failure

[[noreturn]] inline void Raise(int code) { throw code; }
}  // namespace sdktagerr
