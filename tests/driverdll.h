// The driver DLL as an application loads it: by name, with PixMain found by
// name. Fixtures that need a started instance ask for one; TearDown ends it
// and lets the DLL go.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"

// The driver's section of SETSCAN.INI for one test: emptied, then given a
// model and a connection; emptied again afterwards.
class DriverSection {
 public:
  DriverSection(const char* model, const char* connection) {
    WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni);
    WritePrivateProfileStringA(kSection, "Model", model, kIni);
    WritePrivateProfileStringA(kSection, "Connection", connection, kIni);
  }
  ~DriverSection() { WritePrivateProfileStringA(kSection, nullptr, nullptr, kIni); }
  DriverSection(const DriverSection&) = delete;
  DriverSection& operator=(const DriverSection&) = delete;

  static constexpr const char* kSection = "VZ5280II";
  static constexpr const char* kIni = "SETSCAN.INI";
};

class DriverDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Boxes the driver shows on its own are answered, not shown.
    _putenv("VZ_UNATTENDED=1");
    module = LoadLibraryA("VZ5280II.dll");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    ASSERT_NE(entry, nullptr);
  }
  void TearDown() override {
    if (handle) entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (module) FreeLibrary(module);
  }

  // Opens an instance (PIX_DRV_NDRIVER) into handle and starts it.
  void StartInstance() {
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    ASSERT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  }

  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;  // the instance StartInstance made
};

// The driver of a child process that scans one row of a table: its section
// emptied (with the driver log when VZ_TEST_LOG is set), the DLL loaded, one
// instance started and set to feed 8-bit grey pages (asked at 100 dpi, which
// this model's grey list does not hold: they scan at 200). Further keys of
// the section are written before the start; a null value writes nothing.
struct RowDriver {
  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;
  int32_t SetLong(uint16_t tag, intptr_t value) const {
    return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(value));
  }
};

inline void StartRowDriver(RowDriver& d, std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
  constexpr int32_t kScanFeeder = 3;
  // Boxes the driver shows on its own are answered, not shown: a child
  // process left at a box would only end at its parent's time-out.
  _putenv("VZ_UNATTENDED=1");
  WritePrivateProfileStringA(DriverSection::kSection, nullptr, nullptr, DriverSection::kIni);
  if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(DriverSection::kSection, "WriteLog", "1", DriverSection::kIni);
  for (const auto& [key, value] : keys)
    if (value) WritePrivateProfileStringA(DriverSection::kSection, key, value, DriverSection::kIni);
  d.module = LoadLibraryA("VZ5280II.dll");
  ASSERT_NE(d.module, nullptr);
  d.entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(d.module, "PixMain"));
  ASSERT_NE(d.entry, nullptr);
  SDKDriverLink link{d.entry, 0, 0, 0};
  ASSERT_EQ(d.entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  d.handle = link.hDriver;
  ASSERT_EQ(d.entry(d.handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
  int32_t hundred[2] = {100, 1};
  ASSERT_EQ(d.SetLong(TAG_SCANTYPE, kScanFeeder), 0);
  ASSERT_EQ(d.SetLong(TAG_BITSPERSAMPLE, 8), 0);
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, hundred), 0);
  ASSERT_EQ(d.entry(d.handle, PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, hundred), 0);
}
