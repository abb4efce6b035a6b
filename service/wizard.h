// The adjustment wizard: load the paper, confirm, the run with its progress
// window and worker, and the result in words.
#pragma once

#include <windows.h>

namespace vz::svc {

// Runs the wizard modally as the tool's main window.
void RunAdjustWizardDialog(HINSTANCE instance);

// Answers a shutdown, log-off or suspend query for a window of the tool:
// refused only while a run is under way. True when `msg` was such a query.
bool AnswerSessionQuery(HWND dialog, UINT msg, WPARAM wp);

}  // namespace vz::svc
