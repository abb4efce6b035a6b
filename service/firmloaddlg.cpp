// The Firm Load dialog: the scanner is put into its boot loader, a worker
// thread asks for the S-record file and loads it, reporting by posted
// messages so that the dialog keeps painting; on closing the scanner is
// restarted into its firmware when asked and the flash holds a whole image.
#include <windows.h>

#include <atomic>
#include <commctrl.h>
#include <commdlg.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "isis/sdkprompt.h"
#include "service/firmload.h"
#include "service/guihost.h"
#include "service/servicedlgs.h"
#include "service/toolres.h"

namespace vz::svc {

namespace {

constexpr UINT WM_FIRMLOAD_STATUS = 0x8000, WM_FIRMLOAD_PROGRESS = 0x8001, WM_FIRMLOAD_DONE = 0x8002,
               WM_FIRMLOAD_TOTAL = 0x8003;

class PostedReport : public FirmLoadReport {
 public:
  explicit PostedReport(HWND dialog) : dialog_(dialog) {}
  void Status(int s) override { PostMessageW(dialog_, WM_FIRMLOAD_STATUS, WPARAM(s), 0); }
  void Progress(int p) override { PostMessageW(dialog_, WM_FIRMLOAD_PROGRESS, WPARAM(p), 0); }
  void Done(uint32_t b) override { PostMessageW(dialog_, WM_FIRMLOAD_DONE, WPARAM(b), 0); }
  void Total(uint32_t b) override { PostMessageW(dialog_, WM_FIRMLOAD_TOTAL, WPARAM(b), 0); }
  void Message(const std::string& text) override { SDKPrompt(dialog_, text.c_str(), "", MB_OK); }

 private:
  HWND dialog_;
};

}  // namespace

CFirmLoadDlg::CFirmLoadDlg(HWND parent) : CToolDialog(IDD_FIRMLOAD, parent) {}

void CFirmLoadDlg::FirmLoadThread(HWND dialog) {
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  wchar_t file[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = L"Mot Files (*.mot)\0*.mot\0All Files (*.*)\0*.*\0\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  if (GetOpenFileNameW(&ofn)) {
    const std::wstring path = file;
    const size_t slash = path.find_last_of(L"\\/");
    SetDlgItemTextW(dialog, IDC_FIRM_FILE, path.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str());
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
      SDKPrompt(dialog, "Can't open file.", "", MB_OK);
    } else {
      std::stringstream text;
      text << in.rdbuf();
      PostedReport report(dialog);
      CSvcToolApp& app = App();
      m_outcome = LoadMotFile(text.str(), app.Scanner(), app.IsModelCII(), report, &m_cancel);
    }
  }
  SetCurrentDirectoryW(current);
  m_finished = true;  // nothing after this waits on the dialog
  PostMessageW(dialog, WM_CLOSE, 0, 0);
}

CFirmLoadDlg::~CFirmLoadDlg() {
  if (m_worker.joinable()) m_worker.join();  // the window is gone: nothing the worker does waits on it
}

void CFirmLoadDlg::OnClose(HWND dialog) {
  m_closed = true;
  const bool flag = IsDlgButtonChecked(dialog, IDC_FIRM_REBOOT) == BST_CHECKED;
  WriteToolIni("LOAD", "Reboot", flag ? "1" : "0");
  CSvcToolApp& app = App();
  if (const std::string notice = HalfWrittenNotice(m_outcome); !notice.empty()) {
    SDKPrompt(dialog, notice.c_str(), "", MB_OK);
  } else if (RestartAfterLoad(m_outcome, flag) && app.IsScannerAttached()) {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    app.Scanner()->Restart();
    app.RefreshBootScanner();
    SetCursor(old);
  }
  EndDialog(dialog, IDOK);
}

INT_PTR CFirmLoadDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      CSvcToolApp& app = App();
      const std::string reboot = ReadToolIni("LOAD", "Reboot", "1");
      CheckDlgButton(dialog, IDC_FIRM_REBOOT, std::atoi(reboot.c_str()) != 0 ? BST_CHECKED : BST_UNCHECKED);
      SendDlgItemMessageW(dialog, IDC_FIRM_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
      if (!app.IsModelCII() && app.IsMarketMode()) EnableWindow(GetDlgItem(dialog, IDC_FIRM_REBOOT), FALSE);
      if (app.IsRunningFirmware()) {
        HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
        app.Scanner()->ServiceMode();
        const bool boot = app.RefreshBootScanner();
        SetCursor(old);
        if (!boot) {
          PostMessageW(dialog, WM_CLOSE, 0, 0);
          return TRUE;
        }
      }
      m_worker = std::thread([this, dialog] { FirmLoadThread(dialog); });
      return TRUE;
    }
    case WM_FIRMLOAD_STATUS:
      SetDlgItemTextA(dialog, IDC_FIRM_STATUS, FirmLoadStatusText(int(wp)));
      UpdateWindow(dialog);
      return TRUE;
    case WM_FIRMLOAD_PROGRESS: SendDlgItemMessageW(dialog, IDC_FIRM_PROGRESS, PBM_SETPOS, wp, 0); return TRUE;
    case WM_FIRMLOAD_DONE: SetDlgItemTextA(dialog, IDC_FIRM_DONE, std::to_string(unsigned(wp)).c_str()); return TRUE;
    case WM_FIRMLOAD_TOTAL:
      SetDlgItemTextA(dialog, IDC_FIRM_TOTAL, ("/  " + std::to_string(unsigned(wp))).c_str());
      return TRUE;
    case WM_CLOSE:
      if (m_closed) return TRUE;
      if (m_worker.joinable() && !m_finished) {
        // The load still runs, and may be showing a box owned by this window:
        // ask it to stop between blocks and let its own WM_CLOSE end the dialog.
        m_cancel = true;
        return TRUE;
      }
      if (m_worker.joinable()) m_worker.join();  // it has finished: only its return is left
      OnClose(dialog);
      return TRUE;
  }
  return FALSE;
}

}  // namespace vz::svc
