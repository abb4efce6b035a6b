// The driver DLL as an application loads it: by name, with PixMain found by
// name. Fixtures that need a started instance ask for one; TearDown ends it
// and lets the DLL go.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "isis/sdkisis.h"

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
