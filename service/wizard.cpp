/*
 * Guides the user through a scanner adjustment: load the paper, confirm, watch the progress, read
 * the outcome. CAdjustWizardDlg::OnOK drives the sequence and opens the other dialogs over the
 * wizard. CProgressDlg runs AdjustWorkerProc on its own thread, so its window keeps handling
 * messages while the scanner works. The two sides share the cancel and running flags of App(), and
 * the worker leaves its result for OnOK to turn into a message. While running is set,
 * AnswerSessionQuery refuses shutdown and suspend.
 */
#include "service/wizard.h"

#include <atomic>
#include <commctrl.h>
#include <thread>

#include "service/guihost.h"
#include "service/identity.h"
#include "service/texts.h"
#include "service/toolres.h"
#include "service/wizardrun.h"

namespace vz::svc {

namespace {

// Windows uses the low four bits of a system command itself, so the id must be a multiple of 16 to
// survive the 0xFFF0 mask in OnMessage, and stay below the SC_ values at 0xF000.
constexpr UINT kAboutCommand = 16;
const char* const kCaption = "Scanner Adjustment";

void SetIcons(HWND dialog) {
  HICON icon = LoadIconW(CToolDialog::Instance(), MAKEINTRESOURCEW(IDI_APP));
  SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(icon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, LPARAM(icon));
}

void ShowError(HWND owner, const char* text) {
  ToolMessage(owner, TranslateText(text), TranslateText(kCaption), MB_OK | MB_ICONERROR);
}

}  // namespace

CWizardAboutDlg::CWizardAboutDlg(HWND parent) : CToolDialog(IDD_WIZARDABOUT, parent) {}

INT_PTR CWizardAboutDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      ApplyDialogFont(dialog);
      SetTrText(dialog, 0, "About");
      SetTrText(dialog, IDOK, "OK");
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dialog, LOWORD(wp));
      return TRUE;
  }
  return FALSE;
}

CConfirmDlg::CConfirmDlg(HWND parent) : CToolDialog(IDD_CONFIRM, parent) {}

INT_PTR CConfirmDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      ApplyDialogFont(dialog);
      // Takes away the Close command; Escape still arrives as IDCANCEL and is answered below.
      RemoveMenu(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND);
      SetTrText(dialog, 0, "Confirmation");
      SetTrText(dialog, IDC_CONFIRM_TEXT,
                "Scanner Adjustment will fail if there is dust attached to the scanner glass.\nIf this occurs, the "
                "existing data will be deleted.\n\nAre you sure you want to execute Scanner Adjustment?");
      SetTrText(dialog, IDC_CONFIRM_YES, "&Yes");
      SetTrText(dialog, IDC_CONFIRM_NO, "&No");
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_CONFIRM_YES: EndDialog(dialog, IDYES); return TRUE;
        case IDC_CONFIRM_NO: EndDialog(dialog, IDNO); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
      }
      break;
  }
  return FALSE;
}

CAbortDlg::CAbortDlg(HWND parent) : CToolDialog(IDD_ABORT, parent) {}

INT_PTR CAbortDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      ApplyDialogFont(dialog);
      SetTrText(dialog, 0, kCaption);
      SetTrText(dialog, IDC_ABORT_TEXT,
                "Scanner Adjustment is cancelled. Please check the following.\n\n\tClean the scanner glass or "
                "Adjustment Paper.\n\n\tLoad the Adjustment Paper with proper size.");
      SetTrText(dialog, IDOK, "OK");
      return TRUE;
    case WM_COMMAND:
      // Both ways out end with IDOK; the wizard does not look at the answer.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dialog, IDOK);
      return TRUE;
  }
  return FALSE;
}

// Runs on the worker thread of CProgressDlg. Its messages to the bar are handled by the dialog's
// thread and block until that thread takes them, so the dialog must keep pumping messages during
// the run. Once attached, the scanner is detached again before each return.
int AdjustWorkerProc(HWND bar) {
  CSvcToolApp& app = App();
  if (!app.AttachScanner()) return runresult::kNoScanner;
  // A scanner left in its boot loader adjusts nothing.
  if (!app.IsRunningFirmware() || !app.CheckAdjustFirmware()) {
    app.DetachScanner();
    return runresult::kNoScanner;
  }
  const bool cii = app.IsModelCII();
  // The bar's range is the number of steps expected, 8 for a CII and 6 otherwise; the callback
  // below moves it by one per call.
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, cii ? 8 : 6));
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  int result = runresult::kFailed;
  try {
    result = RunAdjustWizard(app, ToolAdjustSettings(true), [&] {
      SendMessageW(bar, PBM_STEPIT, 0, 0);
      // The exception leaves RunAdjustWizard from within its callback. It has to be caught in this
      // function, since an exception escaping a std::thread ends the process.
      if (app.cancel) throw RunCancelled{};
    });
  } catch (const RunCancelled&) {
    result = runresult::kFailed;
  }
  app.DetachScanner();
  return result;
}

CProgressDlg::CProgressDlg(HWND parent) : CToolDialog(IDD_PROGRESS, parent), m_result(runresult::kFailed) {}

CProgressDlg::~CProgressDlg() {
  // Destroying a thread that is still joinable would end the process. After a normal run the timer
  // branch has already joined it.
  if (m_worker.joinable()) m_worker.join();
}

