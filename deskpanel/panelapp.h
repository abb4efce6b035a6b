// The panel program's process-wide state and the operations its windows
// share: texts, the registry store, scanner access, the main window, the
// panel dialog and the driver's messages. All of it lives on the GUI thread
// (the power-message thread only reads the remembered button value).
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "deskpanel/messagetext.h"
#include "deskpanel/panelcore.h"
#include "deskpanel/scsicmds.h"

namespace vz::panel {

struct PanelApp {
  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  HWND panelDialog = nullptr;
  HWND prescanDialog = nullptr;
  int32_t currentScanner = -1;  // index into the table; -1 none
  ScannerInfo scanners[8];
  int32_t scannerCount = 0;
  bool simulation = false;
  int32_t panelType = 0;
  bool alwaysOnTop = false;
  bool displaySplash = false;
  bool noSplash = false;
  bool aboutOpen = false;
  bool loopRunning = false;
  bool trayIconPresent = false;
  bool bridgeLoaded = false;
  bool settingsLoaded = false;
  bool driverRegistered = false;
  bool firstInstance = false;  // no other instance ran when this one started
  UINT taskbarCreated = 0;
  std::string tip;  // at most 63 characters
  HMENU menu = nullptr;
  HMENU launchMenu = nullptr;
  HICON startLit = nullptr, startUnlit = nullptr, stopIcon = nullptr, resetIcon = nullptr;
  HBRUSH startBrush = nullptr, stopBrush = nullptr, resetBrush = nullptr;
  HFONT dialogFont = nullptr;
  int fontHeight = 13;
  std::string helpOld = "VZ5280C.HLP", helpNew = "VZ5280II.HLP";
  std::unique_ptr<MessageFile> messages;
  std::atomic<int32_t> lastButton{0};
  std::unique_ptr<PanelHost> host;
  std::unique_ptr<PanelCore> core;
  // Unregistration of a driver: checks of its mutex left (timer on the main window).
  int unregisterChecks = 0;
  // Asked to let go of the scanner since the last driver's end: the
  // take-back that end still has pending then leaves the scanner free.
  bool scannerReleased = false;
  // A scanner search a driver's message asked for, posted as kRunRescan and
  // not run yet; the SCSI address of the last WM_SEND_SCSIID among them.
  bool rescanPending = false;
  int32_t rescanHaId = -1, rescanTargetId = -1;

