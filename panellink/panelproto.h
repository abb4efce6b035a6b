// The panel link protocol: the window messages a driver sends to the panel
// program's main window, the window classes, and the registry values both
// sides keep under the panel key. Portable, for the library, the panel
// program and tests alike.
#pragma once

#include <cstdint>

// Sent to the top-level window of class kPanelWindowClass; the panel answers 0.
inline constexpr uint32_t WM_SEND_SETTING = 0x8065;  // mask bit, field value
inline constexpr uint32_t WM_CLOSE_PANEL = 0x8066;
inline constexpr uint32_t WM_PRESCAN_DIALOG = 0x8067;     // caller's value, caller's flags
inline constexpr uint32_t WM_SHOW_PANEL = 0x8068;         // 1 open, 0 close
inline constexpr uint32_t WM_SEND_DRIVERSTATUS = 0x8069;  // type, value
inline constexpr uint32_t WM_SEND_ME = 0x806A;
inline constexpr uint32_t WM_SEND_SCSIID = 0x806B;  // host adapter, target
inline constexpr uint32_t WM_SEND_STATUSBARTEXT = 0x806C;
inline constexpr uint32_t WM_SET_PANELCOUNT = 0x806D;  // count, or -1 for one more page
inline constexpr uint32_t WM_DO_RESCAN = 0x806E;
inline constexpr uint32_t WM_GET_SEPARATORSTATUS = 0x806F;
inline constexpr uint32_t WM_SET_SIMULATIONMODE = 0x8070;  // flag
inline constexpr uint32_t WM_SEND_SETTINGEX = 0x8071;      // second-group mask bit, field value
inline constexpr uint32_t WM_LOCK_STI = 0x8072;            // 0 release, 1 take back; time-out
inline constexpr uint32_t WM_SEND_INTERFACE = 0x8073;
inline constexpr uint32_t WM_STOP_SCAN = 0x8074;
inline constexpr uint32_t WM_REGISTER_DRIVER = 0x8075;  // 1 registered, 0 unregistered
inline constexpr uint32_t kPanelMessageFirst = WM_SEND_SETTING;
inline constexpr uint32_t kPanelMessageLast = WM_REGISTER_DRIVER;

inline constexpr uint32_t kPanelSendTimeoutMillis = 5000;

inline constexpr const char* kPanelWindowClass = "KorvanPanel";
inline constexpr const char* kPanelDialogClass = "KORVANPANELDIALOG";
inline constexpr const char* kPrescanDialogClass = "PRESCANDIALOG";

// Under HKEY_CURRENT_USER.
inline constexpr const char* kPanelKey = "Software\\Zerin Electronics Inc.\\Marquell";
inline constexpr const char* kLauncherSubkey = "Launcher";

inline constexpr const char* kValueButton = "Button";                          // binary, 4
inline constexpr const char* kValuePrescan = "Prescan";                        // binary, 4
inline constexpr const char* kValuePrescanResult = "PrescanResult";            // binary, 4
inline constexpr const char* kValueDriverStatus = "DriverStatus";              // binary, 4
inline constexpr const char* kValueCountOnly = "CountOnly";                    // binary, 1
inline constexpr const char* kValueSeparator = "Separator";                    // binary, 1
inline constexpr const char* kValueHaId = "HaId";                              // dword
inline constexpr const char* kValueTargetId = "TargetId";                      // dword
inline constexpr const char* kValueLayer = "Layer";                            // dword: 16 ASPI, 32 Still Image
inline constexpr const char* kValueInterface = "Interface";                    // dword
inline constexpr const char* kValueDeviceName = "DeviceName";                  // string
inline constexpr const char* kValueDeviceInternalName = "DeviceInternalName";  // string
inline constexpr const char* kValueMaxTransferSize = "MaxTransferSize";        // dword
inline constexpr const char* kValueScanSetting = "ScanSetting";                // binary, 156: current model
inline constexpr const char* kValueScanSettingOld = "ScanSettingOld";          // binary, 156: older module

// Button values.
inline constexpr int32_t kButtonNone = 0;
inline constexpr int32_t kButtonStart = 1;
inline constexpr int32_t kButtonStop = 2;
inline constexpr int32_t kButtonCountScan = 3;

// Prescan outcomes (PrescanResult and the result of PrescanDialog).
inline constexpr int32_t PRESCAN_OK = 1;
inline constexpr int32_t PRESCAN_CANCEL = 2;
inline constexpr int32_t PRESCAN_PANELNOTFOUND = 3;
inline constexpr int32_t PRESCAN_NOTCHECKED = 4;
inline constexpr int32_t PRESCAN_PENDING = 5;
inline constexpr uint32_t PRESCAN_FLAG_IFCHECKED = 0x1;

// Results of the exports for a handle that is not registered in the process.
// An export whose other answers include -1 (no panel) and 0 (the panel's
// answer) gives 6 for an unknown handle, so that the three stay apart.
inline constexpr int32_t kUnknownHandleAttach = 6;
inline constexpr int32_t kUnknownHandle = kUnknownHandleAttach;
inline constexpr int32_t kNoPanel = -1;

// The older driver module, whose settings block is shorter.
inline constexpr const char* kOldDriverModule = "VZ5280.PXN";
