// The service window: its thread, the SCSI requests and calibration tables
// it serves to the panel program, and the suspend refusal during a scan.
#include "device/servicewnd.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "device/cscanner.h"
#include "device/driverlog.h"
#include "device/hostrecord.h"
#include "device/serviceproxy.h"
#include "isis/sdkprompt.h"
#include "panellink/panelproto.h"
#include "scsi/calibtables.h"

// Runs a window on its own thread and answers the messages that reach it. Start creates the thread
// and waits for word that window creation was tried; WindowProc finds the object through the
// window's user data and hands messages to OnMessage, which takes m_serving before it loads
// m_pDriver and passes the work to OnScsiCommand, OnTable or OnPowerBroadcast. The other process's
// memory is reached through a handle opened for the one request, after its id has matched
// PanelProcessId. End clears the driver first, then posts the end message and waits for the
// thread.
extern "C" IMAGE_DOS_HEADER __ImageBase;

CMsgWnd g_msgwnd;

namespace {

constexpr int32_t kTitleString = 129;
// OnTable copies exactly this many bytes from the start of a table to the destination and answers
// 1 only when all of them were written.
constexpr size_t kTableBytes = 256;

// The linker puts __ImageBase at the start of the module holding this code, so its address is this
// library's own handle. GetModuleHandle with null would give the host program instead, and the
// title string would be looked up in the wrong module.
HINSTANCE DriverInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// The panel program's memory, reached through a process handle.
class ProcessMemory : public vz::ProxyMemory {
 public:
  // The handle is borrowed: the ProcessHandle in OnScsiCommand must outlive this object.
  explicit ProcessMemory(HANDLE process) : m_process(process) {}
  // A partial copy counts as failure, so ServeScsiProxyRequest never goes on with a half-filled
  // request or command block.
  bool Read(uint64_t address, void* out, size_t size) override {
    SIZE_T done = 0;
    return address != 0 &&
           ReadProcessMemory(m_process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), out, size, &done) &&
           done == size;
  }
  bool Write(uint64_t address, const void* data, size_t size) override {
    SIZE_T done = 0;
    return address != 0 &&
           WriteProcessMemory(m_process, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), data, size,
                              &done) &&
           done == size;
  }

 private:
  HANDLE m_process;
};

// The driver's command layer, its failures turned into codes.
class DriverDevice : public vz::ProxyDevice {
 public:
  explicit DriverDevice(CScannerDriver& driver) : m_driver(driver) {}
  int32_t Command(const uint8_t* cdb) override {
    return Run([&] { m_driver.ExecCommand(cdb, 0); });
  }
  int32_t Read(const uint8_t* cdb, uint8_t* buffer, uint32_t length) override {
    return Run([&] { m_driver.ExecRead(cdb, buffer, length); });
  }
  int32_t Write(const uint8_t* cdb, const uint8_t* buffer, uint32_t length) override {
    return Run([&] { m_driver.ExecWrite(cdb, buffer, length); });
  }
  // Copies the smaller of the two sizes. When the driver holds fewer bytes than the block takes,
  // the rest keep what the caller put there, which ServeScsiProxyRequest has set to zero.
  void SenseOfLastFailure(uint8_t (&sense)[vz::kProxySenseBytes]) override {
    const auto last = m_driver.GetLastSense();
    std::memcpy(sense, last.data(), std::min(last.size(), sizeof sense));
    vz::DriverLog().LogText("WM_EXEC_SCSICOMMAND failed; sense:");
    vz::DriverLog().LogHexDump(sense, sizeof sense);
  }

 private:
  // The driver calls report failure by throwing; here that becomes a code. An exception whose code
  // is 0 is reported as PIX_ERR_PARAM, because ServeScsiProxyRequest reads 0 as success and would
  // then leave out both status and sense.
  template <class F>
  static int32_t Run(F&& f) {
    try {
      f();
      return 0;
    } catch (...) {
      const int32_t code = SDKCurrentErrorCode();
      return code != 0 ? code : PIX_ERR_PARAM;
    }
  }
  CScannerDriver& m_driver;
};

