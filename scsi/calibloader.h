// Loading the calibration tables once per driver: from GAMMA.DAT when it is
// valid for the scanner now connected, else from the scanner itself, which
// then refreshes the cache file.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "scsi/calibtables.h"
#include "scsi/gammacache.h"

namespace vz {

// Reads one table from the scanner. Each call returns 0 or the negative
// driver error code of the failed READ.
class CalibrationReader {
 public:
  virtual ~CalibrationReader() = default;
  virtual int ReadContrast(int level, int bFront, int nColor, CalibrationTable& out) = 0;
  virtual int ReadBrightness(int code, CalibrationTable& out) = 0;
  virtual int ReadSlice(int side, CalibrationTable& out) = 0;
};

class CalibrationData {
 public:
  explicit CalibrationData(int model) : m_tables(model) {}

  // Makes sure the tables are loaded. Returns 0, or the error of a failed
  // threshold-table read; the tables then stay unloaded and the next call
  // starts over. Callers on several threads are serialised: the second waits
  // and finds the tables loaded.
  int LoadBrightnessContrastData(CalibrationReader& reader, const std::filesystem::path& cacheFile,
                                 const std::string& versionText, const CalibrationLog& log = {});

  // Frees every table and clears the loaded flag.
  void FreeBrightnessContrastData();

  bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

  // The tables; stable from a successful load until the next free.
  const CalibrationTables& Tables() const { return m_tables; }

 private:
  // Reads every table from the scanner into `m_tables`. A contrast or
  // brightness table that cannot be read becomes the identity table and
  // `fellBack` is set. Returns the code of a failed threshold read, else 0.
  int ReadAllFromScanner(CalibrationReader& reader, const CalibrationLog& log, bool& fellBack);

  std::mutex m_mutex;
  std::atomic<bool> m_loaded{false};
  CalibrationTables m_tables;
};

}  // namespace vz
