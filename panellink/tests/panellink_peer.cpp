// A second driver host for the panel link tests: it loads panellink.dll and
// answers commands read line by line from its input, one decimal line each:
//   register          -> the new handle
//   unregister H      -> UnregisterDriver's result
//   attach H          -> AttachPanel's result
//   count             -> IsDriverRegistered
//   exit              -> ends without unregistering
#include <windows.h>

#include <cstdint>
#include <iostream>
#include <string>

namespace {

template <typename F>
F Bind(HMODULE m, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(m, name));
}

}  // namespace

int main() {
  HMODULE link = LoadLibraryA("panellink.dll");
  if (link == nullptr) return 2;
  auto registerDriver = Bind<int32_t (*)()>(link, "RegisterDriver");
  auto unregisterDriver = Bind<int32_t (*)(int32_t)>(link, "UnregisterDriver");
  auto attachPanel = Bind<int32_t (*)(int32_t)>(link, "AttachPanel");
  auto isRegistered = Bind<int32_t (*)()>(link, "IsDriverRegistered");
  std::string command;
  while (std::cin >> command) {
    long answer = 0;
    if (command == "register") {
      answer = registerDriver();
    } else if (command == "unregister" || command == "attach") {
      long handle = 0;
      std::cin >> handle;
      answer = command == "attach" ? attachPanel(int32_t(handle)) : unregisterDriver(int32_t(handle));
    } else if (command == "count") {
      answer = isRegistered();
    } else if (command == "exit") {
      ExitProcess(0);
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