// Owns a process handle for one scope. Id 0 or a refused OpenProcess leaves it null, so callers
// test Get() before use. Copying is barred because two copies would close the same handle.
class ProcessHandle {
 public:
  ProcessHandle(DWORD access, DWORD id) : m_h(id != 0 ? OpenProcess(access, FALSE, id) : nullptr) {}
  ~ProcessHandle() {
    if (m_h) CloseHandle(m_h);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE Get() const { return m_h; }

 private:
  HANDLE m_h;
};

// Asked by the SCSI and the table handlers, which answer 0 when it is false. Suspend queries do
// not depend on it.
bool ServesRequests(const CScannerDriver& driver) { return driver.ServesServiceWindow(); }

}  // namespace

// Folder kind 0 ends in a backslash, so the tail is appended as it is. An empty result means the
// folder could not be found, and IsInstalledPanelProgram then says no to every process.
std::string InstalledPanelProgram() {
  char folder[MAX_PATH] = {};
  if (vz::GetMakerFolder(folder, sizeof folder, 0) != 0) return std::string();
  return std::string(folder) + kPanelProgramTail;
}

bool IsInstalledPanelProgram(DWORD processId) {
  const std::string installed = InstalledPanelProgram();
  if (installed.empty() || processId == 0) return false;
  ProcessHandle process(PROCESS_QUERY_LIMITED_INFORMATION, processId);
  if (!process.Get()) return false;
  char image[MAX_PATH * 2] = {};
  // Goes in as the buffer's capacity and comes back as the number of characters without the
  // terminator, which is why the string below is built from it.
  DWORD length = sizeof image;
  if (!QueryFullProcessImageNameA(process.Get(), 0, image, &length)) return false;
  // Paths on Windows compare without regard to case; the separators may be either slash.
  std::string program(image, length);
  std::string wanted = installed;
  for (std::string* s : {&program, &wanted})
    for (char& c : *s)
      if (c == '/') c = '\\';
  return program.size() == wanted.size() && _stricmp(program.c_str(), wanted.c_str()) == 0;
}

DWORD PanelProcessId() {
  // A window of the panel's class proves nothing by itself: any program can
  // make one. Its process must be running the installed panel program.
  HWND panel = FindWindowA(kPanelWindowClass, nullptr);
  // Stays 0 when no such window exists; IsInstalledPanelProgram answers false for 0, so the result
  // is 0 too.
  DWORD id = 0;
  if (panel) GetWindowThreadProcessId(panel, &id);
  return IsInstalledPanelProgram(id) ? id : 0;
}

CMsgWnd::~CMsgWnd() {
  if (HWND wnd = m_hWnd.exchange(nullptr)) {
    // Set before the post: OnMessage drops the end message while this flag is false, and the
    // window would then stay.
    m_bEnding = true;
    PostMessageA(wnd, vz::WM_END_SERVICEWINDOW, 0, 0);
  }
  m_pDriver = nullptr;
  if (m_hThread) CloseHandle(m_hThread);
  if (m_hStartEvent) CloseHandle(m_hStartEvent);
}

bool CMsgWnd::Start(CScannerDriver* driver) {
  std::lock_guard life(m_life);
  // A wait of zero only polls. WAIT_TIMEOUT means the thread still runs, so m_pDriver keeps the
  // driver that started it. The handle of a thread that has ended is closed below and a new thread
  // is made.
  if (m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT) return true;
  if (m_hThread) {
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }

  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &CMsgWnd::WindowProc;
  wc.hInstance = DriverInstance();
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = vz::kServiceWindowClass;
  // Registration fails when the class is still there, for instance after an End whose thread did
  // not finish in time. The flag then keeps its earlier value, so a later End can still unregister
  // the class.
  if (RegisterClassA(&wc)) m_bClassRegistered = true;

  m_hStartEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The flag and the driver are set before the thread exists, so the first message it handles
  // already sees them.
  m_bEnding = false;
  m_pDriver = driver;
  // Created suspended, so the handle and the thread id are stored before ThreadProc begins to run.
  m_hThread = CreateThread(nullptr, 0, &CMsgWnd::ThreadProc, this, CREATE_SUSPENDED, &m_dwThreadId);
  if (!m_hThread) {
    vz::DriverLog().LogPrintf("Service window thread not created (%lu)", GetLastError());
    m_pDriver = nullptr;
  } else {
    ResumeThread(m_hThread);
    if (m_hStartEvent && WaitForSingleObject(m_hStartEvent, kStartWaitMillis) != WAIT_OBJECT_0)
      vz::DriverLog().LogText("Service window did not report its start");
  }
  if (m_hStartEvent) CloseHandle(m_hStartEvent);
  m_hStartEvent = nullptr;
  return m_hThread != nullptr;
}

