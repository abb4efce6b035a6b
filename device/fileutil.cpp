/*
 * Wraps Windows calls for files and folders, and trims or searches text by whole characters, so
 * that the second byte of a double-byte character is not taken for one of its own. Both trims
 * judge a character through IsBlankOrControl. CreateFolderPath calls itself to make missing
 * parents first.
 */
#include "device/fileutil.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vz {
namespace {

bool IsBlankOrControl(const char* p) {
  WORD type[2] = {};
  const int n = IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
  // A failed lookup counts as text, so the trims keep the character.
  if (!GetStringTypeExA(LOCALE_SYSTEM_DEFAULT, CT_CTYPE1, p, n, type)) return false;
  return (type[0] & (C1_SPACE | C1_CNTRL)) != 0;
}

}  // namespace

bool FileExists(const char* path) {
  if (!path || !*path) return false;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

bool CreateFolderPath(const char* path) {
  if (!path || !*path) return false;
  std::string folder = path;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t cut = folder.find_last_of("\\/");
  // Stops at a drive root: for C:\a\b, the inner call for C:\a finds its cut right after the colon
  // and creates the folder without asking for a parent.
  if (cut != std::string::npos && cut > 0 && folder[cut - 1] != ':') {
    if (!CreateFolderPath(folder.substr(0, cut).c_str())) return false;
  }
  return CreateDirectoryA(folder.c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

unsigned long WriteDataFile(const char* file, const void* data, size_t size) {
  if (!file || (!data && size)) return ERROR_INVALID_PARAMETER;
  HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  const auto* bytes = static_cast<const uint8_t*>(data);
  unsigned long error = 0;
  while (size > 0 && error == 0) {
    // WriteFile takes a 32-bit count, so larger data go out in pieces of at most 1 GiB.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, bytes, chunk, &written, nullptr) || written != chunk)
      error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    bytes += written;
    size -= written;
  }
  if (!CloseHandle(h) && error == 0) error = GetLastError();
  return error;
}

void TrimRightText(char* text) {
  if (!text) return;
  char* end = text;  // just past the last character kept
  // Goes forward because, read backwards, a byte cannot be told from the second half of a
  // double-byte character. Text of blanks only leaves end at the start and becomes empty.
  for (char* p = text; *p; p = CharNextA(p))
    if (!IsBlankOrControl(p)) end = CharNextA(p);
  *end = '\0';
}

bool HasBackslash(const char* text, unsigned codePage) {
  if (!text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p == '\\') return true;
    if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(*p)) && p[1]) ++p;
  }
  return false;
}

void TrimLeftText(char* text) {
  if (!text) return;
  char* p = text;
  while (*p && IsBlankOrControl(p)) p = CharNextA(p);
  if (p != text) std::memmove(text, p, std::strlen(p) + 1);
}

}  // namespace vz
