// The two channels to the panel program: window messages to its main window
// and values under the panel key of the current user.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The panel program's hidden main window (class "KorvanPanel"), or null.
HWND FindPanelWindow();
bool PanelExists();
bool WindowOfClassExists(const char* className);

struct PanelAnswer {
  bool found = false;      // a panel window exists
  bool delivered = false;  // it answered within the time-out
  LRESULT answer = 0;
  // What an export returns: -1 without a panel, 0 when the send failed or
  // timed out, else the panel's answer.
  int32_t Result() const { return !found ? -1 : delivered ? int32_t(answer) : 0; }
};

// Sends one message to the panel with the 5000 ms time-out, abandoned at
// once when the panel is hung.
PanelAnswer SendToWindow(HWND panel, uint32_t message, WPARAM wParam, LPARAM lParam);
PanelAnswer SendToPanel(uint32_t message, WPARAM wParam, LPARAM lParam);
// Hands one message to the panel without waiting for it to be handled. The
// panel takes it in turn with the messages sent to it, so it stays in order
// with the sender's later sends; the answer is the panel's, 0.
PanelAnswer NotifyPanel(uint32_t message, WPARAM wParam, LPARAM lParam);

// Sign-extended message words, so the panel reads (int) -1 back as -1.
inline WPARAM WordOf(int32_t v) { return static_cast<WPARAM>(static_cast<intptr_t>(v)); }
inline LPARAM LongOf(int32_t v) { return static_cast<LPARAM>(v); }

// Registry helpers; results are system status codes (0 = success).
LONG RegWriteValue(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size);
// 3 when the key did not exist (it is created, nothing read); -1 when the
// value was read but has another type (the data is copied all the same).
LONG RegReadValue(HKEY root, const char* key, const char* name, DWORD type, void* data, DWORD size);

LONG WritePanelInt(const char* name, int32_t value);     // REG_BINARY, 4 bytes
LONG WritePanelDword(const char* name, uint32_t value);  // REG_DWORD
LONG WritePanelString(const char* name, const char* text);
// The 4-byte value, or `fallback` when it is missing or unreadable.
int32_t ReadPanelInt(const char* name, int32_t fallback);
// The 1-byte value, or 0.
uint8_t ReadPanelByte(const char* name);

// Stores a program under the Launcher subkey: value name = the file name
// part of the path, data = the path. False when the path is empty, too long
// or ends in a backslash.
bool AddLauncherEntry(const char* path);
// Deletes the device values a driver leaves for the panel.
void ClearInterfaceValues();

// Text arguments from callers: null reads as empty, and at most
// kLinkMaxPath - 1 characters are taken.
std::string BoundedText(const char* text);