INT_PTR CProgressDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (AnswerSessionQuery(dialog, msg, wp)) return TRUE;
  switch (msg) {
    case WM_INITDIALOG: {
      ApplyDialogFont(dialog);
      SetTrText(dialog, 0, kCaption);
      SetTrText(dialog, IDC_PROGRESS_TEXT, "Performing Scanner Adjustment. Please wait.");
      SetTrText(dialog, IDCANCEL, "Cancel");
      // Both flags are set before the thread starts: the worker must not see a cancel left from an
      // earlier run, and session queries must be refused from the beginning.
      App().cancel = false;
      App().running = true;
      HWND bar = GetDlgItem(dialog, IDC_PROGRESSBAR);
      m_worker = std::thread([this, bar] {
        m_result = AdjustWorkerProc(bar);
        // Set last, so that the timer finds the result in place once it sees the run as finished.
        m_finished = true;
      });
      // Polls every 100 ms instead of waiting for the thread: a blocked dialog could not answer
      // the worker's messages to the bar, and both would hang.
      SetTimer(dialog, 0, 100, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (m_finished) {
        KillTimer(dialog, 0);
        m_worker.join();
        App().running = false;
        // The 1 tells OnOK that a run took place, whatever its result.
        EndDialog(dialog, 1);
      }
      return TRUE;
    case WM_COMMAND:
      // Cancel asks the worker to stop at its next wait or step; the window
      // closes as soon as the worker has ended.
      if (LOWORD(wp) == IDCANCEL) {
        App().cancel = true;
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
      }
      return TRUE;
    // Closing the window counts as Cancel, so it too stays open until the worker has ended.
    case WM_CLOSE: SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); return TRUE;
  }
  return FALSE;
}

CAdjustWizardDlg::CAdjustWizardDlg() : CToolDialog(IDD_WIZARD, nullptr) {}

// The first click runs the whole sequence. Each path except success closes the wizard; success
// keeps it open with a single Close button.
void CAdjustWizardDlg::OnOK(HWND dialog) {
  if (m_bDone) {
    EndDialog(dialog, IDOK);
    return;
  }
  const INT_PTR confirm = CConfirmDlg(dialog).DoModal();
  // Escape and a confirmation that could not be shown (-1) end the wizard just like No.
  if (confirm != IDYES) {
    EndDialog(dialog, IDCANCEL);
    return;
  }
  // The progress window stands over the wizard while the run goes on; the
  // wizard's buttons, which do nothing meanwhile, are not left showing
  // beside it.
  ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
  CProgressDlg progress(dialog);
  const INT_PTR ran = progress.DoModal();
  ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_SHOW);
  // Zero or less means the progress dialog was not shown properly, so there is no result to
  // report.
  if (ran <= 0) {
    EndDialog(dialog, IDCANCEL);
    return;
  }
  const int result = progress.Result();
  if (result == runresult::kDone) {
    SetTrText(dialog, IDC_WIZARD_TEXT, "Scanner Adjustment is completed.");
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    // Moves the focus to the remaining button through the dialog manager, which also updates the
    // default button; the focus should not stay on the hidden OK.
    SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDCANCEL)), TRUE);
    SetTrText(dialog, IDCANCEL, "Close");
    m_bDone = true;
    return;
  }
  // These causes get a box of their own before the general one. A cancelled run comes back as
  // kFailed, has no case here and shows only the general box.
  switch (result) {
    case runresult::kCoverOpen: ShowError(dialog, "Scanner cover is open."); break;
    case runresult::kNoScanner: ShowError(dialog, "No Devices Found"); break;
    case runresult::kNoPaper: ShowError(dialog, "No page was found in the feeder."); break;
    case runresult::kJam: ShowError(dialog, "Paper jammed in scanner; clear paper and continue."); break;
    case runresult::kShadingFailed: CAbortDlg(dialog).DoModal(); break;
  }
  ShowError(dialog, "Scanner Adjustment is cancelled.");
  EndDialog(dialog, IDCANCEL);
}

INT_PTR CAdjustWizardDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (AnswerSessionQuery(dialog, msg, wp)) return TRUE;
  switch (msg) {
    case WM_INITDIALOG: {
      ApplyDialogFont(dialog);
      const std::wstring about = TranslateText("Abo&ut...");
      if (!about.empty()) {
        // With FALSE this returns the window's own copy of the system menu, so the added entry
        // appears in this window alone.
        HMENU sys = GetSystemMenu(dialog, FALSE);
        AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sys, MF_STRING, kAboutCommand, about.c_str());
      }
      SetIcons(dialog);
      SetTrText(dialog, 0, kCaption);
      SetTrText(dialog, IDC_WIZARD_TEXT, "Load the Adjustment Paper and click 'OK'.");
      SetTrText(dialog, IDOK, "OK");
      SetTrText(dialog, IDCANCEL, "Cancel");
      return TRUE;
    }
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == kAboutCommand) {
        CWizardAboutDlg(dialog).DoModal();
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) OnOK(dialog);
      // After a completed run, closing the wizard reports IDOK, since the adjustment is already
      // done.
      if (LOWORD(wp) == IDCANCEL) EndDialog(dialog, m_bDone ? IDOK : IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

// A dialog procedure's return value only says whether a message was handled, so the actual answer
// goes into DWLP_MSGRESULT. The wizard and progress dialogs call this before their own handling.
bool AnswerSessionQuery(HWND dialog, UINT msg, WPARAM wp) {
  if (msg == WM_QUERYENDSESSION) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, App().running ? FALSE : TRUE);
    return true;
  }
  if (msg == WM_POWERBROADCAST && wp == PBT_APMQUERYSUSPEND) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, App().running ? BROADCAST_QUERY_DENY : TRUE);
    return true;
  }
  return false;
}

void RunAdjustWizardDialog(HINSTANCE instance) {
  // Must come first: the templates and the icon are loaded from this module.
  CToolDialog::SetInstance(instance);
  CAdjustWizardDlg().DoModal();
}

}  // namespace vz::svc
