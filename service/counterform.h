// The counter dialog's values and its Set: the six leading fields of the
// counter record, the transfer-mode radio, and the write with its compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/scanner.h"

namespace vz::svc {

struct CounterValues {
  uint32_t total = 0, frontLed = 0, backLed = 0, jam = 0, longDocument = 0;
  std::optional<uint32_t> transMode;  // none when no radio is selected
};

// Radio choices of the transfer mode: device 0 "20MB/s", 1 "10MB/s", 2 "5 MB/s".
enum class ModeRadio { None, Mode5, Mode10, Mode20 };
ModeRadio RadioOfTransMode(uint32_t mode);
std::optional<uint32_t> TransModeOfRadio(ModeRadio radio);

CounterValues ValuesOf(const CounterRecord& r);

enum class SetResult { Done, ReadFailed, WriteFailed, CompareError };

// Read, put the dialog's six values in (a transfer mode of none keeps the
// one read), write, read back and compare. Nothing is written when the
// first read fails. `back` gets the record read back.
SetResult SetCounters(CScanner& scanner, const CounterValues& v, CounterRecord* back = nullptr);

// An edit's text as a count, 0 to 4294967295 in decimal; none otherwise.
std::optional<uint32_t> ParseCount(const std::string& text);

}  // namespace vz::svc
