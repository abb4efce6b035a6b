// Shared pieces of the panel link tests under Wine.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "panellink/panellink.h"
#include "panellink/panelproto.h"
#include "testpanel.h"

// Every test starts without a panel key and leaves no driver registered.
class PanelLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { DeletePanelKey(); }
  void TearDown() override {
    if (handle_ != 0) UnregisterDriver(handle_);
    DeletePanelKey();
  }
  int32_t Handle() {
    if (handle_ == 0) handle_ = RegisterDriver();
    return handle_;
  }
  int32_t handle_ = 0;
};

// A handle this process never gave out.
inline constexpr int32_t kForeignHandle = 0x0FFFFFFF;

inline uint32_t PanelDword(const char* name) {
  DWORD v = 0xDEADBEEF;
  DWORD size = sizeof v;
  RegGetValueA(HKEY_CURRENT_USER, kPanelKey, name, RRF_RT_REG_DWORD, nullptr, &v, &size);
  return v;
}

inline std::string PanelString(const char* key, const char* name) {
  char buffer[512] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return "<none>";
  return buffer;
}

inline int32_t PanelInt(const char* name) {
  int32_t v = -12345;
  ReadPanelBinary(name, &v, sizeof v);
  return v;
}
