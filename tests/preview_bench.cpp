// A drag of a scan window across the scan-area dialog's preview, through
// PixMain under Wine (a program, not a test): 200 mouse moves with the left
// button held, each writing the geometry tags and refreshing every control
// of the dialog, timed one by one from the message to its answer; against
// the floor of the same cross-thread round trip of a message that does
// nothing, measured in the same run.
//
//   preview_bench.exe [--moves=N] [--benchmark_out=FILE]
//
// FILE receives the medians in the JSON form of Google Benchmark (figure,
// peer, ratio) for scripts/bench's table.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "tests/benchmedian.h"
#include "tests/dialogtour.h"

using namespace dialogtour;
using Clock = std::chrono::steady_clock;

using vzbench::Median;
using vzbench::Ms;

namespace {

int32_t __stdcall Paint(uint32_t code, uintptr_t param, uintptr_t) {
  if ((code & 0xFFFF) == 5) {
    const auto* rec = reinterpret_cast<const uint32_t*>(param);
    HDC dc = reinterpret_cast<HDC>(static_cast<intptr_t>(static_cast<int32_t>(rec[1])));
    RECT r{static_cast<LONG>(rec[2]), static_cast<LONG>(rec[3]), static_cast<LONG>(rec[4]), static_cast<LONG>(rec[5])};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int moves = 200;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--moves=", 0) == 0) moves = std::max(1, std::atoi(a.c_str() + 8));
    if (a.rfind("--benchmark_out=", 0) == 0) out = a.substr(16);
  }
  _putenv("VZ_UNATTENDED=1");
  HMODULE module = LoadLibraryA("VZ5280II.dll");
  auto entry = module ? reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain")) : nullptr;
  SDKDriverLink link{entry, 0, 0, 0};
  if (!entry || entry(0, PIX_DRV_NDRIVER, 0, &link) != 0 || entry(link.hDriver, PIX_DRV_SDRIVER, 0, nullptr) != 0) {
    std::printf("cannot start the driver\n");
    return 1;
  }
  const uintptr_t handle = link.hDriver;
  entry(handle, PIX_DRV_SET_PAINT_CALLBACK, reinterpret_cast<uintptr_t>(&Paint), nullptr);
  const DWORD self = GetCurrentThreadId();
  std::vector<double> drag, floor;
  std::thread helper([&] {
    HWND dialog = WaitDialog(self, 1000);
    if (!dialog) return;
    HWND img = FindWindowExA(GetDlgItem(dialog, 1000), nullptr, "SDKPrevImg", nullptr);
    RECT c{};
    if (img) GetClientRect(img, &c);
    if (img && c.right > 40 && c.bottom > 40) {
      // A window of half the page, grabbed in its middle and carried to and
      // fro across the preview.
      SendMessageA(img, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.right - 2, c.bottom - 2));
      SendMessageA(img, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.right / 2, c.bottom / 2));
      SendMessageA(img, WM_LBUTTONUP, 0, MAKELPARAM(c.right / 2, c.bottom / 2));
      UpdateWindow(img);
      SendMessageA(img, WM_MOUSEMOVE, 0, MAKELPARAM(c.right / 2, c.bottom / 2));
      const int x0 = c.right / 4, y0 = c.bottom / 4;
      SendMessageA(img, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
      const int span = c.right / 2 - 2;
      for (int i = 1; i <= moves; ++i) {
        const int step = i % (2 * span);
        const int x = x0 + (step < span ? step : 2 * span - step), y = y0 + (i % 7);
        const auto t0 = Clock::now();
        SendMessageA(img, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
        drag.push_back(Ms(Clock::now() - t0));
        UpdateWindow(img);  // the paint of each step, as the screen would have it
      }
      SendMessageA(img, WM_LBUTTONUP, 0, MAKELPARAM(x0, y0));
      HWND ok = GetDlgItem(dialog, IDOK);
      for (int i = 0; i < moves; ++i) {
        const auto t0 = Clock::now();
        SendMessageA(ok, WM_GETTEXTLENGTH, 0, 0);
        floor.push_back(Ms(Clock::now() - t0));
      }
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  entry(handle, PIX_DRV_AREA_DIALOG, 0, reinterpret_cast<void*>(uintptr_t{0x8}));
  helper.join();
  entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
  FreeLibrary(module);

  const double figure = Median(drag), peer = Median(floor);
  std::string error;
  if (drag.empty()) error = "no preview to drag in";
  std::printf("%-44s %10s %10s %8s\n", "preview drag (median ms per move)", "figure", "floor", "ratio");
  std::printf("%-44s %10.3f %10.3f %8.1f  (goal <= 4 ms, %zu moves)\n", "move + write + refresh, AREADIALOG", figure,
              peer, peer > 0 ? figure / peer : 0, drag.size());
  if (!out.empty()) {
    std::ofstream f(out);
    f << "{\n  \"benchmarks\": [\n    {\"name\": \"preview drag per move (ms)\", \"run_type\": \"iteration\", ";
    if (!error.empty())
      f << "\"error_occurred\": true, \"error_message\": \"" << error << "\"}";
    else
      f << "\"figure\": " << figure << ", \"peer\": " << peer << ", \"ratio\": " << (peer > 0 ? figure / peer : 0)
        << ", \"label\": \"ms per move (goal <= 4), peer: an empty message round trip\"}";
    f << "\n  ]\n}\n";
  }
  return error.empty() ? 0 : 1;
}
