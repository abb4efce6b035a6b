// The open-file dialog of the gamma and dither loaders, replaceable so that
// a test or an unattended host answers it instead of a person.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct HWND__;
typedef HWND__* HWND;

// Answers the chosen file name, or no value when the user cancelled.
using SDKFileChooser = std::function<std::optional<std::string>(HWND owner, bool dither)>;

// Installs a chooser for the whole process; an empty one restores the
// system's dialog (which an unattended process answers as cancelled).
// Returns the previous chooser.
SDKFileChooser SDKSetFileChooser(SDKFileChooser chooser);
