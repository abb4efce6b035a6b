/*
 * Carries counter values between the scanner's record and the dialog. ValuesOf and
 * RadioOfTransMode lead from a record to what is shown; ParseCount and TransModeOfRadio turn input
 * into values for SetCounters, the one function here that talks to the scanner.
 */
#include "service/counterform.h"

namespace vz::svc {

ModeRadio RadioOfTransMode(uint32_t mode) {
  switch (mode) {
    case 0: return ModeRadio::Mode20;
    case 1: return ModeRadio::Mode10;
    case 2: return ModeRadio::Mode5;
  }
  // A mode without a radio selects none, and TransModeOfRadio then gives nullopt, so a Set keeps
  // the device's own value.
  return ModeRadio::None;
}

std::optional<uint32_t> TransModeOfRadio(ModeRadio radio) {
  switch (radio) {
    case ModeRadio::Mode20: return 0;
    case ModeRadio::Mode10: return 1;
    case ModeRadio::Mode5: return 2;
    case ModeRadio::None: break;
  }
  return std::nullopt;
}

CounterValues ValuesOf(const CounterRecord& r) {
  return {r.ScanCount, r.FrontLed, r.BackLed, r.JamCount, r.LongDocument, r.ScsiTransMode};
}

SetResult SetCounters(CScanner& scanner, const CounterValues& v, CounterRecord* back) {
  // Filled by the read first, so fields the dialog does not show go back as the scanner gave them.
  CounterRecord r;
  if (scanner.ReadCounter(r) != 0) return SetResult::ReadFailed;
  r.ScanCount = v.total;
  r.FrontLed = v.frontLed;
  r.BackLed = v.backLed;
  r.JamCount = v.jam;
  r.LongDocument = v.longDocument;
  if (v.transMode) r.ScsiTransMode = *v.transMode;
  const CounterRecord written = r;
  if (scanner.WriteCounter(written) != 0) return SetResult::WriteFailed;
  CounterRecord read = r;
  if (scanner.ReadCounter(read) != 0) return SetResult::CompareError;
  if (back) *back = read;
  const bool same = read.ScanCount == r.ScanCount && read.FrontLed == r.FrontLed && read.BackLed == r.BackLed &&
                    read.JamCount == r.JamCount && read.LongDocument == r.LongDocument &&
                    read.ScsiTransMode == r.ScsiTransMode;
  return same ? SetResult::Done : SetResult::CompareError;
}

std::optional<uint32_t> ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  // Ten digits fit in 64 bits, so the test sees the true value: "4294967296" is refused, not
  // wrapped to 0.
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return uint32_t(v);
}

}  // namespace vz::svc
