// The technician's service windows: the service menu, the simple menu, the
// Adjustment dialog, the Firm Load dialog, the Others (test scan) dialog, the counter dialog, the Check Port dialog and
// the About box. Nothing in the tool opens the menus; each runs modally over `parent` on the attached scanner of the
// application object.
#pragma once

#include <windows.h>

namespace vz::svc {

void SetServiceInstance(HINSTANCE instance);
INT_PTR RunServiceMenu(HWND parent);
INT_PTR RunSimpleMenu(HWND parent);
INT_PTR RunCounterSetDialog(HWND parent);
INT_PTR RunCheckPortDialog(HWND parent);
INT_PTR RunAdjustmentDialog(HWND parent);
INT_PTR RunOthersDialog(HWND parent);
INT_PTR RunFirmLoadDialog(HWND parent);
INT_PTR RunAboutDialog(HWND parent);

}  // namespace vz::svc
