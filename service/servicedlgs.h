// The technician's service windows: the service menu, the simple menu, the
// Adjustment dialog, the Firm Load dialog, the Others (test scan) dialog, the
// counter dialog, the Check Port dialog and the About box. Nothing in the
// tool opens the menus; each runs modally over its parent on the attached
// scanner of the application object.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "service/firmload.h"
#include "service/tooldialog.h"

namespace vz::svc {

void SetServiceInstance(HINSTANCE instance);

class CServiceMenuDlg : public CToolDialog {
 public:
  explicit CServiceMenuDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

class CSimpleMenuDlg : public CToolDialog {
 public:
  explicit CSimpleMenuDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

class CCounterSetDlg : public CToolDialog {
 public:
  explicit CCounterSetDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

class CCheckPortDlg : public CToolDialog {
 public:
  explicit CCheckPortDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
  void StartMove(HWND dialog, int button, uint32_t bit);
  void EndMove(HWND dialog);
  void Close(HWND dialog);
  void ShowSensors(HWND dialog);

  HICON m_hSet = nullptr, m_hClear = nullptr;
  uint32_t m_restore = 0;  // the word written back when a move ends
  bool m_moving = false, m_closing = false;
  bool m_cii = false;
};

// The window of the adjustment engine CAdjustmentDlg: one button per procedure.
class CAdjustmentDlgWindow : public CToolDialog {
 public:
  explicit CAdjustmentDlgWindow(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

class COthersDlg : public CToolDialog {
 public:
  explicit COthersDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

// The load runs on a worker; the dialog's thread never waits for it while
// the window lives (the worker's boxes are owned by the window).
class CFirmLoadDlg : public CToolDialog {
 public:
  explicit CFirmLoadDlg(HWND parent);
  ~CFirmLoadDlg() override;

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
  void FirmLoadThread(HWND dialog);
  void OnClose(HWND dialog);

  std::thread m_worker;
  FirmLoadOutcome m_outcome;  // written by the worker before it finishes
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_finished{false};  // the worker's last step is its WM_CLOSE
  bool m_closed = false;
};

class CAboutDlg : public CToolDialog {
 public:
  explicit CAboutDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

}  // namespace vz::svc
