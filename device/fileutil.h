// File, folder and text helpers of the device driver (Windows).
#pragma once

#include <cstddef>

namespace vz {

// True when a directory search finds the path.
bool FileExists(const char* path);
// Creates a folder and every missing parent; true when it exists afterwards.
bool CreateFolderPath(const char* path);
// Creates or replaces a file with the bytes; 0, or the system error when
// it cannot be created or written in full.
unsigned long WriteDataFile(const char* file, const void* data, size_t size);
// Cuts trailing / leading blanks and control characters, by whole
// characters of the system code page.
void TrimRightText(char* text);
void TrimLeftText(char* text);
// True when a text holds a backslash as a character of its own, stepped by
// the characters of a code page (0: the system's): the second byte of a
// double-byte character may have the backslash's value.
bool HasBackslash(const char* text, unsigned codePage = 0);

}  // namespace vz
