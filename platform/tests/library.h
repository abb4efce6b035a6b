// An outside DLL loaded by name for a test, freed when the test is done, with
// its entry points bound by name.
#pragma once

#include <windows.h>

class Library {
 public:
  explicit Library(const char* name) : module_(LoadLibraryA(name)) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool Loaded() const { return module_ != nullptr; }
  HMODULE get() const { return module_; }
  // The entry point as the function pointer type F; null when absent.
  template <class F>
  F Bind(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  // The same, typed after a declared function: Bind(&fn-typed null, "fn").
  template <class F>
  F* Bind(F*, const char* name) const {
    return Bind<F*>(name);
  }

 private:
  HMODULE module_;
};