  const ScannerInfo* Current() const { return currentScanner >= 0 ? &scanners[currentScanner] : nullptr; }
  ScannerKind Kind() const;
};

PanelApp& App();
// The panel's scanner-independent state (made at start-up, before any window).
inline PanelCore& Core() { return *App().core; }

// --- texts (texts_win.cpp) -------------------------------------------------
// The message file for the driver's language, loaded at start-up.
void LoadMessageTexts();
// The text of an id: the message file's, else the string table's; "#id"
// and found = false when neither has it.
MessageLookup GetMessageText(int id);
// A text used as a printf format, checked against the built-in one.
std::string FormatText(int id);
// The driver section of SETSCAN.INI (message text 28).
std::string DriverSection();

// --- registry store (store_win.cpp) ----------------------------------------
bool IsNewModel();
void SaveScanSetting();
void LoadScanSetting();
// The stored block as it stands now (another writer may have changed it).
DRVSETTING StoredScanSetting();
// The same with the fix-ups of a load made for the current scanner.
DRVSETTING LoadedScanSetting();
void LoadWindowOptions();
void SaveWindowOptions();
void SaveWindowRect(HWND dialog);
void RestoreWindowRect(HWND dialog);
bool LoadStay();
void SaveStay(bool stay);
void SavePrescan(int32_t value);
void SavePrescanResult(int32_t value);
void SavePrescanPlacement(HWND dialog);
bool LoadPrescanPlacement(RECT& r, bool& zoomed);
void SaveButton(int32_t value);
bool IsCountScanRunning();
void SaveCountOnly(bool checked);
void SaveSeparator(bool checked);
void ReadDriverStatus(int32_t& type, int32_t& value);
int32_t ReadPanelDword(const char* name, int32_t fallback);
// A string value, at most limit - 1 characters.
std::string ReadPanelText(const char* name, size_t limit);
bool IsDriverRunning();
bool IsDriverRegistered();
bool IsDriverWindow();
HWND FindDriverWindow();

// --- service functions -------------------------------------------------------
// Libraries by name (sharedlibs_win.cpp).
HMODULE LoadSharedLibrary(const char* name);
// The folder the panel program is installed in, where a driver looks for it.
std::string InstalledPanelFolder();
// The link library (linklibrary_win.cpp).
struct LinkLibrary {
  HMODULE module = nullptr;
  int32_t (*GetDriverLangID)() = nullptr;
  int32_t (*GetDriverHelpPath)(char*, const char*) = nullptr;
  int32_t (*IsDriverRegistered)() = nullptr;
  LinkLibrary();
  ~LinkLibrary();
  LinkLibrary(const LinkLibrary&) = delete;
  LinkLibrary& operator=(const LinkLibrary&) = delete;
};
void GetHelpFileNames();
// The Launch submenu (launchmenu_win.cpp).
// A string of a file's version resource in its first translation; false
// (and the system's error code) when it cannot be read.
bool GetFileVersionString(const std::string& file, const char* name, std::string& text, DWORD& error);
LONG BuildLaunchMenu();
LONG LaunchProgram(HWND owner, int index);
void ClearLaunchList();
// The power-message thread (powerthread_win.cpp).
bool StartMessageThread();
void StopMessageThread();
// The dialog font and the layout scaled to it (dialogfont_win.cpp).
void CreateDialogFont(HWND window);
void ScaleLayout(HWND dialog);
// Tooltips (tooltips_win.cpp).
// A tooltip for a control; with alsoWhileDisabled it shows while the
// control is disabled too (its place in the parent must not change).
void AddTooltip(HWND parent, HWND tool, const std::string& text, bool alsoWhileDisabled = false);
// Placement (placement_win.cpp).
void MoveIntoWorkArea(HWND window, RECT r);
void SetAlwaysOnTop(HWND window, bool noShow, bool on);

// --- scanner access (scanner_win.cpp) ---------------------------------------
bool AspiInitialize(DWORD& error);
bool AspiStart(bool force);
bool AspiStarted();
void AspiEnd();
void AspiFreeLibrary();
void AspiSwitchTarget(uint32_t kind, int32_t haId, int32_t target, bool reset);
// One request to the current scanner (use-current) or to the given address.
uint8_t AspiExecScsiCommand(const PanelCommand& command, uint8_t* data, ScsiResult& result, bool useCurrent = true);
// Whether the last request went to the driver's service window and the
// driver did not carry it out.
bool LastRequestRefusedByDriver();
bool IdentifyScanner();
void ReadVendorPage(ScannerInfo& info);
int ShowScannerError(HWND owner, uint8_t status, const ScsiResult& sense, bool show);
void FreeTransferBuffer();
uint32_t EnsureTransferBuffer(uint32_t size);

// --- main window (mainwnd.cpp) ----------------------------------------------
int32_t FindScanner(bool restart);
bool SelectScanner(int32_t haId, int32_t targetId, bool modify);
HWND OpenPanelDialog(HWND owner);
void ExitPanel(HWND window);
void Trace(const char* format, ...);

// --- panel dialog (paneldlg.cpp) ----------------------------------------------
std::unique_ptr<PanelHost> MakePanelHost();
INT_PTR CALLBACK PanelDlgProc(HWND, UINT, WPARAM, LPARAM);
void ApplyDisplayState(uint32_t state, bool refreshBars, bool redrawButtons);
// While one lives, window updates wait until the last one goes and are then
// made once, from a posted kFlushDisplay.
struct DisplayDeferral {
  DisplayDeferral();
  ~DisplayDeferral();
  DisplayDeferral(const DisplayDeferral&) = delete;
  DisplayDeferral& operator=(const DisplayDeferral&) = delete;
};
inline constexpr UINT kFlushDisplay = WM_APP + 1;
void FlushDisplay();
void RefreshModeText();
void RefreshResolutionText();
void RefreshSideList();
void RefreshSideSelection();
void RefreshBars();
void ShowCounter();
void UncheckSeparator();
void CountPageFromDriver();

// Draws Start, Stop or Reset as the panel does.
void DrawPanelButton(const DRAWITEMSTRUCT& d, bool startLit);

// --- prescan (prescandlg_win.cpp) --------------------------------------------
// Runs the prescan dialog for a driver and writes PrescanResult.
void OnPrescanDialog();
inline constexpr UINT kRunPrescan = WM_APP + 2;

// --- driver messages (drivermsgs.cpp) ---------------------------------------
void OnDriverMessage(HWND main, UINT message, WPARAM wParam, LPARAM lParam);
void OnUnregisterTimer();
void TraceDriverMessageTime();
inline constexpr UINT_PTR kUnregisterTimer = 7;
// The scanner search that WM_SEND_SCSIID, WM_SET_SIMULATIONMODE,
// WM_SEND_INTERFACE and WM_DO_RESCAN ask for, when one is pending: run from
// the main window's queue, or before the driver's next other message.
void OnRunRescan();
inline constexpr UINT kRunRescan = WM_APP + 3;

}  // namespace vz::panel
