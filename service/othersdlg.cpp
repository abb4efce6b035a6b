// The Others dialog: the test scan of one duplex page at a chosen mode and
// resolution into the temporary folder, and opening a saved TIFF file. The
// resolution list follows the mode just selected.
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>
#include <string>

#include "isis/sdkprompt.h"
#include "service/guihost.h"
#include "service/servicedlgs.h"
#include "service/testscan.h"
#include "service/texts.h"
#include "service/toolres.h"

namespace vz::svc {

namespace {

std::string BoxText(HWND dialog, int id) {
  char text[64] = {};
  // At most 63 characters are copied; the zeroed buffer leaves an empty string when the control
  // gives no text.
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void FillResolutions(HWND dialog, bool colour) {
  HWND list = GetDlgItem(dialog, IDC_OTHERS_RES);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const char* const grey[] = {"300", "240", "200"};
  const char* const color[] = {"200", "100"};
  if (colour)
    for (const char* r : color) SendMessageA(list, CB_ADDSTRING, 0, LPARAM(r));
  else
    for (const char* r : grey) SendMessageA(list, CB_ADDSTRING, 0, LPARAM(r));
  // The first entry becomes the selection, so a change of mode resets the resolution to 300 for
  // grey or 200 for colour.
  SendMessageW(list, CB_SETCURSEL, 0, 0);
}

// Runs the scan inside the button's handler, so the dialog handles no input of its own through
// this code until RunTestScan returns.
void TestScan(HWND dialog) {
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
  SetInfoText(dialog, "Test Scan...");
  // Asks for painting at once, because the handler doesn't return to the message loop before the
  // scan is over.
  UpdateWindow(dialog);
  const TestScanSpec spec = ParseTestScan(BoxText(dialog, IDC_SPEED), BoxText(dialog, IDC_OTHERS_RES));
  CSvcToolApp& app = App();
  const int result = RunTestScan(app.Scanner(), spec, app.TempFolder());
  SetInfoText(dialog, result == 0 ? "Test Scan Completed." : "Test Scan  Faild.");
  SetCursor(old);
}

// Opens a chosen file with the program registered for it. The file dialog can change the process's
// current folder, so the folder is saved first and put back at the end, also after a cancel.
void Browse(HWND dialog) {
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  wchar_t file[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  // Pairs of label and pattern, each ended by a zero, with one more zero to close the list.
  ofn.lpstrFilter = L"TIFF Files (*.tif)\0*.tif\0\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = temp;
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST;
  if (GetOpenFileNameW(&ofn)) {
    // The returned handle is really a status number, hence the cast to an integer.
    const auto shell = reinterpret_cast<INT_PTR>(ShellExecuteW(dialog, L"open", file, nullptr, nullptr, SW_SHOWNORMAL));
    if (shell < 32) SDKPrompt(dialog, "Can't open this file.", "", MB_OK);
  }
  SetCurrentDirectoryW(current);
}

}  // namespace

COthersDlg::COthersDlg(HWND parent) : CToolDialog(IDD_OTHERS, parent) {}

INT_PTR COthersDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND mode = GetDlgItem(dialog, IDC_SPEED);
      SendMessageA(mode, CB_ADDSTRING, 0, LPARAM("Gray"));
      SendMessageA(mode, CB_ADDSTRING, 0, LPARAM("Color"));
      SendMessageW(mode, CB_SETCURSEL, 0, 0);
      // Matches the Gray entry selected just above; setting a selection by message sends no
      // CBN_SELCHANGE, so the list must be filled here.
      FillResolutions(dialog, false);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_SPEED:
          // The item now selected decides the list (the box's text still
          // shows the previous one while this notice is handled).
          if (HIWORD(wp) == CBN_SELCHANGE) {
            char text[32] = {};
            const LRESULT at = SendDlgItemMessageA(dialog, IDC_SPEED, CB_GETCURSEL, 0, 0);
            // CB_GETLBTEXT takes no buffer size, so the length is checked first; up to 31
            // characters leave room for the closing zero. With no selection or a longer text, the
            // buffer stays empty and the grey list is used.
            if (at >= 0 &&
                SendDlgItemMessageA(dialog, IDC_SPEED, CB_GETLBTEXTLEN, WPARAM(at), 0) < LRESULT(sizeof text))
              SendDlgItemMessageA(dialog, IDC_SPEED, CB_GETLBTEXT, WPARAM(at), LPARAM(text));
            FillResolutions(dialog, lstrcmpiA(text, "Color") == 0);
          }
          return TRUE;
        case IDC_OTHERS_EXEC: TestScan(dialog); return TRUE;
        case IDC_OTHERS_BROWSE: Browse(dialog); return TRUE;
        case IDOK:
        // Both ways out end with IDOK, so the caller can't tell them apart.
        case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace vz::svc
