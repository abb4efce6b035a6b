#include <windows.h>

#include "device/tests/testfilterlibs.h"

namespace vzdev::testing {

FilterLibs TestFilterLibs() {
  // Loaded once and kept for the life of the test program.
  return BindFilterLibs([](const char* file, const char* name) -> void* {
    HMODULE module = GetModuleHandleA(file);
    if (!module) module = LoadLibraryA(file);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  });
}

}  // namespace vzdev::testing
