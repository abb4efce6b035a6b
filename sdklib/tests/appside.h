// The application's side of a scan as the tests drive it: calls into the
// driver with the dispatcher's bookkeeping, and a window's data read whole.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

#include "isis/tests/isistest.h"
#include "sdklib/tests/scriptdrv.h"

// Runs an application request as the dispatcher does: its start time noted
// first.
template <class F>
int32_t AppCall(ScriptDriver& d, F&& f) {
  d.m_dwMessageStart = GetTickCount();
  return CodeOf(f);
}

// Data of the current window, read in pieces, until -4522.
inline std::vector<uint8_t> ReadAppWindow(ScriptDriver& d, uint32_t piece) {
  std::vector<uint8_t> out, buffer(piece);
  for (int guard = 0; guard < 10000; ++guard) {
    int32_t n = 0;
    const int32_t code = AppCall(d, [&] { n = d.PutData(buffer.data(), piece); });
    if (code == PIX_ERR_ENDZONE) return out;
    EXPECT_EQ(code, 0);
    if (code != 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  ADD_FAILURE() << "no end of the window";
  return out;
}
