/*
 * Runs a window on its own thread and logs the messages between kPanelMessageFirst and
 * kPanelMessageLast for a test thread to read. The constructor waits on changed_ until Run has set
 * ready_; Proc then appends to messages_ under lock_ and signals the same condition variable.
 * Close ends the message loop and joins the thread. The free functions at the end work on values
 * under kPanelKey for the current user.
 */
#include "testpanel.h"

#include <chrono>

#include "panellink/panelproto.h"

namespace {

const char* kRegistered[] = {kPanelWindowClass, kPanelDialogClass, kPrescanDialogClass};

// A class name registers once per process, while every TestPanel constructor calls this.
void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : kRegistered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = name;
      RegisterClassA(&wc);
    }
  });
}

}  // namespace

TestPanel::TestPanel(Options options) : options_(std::move(options)) {
  RegisterClasses();
  thread_ = std::thread([this] { Run(); });
  std::unique_lock g(lock_);
  changed_.wait_for(g, std::chrono::seconds(10), [this] { return ready_; });
}

TestPanel::~TestPanel() { Close(); }

void TestPanel::Run() {
  threadId_ = GetCurrentThreadId();
  HWND w = CreateWindowExA(0, kPanelWindowClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  // The object pointer goes in before the procedure is swapped, so Proc can find its TestPanel
  // from its first message.
  SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestPanel::Proc));
  main_ = w;
  if (options_.withDialog) OpenWindow(kPanelDialogClass);
  {
    // Set only after the optional dialog exists, so a constructor woken by ready_ returns with
    // both windows open.
    std::lock_guard g(lock_);
    ready_ = true;
  }
  changed_.notify_all();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  // Windows lets only the creating thread destroy a window, so this happens here and not in Close.
  for (HWND h : others_) DestroyWindow(h);
  others_.clear();
  if (main_ != nullptr) DestroyWindow(main_);
  main_ = nullptr;
}

LRESULT CALLBACK TestPanel::Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TestPanel*>(GetWindowLongPtrA(w, GWLP_USERDATA));
  if (self == nullptr || message < kPanelMessageFirst || message > kPanelMessageLast)
    return DefWindowProcA(w, message, wParam, lParam);
  // A posted message gives 0 and SendNotifyMessage sets ISMEX_NOTIFY; neither counts as a waiting
  // sender.
  const DWORD sent = InSendMessageEx(nullptr);
  const PanelMessage m{message, static_cast<intptr_t>(wParam), static_cast<intptr_t>(lParam),
                       (sent & ISMEX_SEND) != 0 && (sent & ISMEX_NOTIFY) == 0};
  {
    std::lock_guard g(self->lock_);
    self->messages_.push_back(m);
  }
  self->changed_.notify_all();
  // Called with lock_ released, so the handler may call Messages() or hang without blocking the
  // test's readers.
  if (self->options_.onMessage) self->options_.onMessage(*self, m);
  return self->options_.answer;
}

std::vector<PanelMessage> TestPanel::Messages() const {
  std::lock_guard g(lock_);
  return messages_;
}

void TestPanel::ClearMessages() {
  std::lock_guard g(lock_);
  messages_.clear();
}

bool TestPanel::WaitForMessages(size_t count, DWORD millis) {
  std::unique_lock g(lock_);
  // Counts everything recorded since the last ClearMessages, not just new arrivals.
  return changed_.wait_for(g, std::chrono::milliseconds(millis), [&] { return messages_.size() >= count; });
}

void TestPanel::OpenWindow(const char* className) {
  others_.push_back(
      CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr));
}

void TestPanel::DestroyMainWindow() {
  // Clearing main_ first keeps Run's cleanup from destroying the window again.
  HWND w = main_.exchange(nullptr);
  if (w != nullptr) DestroyWindow(w);
}

void TestPanel::Close() {
  if (!thread_.joinable()) return;
  PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

void WritePanelBinary(const char* name, const void* data, DWORD size) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kPanelKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(h, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
}

bool ReadPanelBinary(const char* name, void* data, DWORD size) {
  DWORD length = size;
  // A value longer than size fails; a shorter one succeeds and its length is not reported.
  return RegGetValueA(HKEY_CURRENT_USER, kPanelKey, name, RRF_RT_ANY, nullptr, data, &length) == ERROR_SUCCESS;
}

bool PanelValueExists(const char* name) {
  return RegGetValueA(HKEY_CURRENT_USER, kPanelKey, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeletePanelKey() {
  RegDeleteTreeA(HKEY_CURRENT_USER, kPanelKey);
  RegDeleteKeyA(HKEY_CURRENT_USER, kPanelKey);
}