bool CMsgWnd::End() {
  std::lock_guard life(m_life);
  {
    // A request in progress finishes with its driver; later ones find none.
    std::unique_lock serving(m_serving, std::defer_lock);
    const bool locked = serving.try_lock_for(std::chrono::milliseconds(kEndWaitMillis));
    m_pDriver = nullptr;
    (void)locked;
  }
  if (HWND wnd = m_hWnd.exchange(nullptr)) {
    m_bEnding = true;
    PostMessageA(wnd, vz::WM_END_SERVICEWINDOW, 0, 0);
  }
  // Stays true when there is no thread, so the class can be unregistered then as well. The two
  // bounded waits add up: 5000 ms for m_serving and 5000 ms for the thread, about 10 seconds at
  // worst.
  bool ended = true;
  if (m_hThread) {
    ended = WaitForSingleObject(m_hThread, kEndWaitMillis) == WAIT_OBJECT_0;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
  }
  // The class stays while a thread that did not end may still use it.
  if (m_bClassRegistered && ended && UnregisterClassA(vz::kServiceWindowClass, DriverInstance()))
    m_bClassRegistered = false;
  return true;
}

// A second driver that shares the window gets false here, and the window goes on serving the
// driver that started it.
bool CMsgWnd::EndFor(CScannerDriver* driver) {
  if (m_pDriver.load() != driver) return false;
  return End();
}

