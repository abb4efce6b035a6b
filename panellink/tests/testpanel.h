// A stand-in for the panel program in the test process: a hidden top-level
// window of class "KorvanPanel" on its own thread that records every panel
// message, answers with a chosen value and can act on a message (hang, end,
// write the registry as the panel would).
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct PanelMessage {
  uint32_t message;
  intptr_t wParam;
  intptr_t lParam;
  bool senderWaits = true;  // the sender waits for the panel's answer
  bool operator==(const PanelMessage&) const = default;
};

class TestPanel {
 public:
  struct Options {
    LRESULT answer = 0;
    bool withDialog = false;  // also a panel dialog window (class KORVANPANELDIALOG)
    // Runs on the panel's thread inside the message's handler.
    std::function<void(TestPanel&, const PanelMessage&)> onMessage;
  };

  TestPanel() : TestPanel(Options{}) {}
  explicit TestPanel(Options options);
  ~TestPanel();
  TestPanel(const TestPanel&) = delete;
  TestPanel& operator=(const TestPanel&) = delete;

  std::vector<PanelMessage> Messages() const;
  void ClearMessages();
  // Waits (bounded) until `count` messages have been recorded.
  bool WaitForMessages(size_t count, DWORD millis);

  // From the panel's thread: a window of the given class, as the panel's
  // dialogs are; and the end of the panel's main window.
  void OpenWindow(const char* className);
  void DestroyMainWindow();
  // Ends the panel (from any thread) and waits for its thread.
  void Close();

  HWND main() const { return main_; }

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  void Run();

  Options options_;
  std::thread thread_;
  std::atomic<HWND> main_{nullptr};
  std::atomic<DWORD> threadId_{0};
  std::vector<HWND> others_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<PanelMessage> messages_;
  bool ready_ = false;
};

// Panel-key registry values as the panel writes them.
void WritePanelBinary(const char* name, const void* data, DWORD size);
bool ReadPanelBinary(const char* name, void* data, DWORD size);
bool PanelValueExists(const char* name);
void DeletePanelKey();
