// The tool's texts in the technician's language: every English text of the
// windows is looked up in the localisation file when it is shown.
#pragma once

#include <windows.h>

#include <string>

namespace vz::svc {

void SetLanguageId(unsigned id);
unsigned LanguageId();

// The translation of an English text (the English text when there is none).
std::wstring TranslateText(const char* english);

// Sets a control's (or with id 0 the window's own) text to the translation.
void SetTrText(HWND dialog, int id, const char* english);

// Gives a dialog and its controls the font of the language text
// "MS Sans Serif/8"; the font lives as long as the process.
void ApplyDialogFont(HWND dialog);

// Sets the info text (control 1012) of a service window, at most 511 characters.
void SetInfoText(HWND window, const char* text);

// Looks for the localisation file and loads the first one found; a later
// lookup looks again while none is loaded.
bool OpenLocFile();

}  // namespace vz::svc
