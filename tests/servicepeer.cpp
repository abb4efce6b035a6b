// Another process speaking to the driver's service window, as the panel
// program does (installed as the panel program) or as an intruder would.
// Arguments: [--panel] [--pid N] steps...; --panel opens a window of the
// panel's class first, --pid names that process id in the requests instead
// of this one. Each step prints one line: its name, the window's answer, the
// block's status, sense and data.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/serviceproxy.h"
#include "panellink/panelproto.h"

namespace {

constexpr int32_t kUntouched = 12345;

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += b;
  }
  return s;
}

LRESULT Send(HWND service, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(service, message, wParam, lParam, SMTO_ABORTIFHUNG, 20000, &answer)) return -1;
  return static_cast<LRESULT>(answer);
}

void Request(HWND service, DWORD pid, const char* name, std::vector<uint8_t> cdb, uint32_t cdbLength,
             uint32_t direction, uint32_t dataLength) {
  std::vector<uint8_t> data(std::max<uint32_t>(dataLength, 1), 0xEE);
  vz::ScsiProxyRequest block{};
  block.size = sizeof block;
  block.direction = direction;
  block.cdbLength = cdbLength;
  block.cdbAddress = reinterpret_cast<uintptr_t>(cdb.data());
  block.dataLength = dataLength;
  block.dataAddress = reinterpret_cast<uintptr_t>(data.data());
  block.status = kUntouched;
  const LRESULT answer = Send(service, vz::WM_EXEC_SCSICOMMAND, pid, reinterpret_cast<LPARAM>(&block));
  std::printf("%s answer=%lld status=%d sense=%s data=%s\n", name, static_cast<long long>(answer), block.status,
              Hex(block.sense, sizeof block.sense).c_str(), Hex(data.data(), std::min<size_t>(dataLength, 36)).c_str());
}

void Table(HWND service, const char* name, UINT message, WPARAM wParam) {
  uint8_t table[256];
  std::memset(table, 0xEE, sizeof table);
  const LRESULT answer = Send(service, message, wParam, reinterpret_cast<LPARAM>(table));
  std::printf("%s answer=%lld data=%s\n", name, static_cast<long long>(answer), Hex(table, 8).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  DWORD pid = GetCurrentProcessId();
  HWND panel = nullptr;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--panel") == 0) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = kPanelWindowClass;
      RegisterClassA(&wc);
      panel = CreateWindowExA(0, kPanelWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    } else if (std::strcmp(argv[first], "--pid") == 0 && first + 1 < argc) {
      pid = static_cast<DWORD>(std::strtoul(argv[++first], nullptr, 0));
    }
  }
  HWND service = FindWindowA(vz::kServiceWindowClass, nullptr);
  std::printf("service=%d\n", service != nullptr);
  if (!service) return 1;
  for (int i = first; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "inquiry")
      Request(service, pid, "inquiry", {0x12, 0, 0, 0, 36, 0}, 6, vz::kProxyDataIn, 36);
    else if (step == "bad-inquiry")  // a page without EVPD: CHECK CONDITION
      Request(service, pid, "bad-inquiry", {0x12, 0, 0x80, 0, 36, 0}, 6, vz::kProxyDataIn, 36);
    else if (step == "long-cdb")
      Request(service, pid, "long-cdb", std::vector<uint8_t>(64, 0), 64, vz::kProxyDataIn, 36);
    else if (step == "huge-data")
      Request(service, pid, "huge-data", {0x12, 0, 0, 0, 36, 0}, 6, vz::kProxyDataOut, 0x7FFFFFFF);
    else if (step == "set-pid")
      std::printf("set-pid answer=%lld\n", static_cast<long long>(Send(service, vz::WM_SET_PROCESSID, pid, 0)));
    else if (step == "contrast")
      Table(service, "contrast", vz::WM_GET_CONTRASTDATA, 4);
    else if (step == "contrast-column3")
      Table(service, "contrast-column3", vz::WM_GET_CONTRASTDATA, 3 << 8 | 4);
    else if (step == "brightness")
      Table(service, "brightness", vz::WM_GET_BRIGHTNESSDATA, 0);
    else if (step == "threshold")
      Table(service, "threshold", vz::WM_GET_THRESHOLDDATA, 0);
    else if (step == "threshold-side2")
      Table(service, "threshold-side2", vz::WM_GET_THRESHOLDDATA, 2);
    else if (step == "end" || step == "close" || step == "quit") {
      // What any process can do to end another's window: post it the end
      // message or a close, send it the end message, post its thread a quit.
      if (step == "end") {
        PostMessageA(service, vz::WM_END_SERVICEWINDOW, 0, 0);
        Send(service, vz::WM_END_SERVICEWINDOW, 0, 0);
      } else if (step == "close") {
        PostMessageA(service, WM_CLOSE, 0, 0);
      } else {
        PostThreadMessageA(GetWindowThreadProcessId(service, nullptr), WM_QUIT, 0, 0);
      }
      Sleep(300);
      std::printf("%s answer=%d\n", step.c_str(), IsWindow(service) ? 1 : 0);
    }
  }
  if (panel) DestroyWindow(panel);
  return 0;
}
