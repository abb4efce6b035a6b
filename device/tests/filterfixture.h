// A driver stand-in for the filter tests: tag values, settings keys,
// registry texts and calibration tables set by the test, log lines kept.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/filterproc.h"
#include "scsi/calibtables.h"

namespace vzdev::testing {

class FakeFilterHost : public FilterHost {
 public:
  bool FilterLogOn() override { return logOn; }
  void FilterLogLine(const std::string& line) override { log.push_back(line); }
  int32_t FilterIniInt(const char* section, const char* key, int32_t fallback) override {
    const auto it = ini.find(std::string(section ? section : "") + "/" + key);
    return it == ini.end() ? fallback : it->second;
  }
  bool CalibrationLoaded() override { return tables != nullptr; }
  const uint8_t* ContrastTable(int level, int slot) override {
    const vz::CalibrationSlot* s = tables ? tables->GetContrastTableSlot(level, slot) : nullptr;
    return s && *s ? (*s)->data() : nullptr;
  }
  const uint8_t* BrightnessTable(int code) override {
    const vz::CalibrationSlot* s = tables ? tables->GetBrightnessTableSlot(code) : nullptr;
    return s && *s ? (*s)->data() : nullptr;
  }
  const uint8_t* ThresholdTable(int side) override {
    const vz::CalibrationSlot* s = tables ? tables->GetSliceTableSlot(side) : nullptr;
    return s && *s ? (*s)->data() : nullptr;
  }
  FilterSettings FilterSettingsNow() override { return settings; }
  int32_t LimitImageWidth(int32_t width) override { return width; }
  int32_t GetXPositionWithMargin(int32_t marginMm) override { return xPositionWithMargin + 0 * marginMm; }
  bool ReadRegistryText(const std::string& key, const char* name, std::string& text) override {
    keysRead.push_back(key);
    const auto it = registry.find(key + "/" + name);
    if (it == registry.end()) return false;
    text = it->second;
    return true;
  }
  bool Logged(const std::string& part) const {
    for (const std::string& l : log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Loads every table of the model: contrast level L slot s maps i to
  // (i + L + s) clamped, brightness code c holds offset c - 3 at every
  // entry, thresholds are 100 (front) and 150 (back).
  void LoadTables(int model) {
    settings.model = model;
    tables = std::make_unique<vz::CalibrationTables>(model);
    for (int level = 1; level <= vz::kContrastLevels; ++level)
      for (int slot = 0; slot < vz::kContrastSlots; ++slot)
        if (vz::CalibrationSlot* s = tables->GetContrastTableSlot(level, slot)) {
          *s = std::make_unique<vz::CalibrationTable>();
          for (int i = 0; i < 256; ++i) (**s)[i] = uint8_t(std::min(255, i + level + slot));
        }
    for (int code = 0; code < vz::kBrightnessCodes; ++code)
      if (vz::CalibrationSlot* s = tables->GetBrightnessTableSlot(code)) {
        *s = std::make_unique<vz::CalibrationTable>();
        (**s).fill(uint8_t(int8_t(code - 3)));
      }
    for (int side = 0; side < vz::kSliceSides; ++side) {
      vz::CalibrationSlot* s = tables->GetSliceTableSlot(side);
      *s = std::make_unique<vz::CalibrationTable>();
      (**s).fill(side == 0 ? 100 : 150);
    }
  }

  bool logOn = true;
  std::vector<std::string> log;
  std::map<std::string, int32_t> ini;           // "section/key", section "" for the driver's own
  std::map<std::string, std::string> registry;  // "key/name" -> text
  std::vector<std::string> keysRead;
  std::unique_ptr<vz::CalibrationTables> tables;
  FilterSettings settings;
  int32_t xPositionWithMargin = 0;
};

}  // namespace vzdev::testing
