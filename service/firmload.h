// The firmware loader: checks the whole S-record file, erases every flash
// sector its data touch, writes the blocks that hold data and reads each
// back. Reports to the Firm Load dialog through a FirmLoadReport.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/scanner.h"
#include "service/srecord.h"

namespace vz::svc {

// Status texts in the order the load shows them.
enum FirmLoadStatus : int { kStatusEmpty = 0, kStatusCheck = 1, kStatusErase = 2, kStatusWrite = 3, kStatusDone = 4 };
const char* FirmLoadStatusText(int status);

class FirmLoadReport {
 public:
  virtual ~FirmLoadReport() = default;
  virtual void Status(int status) {}
  virtual void Progress(int percent) {}
  virtual void Done(uint32_t bytes) {}
  virtual void Total(uint32_t bytes) {}
  virtual void Message(const std::string& text) {}  // a message box for the technician
  virtual void Diagnostic(const std::string& text) {}
};

enum class FirmLoadResult {
  Complete,
  FileRejected,   // nothing erased: the scanner keeps its firmware
  ScannerFailed,  // erase, write or read-back failed: the flash is half written
  Cancelled,      // stopped between blocks: the flash may be half written
};

struct FirmLoadOutcome {
  FirmLoadResult result = FirmLoadResult::FileRejected;
  bool flashChanged = false;  // a sector was erased
  uint32_t blocksWritten = 0;
};

// `scanner` null: nothing can be sent; the load fails at its first erase.
FirmLoadOutcome LoadMotFile(std::string_view file, CScanner* scanner, bool modelCII, FirmLoadReport& report,
                            const std::atomic<bool>* cancel = nullptr);

// Whether closing the dialog restarts the scanner into its firmware: only
// when asked and the flash holds a whole image (loaded, or never touched).
bool RestartAfterLoad(const FirmLoadOutcome& outcome, bool rebootFlag);

// What the technician must know and do after a load that stopped with the
// flash partly written; empty when the flash holds a whole image.
std::string HalfWrittenNotice(const FirmLoadOutcome& outcome);

}  // namespace vz::svc
