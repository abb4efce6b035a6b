/*
 * Loads a firmware file into the scanner's flash and tells what state the flash is left in.
 * LoadMotFile parses the whole file, erases the listed sectors, then writes and verifies block by
 * block, reporting each phase; a failure or cancel ends it early. RestartAfterLoad and
 * HalfWrittenNotice then judge its outcome by result and flashChanged.
 */
#include "service/firmload.h"

#include <cstdio>
#include <cstring>

namespace vz::svc {

const char* FirmLoadStatusText(int status) {
  static const char* const kTexts[] = {"", "Check Motorola-S file...", "Flash Erase...", "Flash Writing...",
                                       "Firm load complete."};
  return status >= 0 && status < 5 ? kTexts[status] : "";
}

namespace {

std::string HexLine(const uint8_t* b) {
  std::string s;
  char t[4];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(t, sizeof t, "%02X ", b[i]);
    s += t;
  }
  return s;
}

}  // namespace

FirmLoadOutcome LoadMotFile(std::string_view file, CScanner* scanner, bool modelCII, FirmLoadReport& report,
                            const std::atomic<bool>* cancel) {
  FirmLoadOutcome out;
  auto cancelled = [&] { return cancel && cancel->load(); };
  report.Status(kStatusCheck);
  const ParseResult parsed = ParseMotorolaS(file, modelCII);
  if (!parsed.ok) {
    report.Diagnostic("line " + std::to_string(parsed.line) + ": " + parsed.problem);
    report.Message("Check Motorola-S file.");
    return out;
  }
  const FirmwareImage& img = parsed.image;
  // Last point where a cancel leaves the flash untouched: the erase loop does not look at it, so a
  // cancel during the erase waits for the first block.
  if (cancelled()) {
    out.result = FirmLoadResult::Cancelled;
    return out;
  }
  report.Progress(10);
  report.Status(kStatusErase);
  for (uint32_t sector : img.eraseList) {
    // Set before the erase, since a failed one may already have changed the sector; with no
    // scanner it stays false.
    out.flashChanged = scanner != nullptr;
    if (scanner == nullptr || scanner->FlashErase(sector) != 0) {
      report.Diagnostic("erase of sector " + std::to_string(sector) + " failed");
      report.Message("Check scanner.");
      out.result = FirmLoadResult::ScannerFailed;
      return out;
    }
  }
  report.Progress(20);
  report.Status(kStatusWrite);
  const uint32_t total = uint32_t(img.writeList.size()) * kFlashBlock;
  report.Total(total);
  report.Done(0);
  uint8_t readBack[kFlashBlock];
  uint32_t done = 0;
  for (uint32_t block : img.writeList) {
    if (cancelled()) {
      out.result = FirmLoadResult::Cancelled;
      return out;
    }
    const uint8_t* data = img.bytes.data() + block;
    // Cleared so that after a failed write the diagnostic shows zeros, not the previous block.
    std::memset(readBack, 0, sizeof readBack);
    const bool wrote = scanner->FlashWrite(block, kFlashBlock, data) == 0;
    const bool read = wrote && scanner->FlashRead(block, kFlashBlock, readBack) == 0;
    if (!read || std::memcmp(data, readBack, kFlashBlock) != 0) {
      report.Diagnostic(HexLine(data));
      report.Diagnostic(HexLine(readBack));
      report.Message("Check scanner.");
      out.result = FirmLoadResult::ScannerFailed;
      return out;
    }
    ++out.blocksWritten;
    done += kFlashBlock;
    report.Done(done);
    // Writing covers 20 to 100 percent: one of four blocks done gives 20 + 80 / 4 = 40. The 64-bit
    // product keeps large images from overflowing.
    report.Progress(20 + int(uint64_t(done) * 80 / (total ? total : 1)));
  }
  report.Progress(100);
  report.Status(kStatusDone);
  out.result = FirmLoadResult::Complete;
  return out;
}

bool RestartAfterLoad(const FirmLoadOutcome& outcome, bool rebootFlag) {
  if (!rebootFlag) return false;
  // A rejected file or a cancel before the erase leaves flashChanged false, so the old firmware
  // may still be restarted.
  return outcome.result == FirmLoadResult::Complete || !outcome.flashChanged;
}

std::string HalfWrittenNotice(const FirmLoadOutcome& outcome) {
  if (outcome.result == FirmLoadResult::Complete || !outcome.flashChanged) return {};
  return "The flash is half-written: the scanner stays in its boot loader and cannot start its firmware. Load the "
         "firmware file again before restarting the scanner.";
}

}  // namespace vz::svc
