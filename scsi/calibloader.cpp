/*
 * Fills the calibration tables once and holds them until they are freed, trying the cache file
 * first and the scanner second. Loading and freeing run under one mutex, while an atomic flag,
 * raised only once the tables are filled, lets later calls return without locking. A scanner read
 * walks the contrast, brightness and slice slots in turn; only a slice failure ends it early.
 */
#include "scsi/calibloader.h"

#include <cstdio>

namespace vz {

namespace {

CalibrationTable& Allocated(CalibrationSlot& slot) {
  if (!slot) slot = std::make_unique<CalibrationTable>();
  return *slot;
}

}  // namespace

int CalibrationData::ReadAllFromScanner(CalibrationReader& reader, const CalibrationLog& log, bool& fellBack) {
  char line[128];
  for (int level = 1; level <= kContrastLevels; ++level) {
    for (int slot = 0; slot < kContrastSlots; ++slot) {
      int bFront = 0, nColor = 0;
      CalibrationSlot* s = m_tables.GetContrastTableSlot(level, slot, &bFront, &nColor);
      if (!s) continue;
      CalibrationTable& table = Allocated(*s);
      // The reader gets bFront and nColor, which the slot lookup derived from the slot number:
      // slot 8 asks for the back side, colour 2.
      if (const int rc = reader.ReadContrast(level, bFront, nColor, table); rc != 0) {
        if (log) {
          std::snprintf(line, sizeof line, "ReadContrast error %d; nColor=%d, bFront=%d, nContrast=%d", rc, nColor,
                        bFront, level);
          log(line);
        }
        // Overwrites all 256 entries, so nothing of a partly read table survives.
        FillIdentity(table);
        fellBack = true;
      }
    }
  }
  for (int code = 0; code < kBrightnessCodes; ++code) {
    CalibrationSlot* s = m_tables.GetBrightnessTableSlot(code);
    if (!s) continue;
    CalibrationTable& table = Allocated(*s);
    if (const int rc = reader.ReadBrightness(code, table); rc != 0) {
      if (log) {
        std::snprintf(line, sizeof line, "ReadBrightness error %d; nColor=%d", rc, code);
        log(line);
      }
      FillIdentity(table);
      fellBack = true;
    }
  }
  for (int side = 0; side < kSliceSides; ++side) {
    // Slice slots exist on every model, so the pointer needs no null check. A failure has no
    // identity fallback and returns before the loaded flag is set.
    if (const int rc = reader.ReadSlice(side, Allocated(*m_tables.GetSliceTableSlot(side))); rc != 0) return rc;
  }
  return 0;
}

int CalibrationData::LoadBrightnessContrastData(CalibrationReader& reader, const std::filesystem::path& cacheFile,
                                                const std::string& versionText, const CalibrationLog& log) {
  if (IsLoaded()) return 0;
  std::lock_guard lock(m_mutex);
  if (IsLoaded()) return 0;  // another thread loaded them while this one waited

  if (ReadBrightnessContrastData(cacheFile, versionText, m_tables, log)) {
    // The release store pairs with the acquire load in IsLoaded: a thread that sees true without
    // the lock also sees the table contents.
    m_loaded.store(true, std::memory_order_release);
    return 0;
  }

  // Drops whatever a failed cache read may have left, so the scanner read starts from empty slots.
  m_tables.Clear();
  bool fellBack = false;
  if (const int rc = ReadAllFromScanner(reader, log, fellBack); rc != 0) return rc;
  m_loaded.store(true, std::memory_order_release);

  // An identity table stands in for a table the scanner did not deliver this
  // time; caching it would make a passing error the unit's calibration.
  if (fellBack) {
    if (log) log("SaveBrightnessContrastData skipped: a table was not read from the scanner");
    return 0;
  }
  // The load returns 0 whatever becomes of the save, as the tables are already in memory.
  SaveBrightnessContrastData(cacheFile, versionText, m_tables, log);
  return 0;
}

void CalibrationData::FreeBrightnessContrastData() {
  std::lock_guard lock(m_mutex);
  if (!IsLoaded()) return;
  m_tables.Clear();
  m_loaded.store(false, std::memory_order_release);
}

}  // namespace vz
