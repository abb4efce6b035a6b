/*
 * Supplies the dialogs with translated texts and a matching font. The language file is looked for
 * at the first translation and kept in one shared object; the language number is shared too and
 * can be changed at any time, though only texts set afterwards follow it. SetTrText and
 * ApplyDialogFont both go through TranslateText, whereas SetInfoText shows its text untranslated.
 */
#include "service/texts.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "service/locfile.h"

namespace vz::svc {

namespace {

CLocFile g_loc;
unsigned g_language = GetUserDefaultLangID();

bool LoadFile(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  std::vector<uint8_t> bytes;
  // The file is small; one larger than 16 MB is none of ours.
  if (GetFileSizeEx(f, &size) && size.QuadPart > 0 && size.QuadPart < (16 << 20)) {
    bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
    // Keeps only the bytes really read; a failed read leaves an empty buffer for Load to judge.
    bytes.resize(got);
  }
  CloseHandle(f);
  return g_loc.Load(bytes);
}

std::wstring FromU16(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

void SetLanguageId(unsigned id) { g_language = id; }
unsigned LanguageId() { return g_language; }

// Tries several places in turn and stops at the first file that loads: the program's own name,
// then the fixed name, then the folder under the Windows directory. The first names have no
// folder, so they are taken from the current directory.
bool OpenLocFile() {
  wchar_t module[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A return value of MAX_PATH means the path was cut off; the name is then left empty and the
  // lookups by program name are skipped.
  std::wstring name(module, n < MAX_PATH ? n : 0);
  const size_t slash = name.find_last_of(L"\\/");
  std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind(L'.');
  const std::wstring appName = dot == std::wstring::npos ? base : base.substr(0, dot);
  if (!appName.empty() && LoadFile(appName + L".LOC")) return true;
  std::wstring upper = appName;
  CharUpperW(upper.data());
  // Covers a program whose name without its last extension already ends in .LOC, in any case.
  if (upper.size() > 5 && upper.ends_with(L".LOC") && LoadFile(appName)) return true;
  if (LoadFile(L"VZ5280II.LOC")) return true;
  wchar_t windows[MAX_PATH];
  const UINT w = GetWindowsDirectoryW(windows, MAX_PATH);
  return w > 0 && w < MAX_PATH && LoadFile(std::wstring(windows, w) + L"\\Rududed\\VZ5280II.LOC");
}

std::wstring TranslateText(const char* english) {
  // As long as no file has loaded, each call searches again.
  if (!g_loc.Loaded()) OpenLocFile();
  return FromU16(g_loc.Translate(Widen(english), g_language));
}

void SetTrText(HWND dialog, int id, const char* english) {
  const std::wstring text = TranslateText(english);
  // An id of 0 stands for the dialog itself, so its caption is set.
  SetWindowTextW(id == 0 ? dialog : GetDlgItem(dialog, id), text.c_str());
}

void SetInfoText(HWND window, const char* text) {
  char buffer[512];
  // Text beyond 511 bytes is cut off.
  std::snprintf(buffer, sizeof buffer, "%s", text);  // the text is shown as it is, never as a format
  SetDlgItemTextA(window, 1012, buffer);
}

void ApplyDialogFont(HWND dialog) {
  static std::map<std::wstring, HFONT> fonts;
  // The font's name and size pass through the translation as well, so a language file can choose
  // another font.
  const std::wstring text = TranslateText("MS Sans Serif/8");
  const std::u16string t(text.begin(), text.end());
  const std::u16string face = SplitFontFace(t);
  const int size = GetFontSize(t);
  // Fonts are kept per description and never deleted, because the controls go on using the handle
  // without owning it. A failed creation leaves a null entry and is tried again next time.
  HFONT& font = fonts[text];
  if (!font) {
    HDC dc = GetDC(dialog);
    // Converts points to pixels: 8 points at 96 dpi give 11. The minus sign asks for character
    // height rather than cell height.
    const int height = -MulDiv(size, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(dialog, dc);
    font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                       std::wstring(face.begin(), face.end()).c_str());
  }
  if (!font) return;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, WPARAM(font), FALSE);
}

}  // namespace vz::svc