DWORD WINAPI CMsgWnd::ThreadProc(void* param) {
  auto* self = static_cast<CMsgWnd*>(param);
  HWND wnd = CreateWindowExA(0, vz::kServiceWindowClass, "", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, DriverInstance(), self);
  // Taken at once, before another system call can change the last error; it becomes the thread's
  // exit code.
  const DWORD error = wnd ? 0 : GetLastError();
  // Stored before the event is set, so Window() is already valid when Start's wait succeeds. The
  // event is also set when creation failed, which spares Start the full 10 seconds.
  self->m_hWnd = wnd;
  if (self->m_hStartEvent) SetEvent(self->m_hStartEvent);
  if (!wnd) return error;
  MSG msg;
  for (;;) {
    // GetMessageA returns -1 on an error, so the result is tested for below zero before it is
    // treated as yes or no.
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got < 0) break;
    // A quit message that another process posted to this thread does not
    // end the loop; the window's own end does.
    if (got == 0) {
      // After DestroyWindow the handle names no window, so the quit posted from WM_DESTROY passes
      // this test even if m_bEnding were false.
      if (self->m_bEnding || !IsWindow(wnd)) break;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

LRESULT CALLBACK CMsgWnd::WindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // CreateWindowExA's last argument arrives here and is kept with the window. Messages that come
  // earlier find no object and take the default path. WM_NCCREATE itself goes on to OnMessage and
  // from there to DefWindowProcA, whose answer lets the creation continue.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CMsgWnd*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(wnd, message, wParam, lParam);
  // The window's thread has no other handler: an exception that left here
  // would end the application's process. The request then fails.
  try {
    return self->OnMessage(wnd, message, wParam, lParam);
  } catch (...) {
    char text[80];
    std::snprintf(text, sizeof text, "Service window: message 0x%04x failed (%d)", message, SDKCurrentErrorCode());
    OutputDebugStringA(text);
    return 0;
  }
}

LRESULT CMsgWnd::OnMessage(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // This first switch settles what needs no driver, without taking m_serving, so ending the window
  // never waits for that lock. Only the messages that break out of it go on to the driver.
  switch (message) {
    case vz::WM_END_SERVICEWINDOW:
      // Posted by End in this process; the same message from anywhere else
      // (any process can post to the window) is ignored.
      if (m_bEnding) DestroyWindow(wnd);
      return 0;
    // The default handling would destroy the window; answering 0 keeps it open until End.
    case WM_CLOSE: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_POWERBROADCAST:
    case vz::WM_EXEC_SCSICOMMAND:
    case vz::WM_SET_PROCESSID:
    case vz::WM_GET_CONTRASTDATA:
    case vz::WM_GET_BRIGHTNESSDATA:
    case vz::WM_GET_THRESHOLDDATA: break;
    default: return DefWindowProcA(wnd, message, wParam, lParam);
  }

  std::unique_lock serving(m_serving, std::defer_lock);
  if (!serving.try_lock_for(std::chrono::milliseconds(kEndWaitMillis))) return 0;
  CScannerDriver* driver = m_pDriver;
  // Without a driver no scan can be running, so a suspend is allowed with TRUE, while the requests
  // below are answered 0, meaning not served.
  if (message == WM_POWERBROADCAST) return driver ? OnPowerBroadcast(*driver, wParam, lParam) : TRUE;
  if (!driver) return 0;
  const uintptr_t address = static_cast<uintptr_t>(lParam);
  switch (message) {
    case vz::WM_EXEC_SCSICOMMAND:
      // A process id is 32 bits; anything wider names no process.
      return static_cast<DWORD>(wParam) == wParam ? OnScsiCommand(*driver, static_cast<DWORD>(wParam), address) : 0;
    case vz::WM_SET_PROCESSID: {
      vz::DriverLog().LogPrintf("WM_SET_PROCESSID(0x%08x)", static_cast<unsigned>(wParam));
      // Only the panel program may name itself as the process tables go to.
      if (static_cast<DWORD>(wParam) != wParam || wParam == 0 || static_cast<DWORD>(wParam) != PanelProcessId()) {
        vz::DriverLog().LogText("WM_SET_PROCESSID refused: not the panel's process");
        return 0;
      }
      // Kept for OnTable, whose messages carry no process id. OnTable compares it with
      // PanelProcessId again for each table, since the panel may have ended in the meantime and
      // Windows can reuse its id.
      m_dwCallerProcessId = static_cast<DWORD>(wParam);
      return 1;
    }
    default: return OnTable(*driver, message, wParam, address);
  }
}

// An answer of 1 means only that the block was written back; whether the command itself succeeded
// stands in the block's status.
LRESULT CMsgWnd::OnScsiCommand(CScannerDriver& driver, DWORD sender, uintptr_t address) {
  if (!ServesRequests(driver)) return 0;
  // Zero is tested on its own because PanelProcessId also returns 0 when no panel runs, and the
  // two would then match.
  if (sender == 0 || sender != PanelProcessId()) {
    vz::DriverLog().LogPrintf("WM_EXEC_SCSICOMMAND refused: process 0x%08x is not the panel's",
                              static_cast<unsigned>(sender));
    return 0;
  }
  // Reading fetches the block, the command and outgoing data; writing returns incoming data and
  // the block. WriteProcessMemory needs the operation right besides the write right.
  ProcessHandle process(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, sender);
  if (!process.Get()) return 0;
  ProcessMemory memory(process.Get());
  DriverDevice device(driver);
  return vz::ServeScsiProxyRequest(memory, device, address) ? 1 : 0;
}

LRESULT CMsgWnd::OnTable(CScannerDriver& driver, UINT message, WPARAM wParam, uintptr_t destination) {
  // For a contrast request, 0x0203 gives level 3 and column 2. Levels count from 1, columns from
  // 0. A value such as 0x10001 would also split into a plausible level 1 and column 0, so the
  // check below refuses anything above the low 16 bits.
  const int low = static_cast<int>(wParam & 0xFF), high = static_cast<int>((wParam >> 8) & 0xFF);
  const auto shown = static_cast<unsigned long long>(destination);
  if (message == vz::WM_GET_CONTRASTDATA)
    vz::DriverLog().LogPrintf("WM_GET_CONTRASTDATA(contrast %d, color %d, 0x%08llx)", low, high, shown);
  else if (message == vz::WM_GET_BRIGHTNESSDATA)
    vz::DriverLog().LogPrintf("WM_GET_BRIGHTNESSDATA(color %d, 0x%08llx)", static_cast<int>(wParam), shown);
  else
    vz::DriverLog().LogPrintf("WM_GET_THRESHOLDDATA(side %d, 0x%08llx)", static_cast<int>(wParam), shown);
  if (!ServesRequests(driver)) return 0;

  // A copy of the table, so that the panel check and the write into the other process run after
  // g_csCommand has been released.
  vz::CalibrationTable table{};
  {
    // The command lock keeps the scan thread's commands and table loads out
    // while the table is loaded and copied.
    std::lock_guard commands(g_csCommand);
    try {
      driver.LoadBrightnessContrastData();
    } catch (...) {
      vz::DriverLog().LogPrintf("LoadBrightnessContrastData failed (%d)", SDKCurrentErrorCode());
      return 0;
    }
    const vz::CalibrationSlot* slot = nullptr;
    if (message == vz::WM_GET_CONTRASTDATA) {
      if (wParam >> 16 == 0 && low >= 1 && low <= vz::kContrastLevels && high < vz::kContrastSlots)
        slot = driver.GetContrastTableSlot(low, high);
    } else if (message == vz::WM_GET_BRIGHTNESSDATA) {
      // Compared as an unsigned value before the cast, so a huge wParam cannot turn into a
      // negative index.
      if (wParam < static_cast<WPARAM>(vz::kBrightnessCodes))
        slot = driver.GetBrightnessTableSlot(static_cast<int>(wParam));
    } else if (wParam < static_cast<WPARAM>(vz::kSliceSides)) {
      slot = driver.GetSliceTableSlot(static_cast<int>(wParam));
    }
    // Two cases end here: arguments out of range leave the pointer null, and a slot may exist but
    // hold no table.
    if (!slot || !*slot) return 0;
    table = **slot;
  }
  if (destination == 0) return 0;

  // Tables go only into the panel program's memory, named beforehand.
  const DWORD caller = m_dwCallerProcessId;
  if (caller == 0 || caller != PanelProcessId()) return 0;
  ProcessHandle process(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, caller);
  if (!process.Get()) return 0;
  SIZE_T done = 0;
  return WriteProcessMemory(process.Get(), reinterpret_cast<LPVOID>(destination), table.data(), kTableBytes, &done) &&
                 done == kTableBytes
             ? 1
             : 0;
}

LRESULT CMsgWnd::OnPowerBroadcast(CScannerDriver& driver, WPARAM event, LPARAM data) {
  if (event != PBT_APMQUERYSUSPEND) return TRUE;
  if (!driver.ScanOrPrescanRunning()) return TRUE;
  // Bit 0 of a suspend query says whether the sender permits user interaction. Without it the
  // refusal is returned and no box is shown.
  if (data & 1) {
    // The sender is let go before the operator reads the box.
    ReplyMessage(BROADCAST_QUERY_DENY);
    SDKDriverLockC lock(&driver);
    char text[256] = {};
    SDKLocalize("You must cancel scanning before suspending.", text, sizeof text);
    char caption[128] = {};
    // LoadStringA returns the number of characters, 0 when the string is missing. The module name
    // then serves as caption; copying one byte less than the size leaves the last zero as
    // terminator.
    if (LoadStringA(DriverInstance(), kTitleString, caption, sizeof caption) <= 0)
      std::strncpy(caption, driver.m_szModuleName, sizeof caption - 1);
    SDKPrompt(GetActiveWindow(), text, caption, SDK_PROMPT_OK | SDK_PROMPT_ICONINFORMATION | MB_SYSTEMMODAL);
  }
  // After ReplyMessage the sender already has this same answer, so the value counts only on the
  // path without a box.
  return BROADCAST_QUERY_DENY;
}

CMsgWndStartGuard::CMsgWndStartGuard(CScannerDriver* driver)
    : m_driver(driver), m_exceptions(std::uncaught_exceptions()) {
  g_msgwnd.Start(driver);
}

CMsgWndStartGuard::~CMsgWndStartGuard() {
  // Comparing counts lets the guard work while another exception is already being unwound: with 1
  // at construction, a normal exit still sees 1 and keeps the window, while a failed start sees 2
  // and ends it. EndFor leaves a window alone that serves another driver.
  if (std::uncaught_exceptions() > m_exceptions) g_msgwnd.EndFor(m_driver);
}
