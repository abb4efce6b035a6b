// The Check Port dialog: the sensors twice a second, the actuators one bit
// at a time. The three-second moves (feeder up or down, and the feeder
// lowered at opening and closing) run on a timer, so the window keeps
// painting and showing the sensors meanwhile.
#include "service/guihost.h"
#include "service/portword.h"
#include "service/servicedlgs.h"
#include "service/toolres.h"

namespace vz::svc {

namespace {

// WM_TIMER sends an id it does not name as a move or close timer to ShowSensors, so a new timer
// needs its own branch there.
constexpr UINT_PTR kSensorTimer = 1, kMoveTimer = 2, kOpenTimer = 3, kCloseTimer = 4;
constexpr int kSensorCount = 7;

// Reads the port word; false when no scanner answers (nothing may then be written).
bool GetPort(uint32_t& word) {
  word = 0;
  CScanner* s = App().Scanner();
  return s != nullptr && s->GetPort(&word) == 0;
}
// Writes the whole word, so callers build it from one GetPort has read; without a scanner it does
// nothing.
void SetPort(uint32_t word) {
  if (CScanner* s = App().Scanner()) s->SetPort(word);
}

void EnableAll(HWND dialog, bool on) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgCtrlID(child) != IDOK) EnableWindow(child, on);
}

}  // namespace

CCheckPortDlg::CCheckPortDlg(HWND parent) : CToolDialog(IDD_CHECKPORT, parent) {}

// Sensor i pairs bit kSensorBits[i] with control IDC_SENSOR_FIRST + i, so the control ids must run
// consecutively in the order of that table. Needs m_cii and both icons set first.
void CCheckPortDlg::ShowSensors(HWND dialog) {
  uint32_t word = 0;
  GetPort(word);  // a failed read shows every sensor clear
  for (int i = 0; i < kSensorCount; ++i) {
    HICON icon = (word >> portword::kSensorBits[size_t(i)]) & 1 ? m_hSet : m_hClear;
    HWND item = GetDlgItem(dialog, IDC_SENSOR_FIRST + i);
    // Sets the icon only when it differs, which spares unchanged sensors a repaint on each tick.
    if (HICON(SendMessageW(item, STM_GETICON, 0, 0)) != icon) SendMessageW(item, STM_SETICON, WPARAM(icon), 0);
  }
  if (m_cii) SetDlgItemTextA(dialog, IDC_SCSIID, portword::ScsiIdText(word).c_str());
  SetDlgItemTextA(dialog, IDC_DIPSW, portword::DipSwitchText(word).c_str());
}

// Starts a feeder move and returns at once; the kMoveTimer tick ends it through EndMove. While
// another move runs or no scanner answers the move is refused and the button goes back to
// unchecked.
void CCheckPortDlg::StartMove(HWND dialog, int button, uint32_t bit) {
  uint32_t word = 0;
  if (m_moving || !GetPort(word)) {
    CheckDlgButton(dialog, button, BST_UNCHECKED);
    return;
  }
  SetPort(word | bit);
  // The word as read, before the bit was added; EndMove writes it back to end the move.
  m_restore = word;
  m_moving = true;
  EnableWindow(GetDlgItem(dialog, IDC_FEEDERUP), FALSE);
  EnableWindow(GetDlgItem(dialog, IDC_FEEDERDOWN), FALSE);
  SetTimer(dialog, kMoveTimer, UINT(ScaledMillis(3000)), nullptr);
}

void CCheckPortDlg::EndMove(HWND dialog) {
  KillTimer(dialog, kMoveTimer);
  SetPort(m_restore);
  m_moving = false;
  CheckDlgButton(dialog, IDC_FEEDERUP, BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_FEEDERDOWN, BST_UNCHECKED);
  EnableWindow(GetDlgItem(dialog, IDC_FEEDERUP), TRUE);
  EnableWindow(GetDlgItem(dialog, IDC_FEEDERDOWN), TRUE);
}

// m_closing is set first so that a second OK or WM_CLOSE cannot start the sequence again. A
// running move is ended before the port is read, so the closing word builds on the restored
// outputs. With a scanner the dialog ends on the kCloseTimer tick, without one at once.
void CCheckPortDlg::Close(HWND dialog) {
  if (m_closing) return;
  m_closing = true;
  if (m_moving) EndMove(dialog);
  uint32_t word = 0;
  if (!GetPort(word)) {
    EndDialog(dialog, IDOK);
    return;
  }
  m_restore = portword::EndOfMove(portword::Closing(word));
  SetPort(portword::Closing(word));
  EnableAll(dialog, false);
  SetTimer(dialog, kCloseTimer, UINT(ScaledMillis(3000)), nullptr);
}

