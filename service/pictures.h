// The picture controls of the wizard's dialogs: window classes that the
// templates name. "VzQuestionIcon", "VzWarningIcon" and "VzAppIcon" paint
// an icon enlarged by a whole factor when the control is large enough;
// "VzScannerPicture" paints the scanner picture through its mask.
#pragma once

#include <windows.h>

namespace vz::svc {

void RegisterPictureControls(HINSTANCE instance);

// The icon of an identifier: the system's when it has one, else the tool's.
HICON LoadToolOrSystemIcon(HINSTANCE instance, int id);

}  // namespace vz::svc
