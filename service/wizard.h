// The adjustment wizard: load the paper, confirm, the run with its progress
// window and worker, and the result in words.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

#include "service/tooldialog.h"

namespace vz::svc {

// The tool's main window.
class CAdjustWizardDlg : public CToolDialog {
 public:
  CAdjustWizardDlg();

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
  void OnOK(HWND dialog);
  bool m_bDone = false;
};

// Ends with IDYES, IDNO or (Escape) IDCANCEL.
class CConfirmDlg : public CToolDialog {
 public:
  explicit CConfirmDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

// Runs the adjustment on its worker and ends with 1 once the worker has
// ended; Result() is then the run's result code.
class CProgressDlg : public CToolDialog {
 public:
  explicit CProgressDlg(HWND parent);
  ~CProgressDlg() override;
  int Result() const { return m_result; }

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
  std::thread m_worker;
  std::atomic<bool> m_finished{false};
  std::atomic<int> m_result;
};

class CAbortDlg : public CToolDialog {
 public:
  explicit CAbortDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

class CWizardAboutDlg : public CToolDialog {
 public:
  explicit CWizardAboutDlg(HWND parent);

 private:
  INT_PTR OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) override;
};

// The worker of a wizard run: attach, check the model and firmware, run
// with the progress bar `bar`, detach; answers the run's result code.
int AdjustWorkerProc(HWND bar);

// Runs the wizard modally as the tool's main window.
void RunAdjustWizardDialog(HINSTANCE instance);

// Answers a shutdown, log-off or suspend query for a window of the tool:
// refused only while a run is under way. True when `msg` was such a query.
bool AnswerSessionQuery(HWND dialog, UINT msg, WPARAM wp);

}  // namespace vz::svc