INT_PTR CCheckPortDlg::OnMessage(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  const HINSTANCE instance = Instance();
  switch (msg) {
    case WM_INITDIALOG: {
      // Set before the rest: the LED icons and the SCSI id line in ShowSensors depend on the
      // model.
      m_cii = App().IsModelCII();
      HWND speed = GetDlgItem(dialog, IDC_SPEED);
      for (const char* name : portword::kSpeedNames) SendMessageA(speed, CB_ADDSTRING, 0, LPARAM(name));
      SendMessageW(speed, CB_SETCURSEL, 0, 0);
      m_hSet = LoadIconW(instance, MAKEINTRESOURCEW(IDI_BIT_SET));
      m_hClear = LoadIconW(instance, MAKEINTRESOURCEW(IDI_BIT_CLEAR));
      const int ciiIcons[6] = {147, 148, 149, 150, 151, 152};
      // A 0 marks a button this model lacks: for i = 3 the CII shows icon 150, while the older
      // model has the button at IDC_LED1 + 3 destroyed.
      const int olderIcons[6] = {147, 148, 149, 0, 151, 0};
      for (int i = 0; i < 6; ++i) {
        const int icon = m_cii ? ciiIcons[i] : olderIcons[i];
        HWND button = GetDlgItem(dialog, IDC_LED1 + i);
        if (icon == 0)
          DestroyWindow(button);
        else
          SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, LPARAM(LoadIconW(instance, MAKEINTRESOURCEW(icon))));
      }
      // Opening: outputs off and the feeder lowered for three seconds.
      uint32_t word = 0;
      if (GetPort(word)) {
        SetPort(portword::Opening(word));
        m_restore = portword::EndOfMove(portword::Opening(word));
        m_moving = true;
        EnableWindow(GetDlgItem(dialog, IDC_FEEDERUP), FALSE);
        EnableWindow(GetDlgItem(dialog, IDC_FEEDERDOWN), FALSE);
        SetTimer(dialog, kOpenTimer, UINT(ScaledMillis(3000)), nullptr);
      }
      ShowSensors(dialog);
      SetTimer(dialog, kSensorTimer, 500, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (wp == kMoveTimer || wp == kOpenTimer) {
        // A Windows timer repeats until killed, and EndMove kills only kMoveTimer, so the opening
        // timer must be stopped here.
        KillTimer(dialog, wp);
        EndMove(dialog);
      } else if (wp == kCloseTimer) {
        KillTimer(dialog, kCloseTimer);
        SetPort(m_restore);
        EndDialog(dialog, IDOK);
      } else {
        ShowSensors(dialog);
      }
      return TRUE;
    case WM_DESTROY: KillTimer(dialog, kSensorTimer); return FALSE;
    case WM_COMMAND: {
      // Selection changes in the speed list end here; the speed is read only when the motor button
      // is clicked.
      if (HIWORD(wp) != BN_CLICKED) return FALSE;
      const int id = LOWORD(wp);
      if (id == IDOK || id == IDCANCEL) {
        Close(dialog);
        return TRUE;
      }
      if (m_closing) return TRUE;
      if (id == IDC_FEEDERUP) return StartMove(dialog, id, portword::kFeederUp), TRUE;
      if (id == IDC_FEEDERDOWN) return StartMove(dialog, id, portword::kFeederDown), TRUE;
      const bool checked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
      uint32_t word = 0;
      if (id == IDC_MAINMOTOR) {
        if (!GetPort(word)) return CheckDlgButton(dialog, id, BST_UNCHECKED), TRUE;
        const int speed = int(SendDlgItemMessageW(dialog, IDC_SPEED, CB_GETCURSEL, 0, 0));
        SetPort(portword::MainMotor(word, checked, speed));
        return TRUE;
      }
      if (auto bit = portword::ButtonBit(id)) {
        // The click has already flipped the button, so a failed read flips it back to match the
        // output that was not written.
        if (!GetPort(word)) return CheckDlgButton(dialog, id, checked ? BST_UNCHECKED : BST_CHECKED), TRUE;
        SetPort(portword::WithBit(word, *bit, checked));
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE: Close(dialog); return TRUE;
  }
  return FALSE;
}

}  // namespace vz::svc
