// pixcap: a command-line ISIS application. It loads a driver DLL, sends the
// ISIS messages named by its steps, as an application would, and prints
// what it got back. The end-to-end tests and the demo drive the scanner
// driver with it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"

namespace {

const char kUsage[] =
    "usage: pixcap DRIVER.dll STEP...\n"
    "steps (a step that begins with '?' may fail):\n"
    "  open | start | end | close | module\n"
    "  get-long TAG[:INDEX]          set-long TAG[:INDEX] VALUE\n"
    "  get-rational TAG[:INDEX]      set-rational TAG[:INDEX] NUM/DEN\n"
    "  get-ascii TAG                 set-ascii TAG TEXT\n"
    "  get-length TAG                get-type TAG\n"
    "  default TAG                   choices TAG\n"
    "  describe TAG                  value and every choice with its text\n"
    "  stack                         string CODE\n"
    "  msg MESSAGE [LPARAM1]\n"
    "TAG, INDEX, MESSAGE and CODE are decimal or 0x-hexadecimal.\n";

class Client {
 public:
  bool Load(const char* path) {
    m_hModule = LoadLibraryA(path);
    if (!m_hModule) {
      std::printf("cannot load %s (error %lu)\n", path, GetLastError());
      return false;
    }
    m_pEntry = reinterpret_cast<SDKEntryProc>(GetProcAddress(m_hModule, "PixMain"));
    if (!m_pEntry) {
      std::printf("%s has no PixMain\n", path);
      return false;
    }
    return true;
  }

  // Runs the steps from argv[i]; answers false when a step that must not
  // fail failed.
  bool Run(int argc, char** argv, int i) {
    bool ok = true;
    while (i < argc) {
      std::string step = argv[i++];
      const bool mayFail = !step.empty() && step[0] == '?';
      if (mayFail) step.erase(0, 1);
      const int needed = Arguments(step);
      if (needed < 0 || i + needed > argc) {
        std::printf("bad step '%s'\n%s", step.c_str(), kUsage);
        return false;
      }
      std::vector<std::string> args(argv + i, argv + i + needed);
      i += needed;
      std::printf("> %s", step.c_str());
      for (const auto& a : args) std::printf(" %s", a.c_str());
      std::printf("\n");
      const int32_t result = Step(step, args);
      if (result < 0) {
        PrintError(result);
        if (!mayFail) ok = false;
      }
    }
    return ok;
  }

 private:
  static int Arguments(const std::string& step) {
    static const struct {
      const char* name;
      int count;
    } kSteps[] = {
        {"open", 0}, {"start", 0}, {"end", 0}, {"close", 0}, {"module", 0}, {"stack", 0},
        {"get-long", 1}, {"set-long", 2}, {"get-rational", 1}, {"set-rational", 2},
        {"get-ascii", 1}, {"set-ascii", 2}, {"get-length", 1}, {"get-type", 1},
        {"default", 1}, {"choices", 1}, {"describe", 1}, {"string", 1}, {"msg", 1},
    };
    for (const auto& s : kSteps)
      if (step == s.name) return s.count;
    return -1;
  }

