// A small driver for the framework tests: CreateDriverObject makes one, and
// its start and end operations can be told to fail.
#pragma once

#include <functional>
#include <vector>

#include "sdklib/sdkdrvr.h"

class TestDriver : public SDKBaseClassC {
 public:
  static inline TestDriver* last = nullptr;  // the most recently made
  static inline int destroyed = 0;
  static inline std::function<SDKDriverBaseC*()> factory;  // replaces the default maker

  int32_t newDriverThrows = 0;
  int32_t endDriverThrows = 0;
  int32_t tableAnswer = 0;  // what the gamma and dither operations answer
  std::function<void()> onNewDriver;
  std::function<void()> onPreScanHook;

  TestDriver() { last = this; }
  ~TestDriver() override { ++destroyed; }

  const SDKDefaultRow* GetDefaultTagTable() override {
    static const SDKDefaultRow table[] = {{-1, 150}, {0, 0}};
    return table;
  }
  void NewDriver() override {
    if (onNewDriver) onNewDriver();
    if (newDriverThrows) SDKThrow(newDriverThrows);
  }
  void EndDriver() override {
    if (endDriverThrows) SDKThrow(endDriverThrows);
  }
  void PreScanHook() override {
    if (onPreScanHook) onPreScanHook();
  }
  int32_t SendGamma(uint16_t) override { return tableAnswer; }
  int32_t SendDither(uint16_t) override { return tableAnswer; }
  int32_t ReadGammaFile(uint16_t, HWND) override { return tableAnswer; }
  int32_t ReadDitherFile(uint16_t, HWND) override { return tableAnswer; }
};

// A next driver of the chain: records what it is sent and answers as told.
struct NextDriver {
  struct Call {
    uintptr_t handle;
    uint32_t message;
    uintptr_t lParam1;
    void* lParam2;
  };
  static inline std::vector<Call> calls;
  static inline int32_t answer = 0;
  static inline uint32_t linkWord = 0x5150;  // written as its own link on new levels

  static int32_t Entry(uintptr_t handle, uint32_t message, uintptr_t lParam1, void* lParam2) {
    calls.push_back({handle, message, lParam1, lParam2});
    const uint32_t m = message & 0xFFFF;
    if ((m == PIX_DRV_NSTACK || m == PIX_DRV_NPAGE || m == PIX_DRV_NZONE) && lParam2)
      *static_cast<SDKDriverLink*>(lParam2) = SDKDriverLink{&Entry, linkWord, handle + 1, m};
    return answer;
  }
  static SDKDriverLink Link(uintptr_t handle = 0x777) { return SDKDriverLink{&Entry, 1, handle, 2}; }
  static void Reset() {
    calls.clear();
    answer = 0;
  }
};
