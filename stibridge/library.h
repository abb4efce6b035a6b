// One library loaded by name: its handle and name; freed with the object.
#pragma once

#include <windows.h>

#include <string>

class CLibrary {
 public:
  CLibrary() = default;
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;
  virtual ~CLibrary() { Free(); }

  // Loads the library; a failure is reported in a box (through the prompt
  // function) and answers null.
  HMODULE Load(const char* name);
  void Free();
  FARPROC GetProc(const char* name) const;
  HMODULE Handle() const { return m_hModule; }

  // Whether the library can be loaded: loaded and freed again at once, with
  // no box of the system or of ours.
  static bool IsPresent(const char* name);
  // The system folder's copy of a library: callers load system libraries
  // from there, never from the program's folder or the current one.
  static std::string SystemPath(const char* name);

 private:
  HMODULE m_hModule = nullptr;
  std::string m_strName;
};