  static uint32_t Number(const std::string& text) {
    return static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 0));
  }

  // TAG[:INDEX] as lParam1: tag in the low word, index in the high word.
  static uintptr_t TagArg(const std::string& text) {
    const size_t colon = text.find(':');
    const uint32_t tag = Number(text.substr(0, colon)) & 0xFFFF;
    const uint32_t index = colon == std::string::npos ? 0 : Number(text.substr(colon + 1)) & 0xFFFF;
    return tag | (index << 16);
  }

  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) {
    if (!m_pEntry) return PIX_ERR_PARAM;
    return m_pEntry(m_hDriver, message, lParam1, lParam2);
  }

  void PrintError(int32_t code) {
    char text[256] = {};
    if (m_hDriver) Send(PIX_DRV_GET_STRING, static_cast<uint32_t>(code), text);
    std::printf("  error 0x%08X (%d) %s\n", static_cast<uint32_t>(code), SDKErrorCode16(code), text);
  }

  int32_t Step(const std::string& step, const std::vector<std::string>& args) {
    if (step == "open") {
      SDKDriverLink link{m_pEntry, 0, 0, 0};
      const int32_t r = m_pEntry(0, PIX_DRV_NDRIVER, 0, &link);
      m_hDriver = link.hDriver;
      if (r >= 0) std::printf("  handle %s\n", m_hDriver ? "made" : "missing");
      return r;
    }
    if (step == "start") return Result(Send(PIX_DRV_SDRIVER, 0, nullptr));
    if (step == "end") {
      const int32_t r = Send(PIX_DRV_EDRIVER, 0, nullptr);
      m_hDriver = 0;
      return Result(r);
    }
    if (step == "close") {
      if (m_hModule) FreeLibrary(m_hModule);
      m_hModule = nullptr;
      m_pEntry = nullptr;
      std::printf("  unloaded\n");
      return 0;
    }
    if (step == "module") {
      char path[MAX_PATH] = {};
      GetModuleFileNameA(m_hModule, path, sizeof path);
      const char* base = path;
      for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
      std::string name(base);
      const size_t dot = name.rfind('.');
      std::printf("  module %s\n", name.substr(0, dot).c_str());
      return 0;
    }
    if (step == "stack") {
      int32_t loaded = 0;
      const int32_t r = Send(PIX_DRV_STACK, 0, &loaded);
      if (r >= 0)
        std::printf("  page %s\n", loaded == PIX_DRV_STACKPAGE     ? "loaded"
                                   : loaded == PIX_DRV_STACKNOPAGE ? "none"
                                                                   : "unknown");
      return r;
    }
    if (step == "get-long" || step == "default") {
      int32_t value = 0;
      const int32_t r = Send(step == "default" ? PIX_TAG_GET_LONG_DEF : PIX_TAG_GET_LONG, TagArg(args[0]), &value);
      if (r >= 0) std::printf("  %s = %d (0x%X)\n", args[0].c_str(), value, static_cast<uint32_t>(value));
      return r;
    }
    if (step == "set-long")
      return Result(Send(PIX_TAG_SET_LONG, TagArg(args[0]),
                         reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<int32_t>(Number(args[1]))))));
    if (step == "get-rational") {
      int32_t value[2] = {};
      const int32_t r = Send(PIX_TAG_GET_RATIONAL, TagArg(args[0]), value);
      if (r >= 0) std::printf("  %s = %d/%d\n", args[0].c_str(), value[0], value[1]);
      return r;
    }
    if (step == "set-rational") {
      const size_t slash = args[1].find('/');
      int32_t value[2] = {static_cast<int32_t>(Number(args[1].substr(0, slash))),
                          slash == std::string::npos ? 1 : static_cast<int32_t>(Number(args[1].substr(slash + 1)))};
      return Result(Send(PIX_TAG_SET_RATIONAL, TagArg(args[0]), value));
    }
    if (step == "get-ascii") {
      char text[1024] = {};
      const int32_t r = Send(PIX_TAG_GET_ASCII, TagArg(args[0]) | (static_cast<uintptr_t>(sizeof text - 1) << 16), text);
      if (r >= 0) std::printf("  %s = \"%s\"\n", args[0].c_str(), text);
      return r;
    }
    if (step == "set-ascii") return Result(Send(PIX_TAG_SET_ASCII, TagArg(args[0]), const_cast<char*>(args[1].c_str())));
    if (step == "get-length") {
      int32_t value = 0;
      const int32_t r = Send(PIX_TAG_GET_LENGTH, TagArg(args[0]), &value);
      if (r >= 0) std::printf("  length %d\n", value);
      return r;
    }
    if (step == "get-type") {
      uint16_t type = 0;
      const int32_t r = Send(PIX_TAG_GET_TYPE, TagArg(args[0]), &type);
      if (r >= 0) std::printf("  type %u\n", type);
      return r;
    }
    if (step == "choices") return Choices(args[0]);
    if (step == "describe") return Describe(args[0]);
    if (step == "string") {
      char text[256] = {};
      const int32_t r = Send(PIX_DRV_GET_STRING, Number(args[0]), text);
      if (r >= 0) std::printf("  \"%s\"\n", text);
      return r;
    }
    if (step == "msg") return Result(Send(Number(args[0]), 0, nullptr));
    return PIX_ERR_PARAM;
  }

  int32_t Choices(const std::string& tagText) {
    const uintptr_t tag = TagArg(tagText) & 0xFFFF;
    uint16_t count = 0;
    uint32_t flags = 0;
    int32_t r = Send(PIX_CHOICE_GET_COUNT, tag, &count);
    if (r < 0) return r;
    r = Send(PIX_CHOICE_GET_FLAGS, tag, &flags);
    if (r < 0) return r;
    std::printf("  count %u flags 0x%X\n", count, flags);
    uint16_t type = 0;
    Send(PIX_TAG_GET_TYPE, tag, &type);
    for (uint32_t i = 0; i < count; ++i) {
      const uintptr_t arg = tag | (static_cast<uintptr_t>(i) << 16);
      if (type == 2) {
        char text[257] = {};
        uint16_t length = 0;
        r = Send(PIX_CHOICE_GET_ASCII_LEN, arg, &length);
        if (r >= 0 && length <= 256) r = Send(PIX_CHOICE_GET_ASCII, arg, text);
        if (r >= 0) std::printf("  [%u] \"%s\"\n", i, text);
      } else if (type == 3) {
        int32_t value[2] = {};
        r = Send(PIX_CHOICE_GET_RATIONAL, arg, value);
        if (r >= 0) std::printf("  [%u] %d/%d\n", i, value[0], value[1]);
      } else {
        int32_t value = 0;
        r = Send(PIX_CHOICE_GET_LONG, arg, &value);
        if (r >= 0) std::printf("  [%u] %d\n", i, value);
      }
      if (r < 0) return r;
    }
    return 0;
  }

  // A tag as a listing shows it: its value, then each choice's value and
  // the text the driver gives it.
  // Value types as PIX_TAG_GET_TYPE answers them.
  static constexpr uint16_t kTypeAscii = 2, kTypeRational = 5;

  int32_t Describe(const std::string& tagText) {
    const uintptr_t tag = TagArg(tagText) & 0xFFFF;
    uint16_t type = 0, count = 0;
    int32_t r = Send(PIX_TAG_GET_TYPE, tag, &type);
    if (r < 0) return r;
    auto text = [&](uintptr_t arg) {
      char buffer[257] = {};
      uint16_t length = 0;
      if (Send(PIX_CHOICE_GET_ASCII_LEN, arg, &length) < 0 || length > 256) return std::string("?");
      if (Send(PIX_CHOICE_GET_ASCII, arg, buffer) < 0) return std::string("?");
      return std::string(buffer);
    };
    if (type == kTypeAscii) {
      char value[257] = {};
      int32_t length = 0;
      r = Send(PIX_TAG_GET_LENGTH, tag, &length);
      if (r >= 0 && length >= 0 && length <= 256) r = Send(PIX_TAG_GET_ASCII, tag, value);
      if (r < 0) return r;
      std::printf("  value \"%s\"\n", value);
    } else if (type == kTypeRational) {
      int32_t value[2] = {};
      if ((r = Send(PIX_TAG_GET_RATIONAL, tag, value)) < 0) return r;
      std::printf("  value %d/%d\n", value[0], value[1]);
    } else {
      int32_t value = 0;
      if ((r = Send(PIX_TAG_GET_LONG, tag, &value)) < 0) return r;
      std::printf("  value %d\n", value);
    }
    uint32_t flags = 0;
    if ((r = Send(PIX_CHOICE_GET_COUNT, tag, &count)) < 0) return r;
    if ((r = Send(PIX_CHOICE_GET_FLAGS, tag, &flags)) < 0) return r;
    std::printf("  count %u flags 0x%X\n", count, flags);
    // A long range shows its two first and its last value.
    for (uint32_t i = 0; i < count; i = (count > 8 && i == 1) ? count - 1 : i + 1) {
      const uintptr_t arg = tag | (static_cast<uintptr_t>(i) << 16);
      if (type == kTypeRational) {
        int32_t value[2] = {};
        if ((r = Send(PIX_CHOICE_GET_RATIONAL, arg, value)) < 0) return r;
        std::printf("  [%u] %d/%d \"%s\"\n", i, value[0], value[1], text(arg).c_str());
      } else if (type == kTypeAscii) {
        std::printf("  [%u] \"%s\"\n", i, text(arg).c_str());
      } else {
        int32_t value = 0;
        if ((r = Send(PIX_CHOICE_GET_LONG, arg, &value)) < 0) return r;
        std::printf("  [%u] %d \"%s\"\n", i, value, text(arg).c_str());
      }
    }
    return 0;
  }

  static int32_t Result(int32_t r) {
    if (r >= 0) std::printf("  result %d\n", r);
    return r;
  }

  HMODULE m_hModule = nullptr;
  SDKEntryProc m_pEntry = nullptr;
  uintptr_t m_hDriver = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) {
    std::fputs(kUsage, stdout);
    return 2;
  }
  // A command-line client is unattended: the driver answers its own boxes
  // with their default buttons unless the caller says otherwise.
  char value[8];
  if (GetEnvironmentVariableA("VZ_UNATTENDED", value, sizeof value) == 0)
    SetEnvironmentVariableA("VZ_UNATTENDED", "1");
  Client client;
  if (!client.Load(argv[1])) return 2;
  return client.Run(argc, argv, 2) ? 0 : 1;
}
