// Clearing the scanner's counters: read, zero, write, read back.
#pragma once

#include "service/scanner.h"

namespace vz::svc {

enum class ClearResult { Done, Failed, CompareError };

// Sets the four counts and long-document support to 0 and, where the model
// lets the transfer mode be set (the VZ-5280CII), the transfer mode to 0.
// Nothing is written when the first read fails. `readBack` gets the values
// read after the write.
ClearResult ClearCounters(CScanner& scanner, bool modelCII, CounterRecord* readBack = nullptr);

}  // namespace vz::svc
