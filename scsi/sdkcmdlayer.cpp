/*
 * Holds the parts of the command layer that do not depend on the device type: tracing, the
 * remembered CDB and sense bytes, and the step from sense data to a thrown code. The template's
 * command forms record the CDB before calling the device; on CHECK CONDITION, CheckStatus fetches
 * the sense, KeepSense stores it and ThrowForSense judges it against that CDB.
 */
#include "scsi/sdkcmdlayer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "scsi/scsistatus.h"

// Must stay recursive: some ExecRead forms hold it when ReadTraced locks it again.
std::recursive_mutex g_csCommand;

namespace {
// -1 until the first read of the switch; then 0 or 1 for the process.
std::atomic<int32_t> g_nClearReadBuffer{-1};

constexpr uint8_t kOpRead10 = 0x28;
constexpr uint8_t kDataTypeImage = 0x00;
}  // namespace

uint32_t SDKCommandLayerC::GetScsiTransferSize(int32_t adapter) const {
  std::optional<uint32_t> answer;
  if (m_pfnGetScsiMaxTransferSize) answer = m_pfnGetScsiMaxTransferSize(adapter);
  return ClampScsiTransferSize(answer);
}

uint32_t SDKCommandLayerC::GetCdbLength(const uint8_t* cdb) { return cdb ? ::GetCdbLength(cdb[0]) : 6; }

const char* SDKCommandLayerC::GetCommandName(const uint8_t* cdb) { return cdb ? ::GetCommandName(cdb[0]) : ""; }

bool SDKCommandLayerC::ClearReadBufferOn() {
  int32_t value = g_nClearReadBuffer.load();
  if (value < 0) {
    // The first instance to ask decides for the whole process; any non-zero setting is stored as
    // 1.
    value = ReadIniInt("ClearReadBuffer", 1) != 0 ? 1 : 0;
    g_nClearReadBuffer.store(value);
  }
  return value != 0;
}

void SDKCommandLayerC::ResetClearReadBufferSwitch() { g_nClearReadBuffer.store(-1); }

void SDKCommandLayerC::WriteCdbTrace(const uint8_t* cdb, const uint8_t* data, uint32_t cdbLength, uint32_t dataLength,
                                     const char* name) {
  const uint32_t shownCdb = cdbLength ? cdbLength : GetCdbLength(cdb);
  std::span<const uint8_t> cdbBytes = cdb ? std::span<const uint8_t>(cdb, shownCdb) : std::span<const uint8_t>();
  std::span<const uint8_t> dataBytes = data ? std::span<const uint8_t>(data, dataLength) : std::span<const uint8_t>();
  std::string line;
  try {
    line = FormatCdbTrace(cdbBytes, shownCdb, dataBytes, name);
  } catch (const std::bad_alloc&) {
    // When memory runs out while formatting, the log still gets the bare command name.
    WriteLogFile(name ? name : GetCommandName(cdb));
    return;
  }
  DebugOutput((line + "\r\n").c_str());
  WriteLogFile(line.c_str());
}

void SDKCommandLayerC::TraceIfLogOn(const uint8_t* cdb, uint32_t cdbLength, const uint8_t* data, uint32_t dataLength,
                                    const char* name) {
  if (!IsDriverLogOn()) return;
  WriteCdbTrace(cdb, data, cdbLength, dataLength, name);
}

void SDKCommandLayerC::KeepSense(const SenseData& sense) {
  // Copied before the log check, so GetLastSense is current even with the log off.
  std::memcpy(m_abLastSense, sense.GetBuffer(), SenseData::kSize);
  if (!IsDriverLogOn()) return;
  std::string line;
  try {
    line = FormatSenseTrace(sense.Bytes());
  } catch (const std::bad_alloc&) {
    WriteLogFile("DATA:Unknown");
    return;
  }
  DebugOutput((line + "\r\n").c_str());
  WriteLogFile(line.c_str());
}

void SDKCommandLayerC::SetCurrentCdb(const uint8_t* cdb, uint32_t length) {
  if (!cdb) {
    m_dwCurrentCdbLength = 0;
    return;
  }
  if (length == 0) length = ::CdbLengthByGroup(cdb[0]);
  // A length still unknown falls back to 6, and a longer CDB is cut to the 16 bytes kept.
  length = std::min<uint32_t>(length == 0 ? 6 : length, sizeof m_abCurrentCdb);
  std::memcpy(m_abCurrentCdb, cdb, length);
  m_dwCurrentCdbLength = length;
}

void SDKCommandLayerC::ThrowForSense(const SenseData& sense) {
  const SenseVerdict verdict = JudgeSense(sense);
  if (verdict.shortTransfer) {
    m_dwLastResidue = verdict.residue;
    // Only an image-data READ that ends short is the end of a page; a short
    // calibration, size, service or paper-status read only reports it.
    const bool imageRead =
        m_dwCurrentCdbLength >= 3 && m_abCurrentCdb[0] == kOpRead10 && m_abCurrentCdb[2] == kDataTypeImage;
    if (imageRead) {
      // A prescan skips the panel count but still advances the page counters below.
      if (!IsPrescanRunning()) SendPanelCount(-1);
      AdvancePageCounters(ScansBothSidesPerSheet() ? 2 : 1, 1);
    }
  }
  // Throws last, so the residue and counters are already updated when the caller catches the code.
  SDKThrow(verdict.code);
}
