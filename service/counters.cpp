#include "service/counters.h"

namespace vz::svc {

ClearResult ClearCounters(CScanner& scanner, bool modelCII, CounterRecord* readBack) {
  CounterRecord r;
  // Never write a record that was not read: it would carry zeros or stale
  // vendor bytes into the scanner.
  if (scanner.ReadCounter(r) != 0) return ClearResult::Failed;
  r.ScanCount = r.FrontLed = r.BackLed = r.JamCount = 0;
  r.LongDocument = 0;
  if (modelCII) r.ScsiTransMode = 0;  // the older model's transfer mode is not the tool's to change
  CounterRecord written = r;
  if (scanner.WriteCounter(written) != 0) return ClearResult::Failed;
  CounterRecord back = r;
  if (scanner.ReadCounter(back) != 0) return ClearResult::Failed;
  if (readBack) *readBack = back;
  const bool same = back.ScanCount == r.ScanCount && back.FrontLed == r.FrontLed && back.BackLed == r.BackLed &&
                    back.JamCount == r.JamCount && back.LongDocument == r.LongDocument &&
                    back.ScsiTransMode == r.ScsiTransMode;
  return same ? ClearResult::Done : ClearResult::CompareError;
}

}  // namespace vz::svc
