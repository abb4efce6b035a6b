// pixcap: a command-line ISIS application. It loads a driver DLL, sends the
// ISIS messages named by its steps, as an application would, and prints
// what it got back. The end-to-end tests and the demo drive the scanner
// driver with it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "isis/tagnumbers.h"
#include "tools/contactsheet.h"
#include "tools/sidepage.h"
#include "tools/tiffwriter.h"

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
    "  scan FOLDER                   scan the batch, one TIFF file per side\n"
    "  scan-multi FILE               scan the batch into one multi-page TIFF file\n"
    "  contact FILE                  contact sheet (PNG) of the sides scanned so far\n"
    "  timeout SECONDS               longest wait for one answer of the driver (default 120)\n"
    "TAG, INDEX, MESSAGE and CODE are decimal or 0x-hexadecimal.\n";

// The application's end of the driver chain: the driver forwards each
// page's image tags to the next driver, and this is it.
struct TagSink {
  vzimg::SideTags tags;

  // Has the shape of a driver's entry procedure, so the driver can call it like any next driver;
  // the handle is the TagSink's own address. It answers 0 to every message, including those it
  // ignores.
  static int32_t Entry(uintptr_t handle, uint32_t message, uintptr_t lParam1, void* lParam2) {
    auto* sink = reinterpret_cast<TagSink*>(handle);
    const uint16_t tag = static_cast<uint16_t>(lParam1 & 0xFFFF);
    // Only the first value of a tag describes the image.
    if (sink == nullptr || (lParam1 >> 16) != 0) return 0;
    if (message == PIX_TAG_SET_LONG) {
      // A long travels in the pointer argument itself, not behind it; a rational comes as a
      // pointer to two 32-bit numbers.
      sink->tags.longs[tag] = static_cast<int32_t>(reinterpret_cast<intptr_t>(lParam2));
    } else if (message == PIX_TAG_SET_RATIONAL && lParam2 != nullptr) {
      int32_t value[2];
      std::memcpy(value, lParam2, sizeof value);
      // Both parts must be positive, because they are stored unsigned: -1 would turn into
      // 4294967295, and a zero denominator gives no usable ratio. A rejected pair leaves an
      // earlier value of the tag in place.
      if (value[0] > 0 && value[1] > 0)
        sink->tags.rationals[tag] = {static_cast<uint32_t>(value[0]), static_cast<uint32_t>(value[1])};
    }
    return 0;
  }
};

// Ends the program when one call into the driver does not come back in
// time, so that a script or a test waiting for the client never hangs.
class Watchdog {
 public:
  Watchdog() {
    // The watching thread polls every 100 ms, so the program ends up to about that long after the
    // limit has passed. It needs its own thread because the calling one is stuck inside the
    // driver.
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t since = m_since.load();
        // Multiplied in 64 bits, so that a large number of seconds does not overflow: the default
        // of 120 becomes 120000 ms.
        if (since != 0 && Now() - since > int64_t(m_limitSeconds.load()) * 1000) {
          std::printf("  no answer from the driver within %u s; giving up\n", m_limitSeconds.load());
          std::fflush(stdout);
          // Ends the process without running exit handlers or telling the loaded DLLs, either of
          // which could wait for the stuck driver. Nothing is flushed on this path, hence the
          // fflush before it.
          TerminateProcess(GetCurrentProcess(), kExitHung);
        }
      }
    }).detach();
  }
  // Each Arm starts the time afresh, so the limit holds for one call and not for a whole batch.
  void Arm() { m_since = Now(); }
  void Disarm() { m_since = 0; }
  void SetLimit(uint32_t seconds) { m_limitSeconds = seconds; }
  static constexpr UINT kExitHung = 3;

 private:
  // The added 1 keeps the result from ever being 0, since 0 in m_since means that no call is
  // running.
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           1;
  }
  // Start of the running call in milliseconds, or 0 between calls. Atomic, because the calling
  // thread writes it while the watching thread reads it.
  std::atomic<int64_t> m_since{0};
  std::atomic<uint32_t> m_limitSeconds{120};
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

class Client {
 public:
  // Only loads the DLL and finds its entry point; no message is sent until the steps run.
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
    // A failed step does not stop the run: later steps such as end and close still get their turn,
    // and the failure is remembered for the exit code.
    bool ok = true;
    while (i < argc) {
      std::string step = argv[i++];
      const bool mayFail = !step.empty() && step[0] == '?';
      if (mayFail) step.erase(0, 1);
      const int needed = Arguments(step);
      // An unknown step or one with too few arguments ends the run at once, even with a '?',
      // because the place where the next step begins is then unknown.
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
  // How many arguments follow a step, or -1 for an unknown name. Run cuts the command line by
  // these counts, so a new step needs an entry here as well as a branch in Step.
  static int Arguments(const std::string& step) {
    static const struct {
      const char* name;
      int count;
    } kSteps[] = {
        {"open", 0},       {"start", 0},     {"end", 0},        {"close", 0},        {"module", 0},
        {"stack", 0},      {"get-long", 1},  {"set-long", 2},   {"get-rational", 1}, {"set-rational", 2},
        {"get-ascii", 1},  {"set-ascii", 2}, {"get-length", 1}, {"get-type", 1},     {"default", 1},
        {"choices", 1},    {"describe", 1},  {"string", 1},     {"msg", 1},          {"scan", 1},
        {"scan-multi", 1}, {"contact", 1},   {"timeout", 1},
    };
    for (const auto& s : kSteps)
      if (step == s.name) return s.count;
    return -1;
  }

  static uint32_t Number(const std::string& text) {
    // Base 0 takes the base from the prefix, so 0x10 is 16 and a leading zero means octal: 010 is
    // 8. Text that is no number gives 0. Parsing in 64 bits lets both -1 and 0xFFFFFFFF through,
    // and both become the same 32-bit pattern.
    return static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 0));
  }

  // TAG[:INDEX] as lParam1: tag in the low word, index in the high word.
  static uintptr_t TagArg(const std::string& text) {
    // For "0x100:2" the result is 0x20100. Without a colon, substr takes the whole text and the
    // index is 0.
    const size_t colon = text.find(':');
    const uint32_t tag = Number(text.substr(0, colon)) & 0xFFFF;
    const uint32_t index = colon == std::string::npos ? 0 : Number(text.substr(colon + 1)) & 0xFFFF;
    return tag | (index << 16);
  }

  // Nearly all messages to the driver pass through here, to run under the watchdog. Without a
  // loaded driver it answers PIX_ERR_PARAM, which is what a step after close gets.
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) {
    if (!m_pEntry) return PIX_ERR_PARAM;
    m_watchdog.Arm();
    const int32_t r = m_pEntry(m_hDriver, message, lParam1, lParam2);
    m_watchdog.Disarm();
    return r;
  }

  void PrintError(int32_t code) {
    char text[256] = {};
    // Only an open driver can be asked for the text of its error; otherwise the code is printed
    // alone. The answer to this request is not checked, so that a failure here cannot lead to
    // another error report.
    if (m_hDriver) Send(PIX_DRV_GET_STRING, static_cast<uint32_t>(code), text);
    std::printf("  error 0x%08X (%d) %s\n", static_cast<uint32_t>(code), SDKErrorCode16(code), text);
  }

  // Runs one step and prints its outcome. A negative answer counts as failure and is left to Run
  // to report, so the branches print values only when the message succeeded. The caller has
  // already checked the number of args.
  int32_t Step(const std::string& step, const std::vector<std::string>& args) {
    if (step == "open") {
      // The link hands the driver an entry procedure and brings back the handle that Send passes
      // with the later messages.
      SDKDriverLink link{m_pEntry, 0, 0, 0};
      const int32_t r = m_pEntry(0, PIX_DRV_NDRIVER, 0, &link);
      m_hDriver = link.hDriver;
      if (r >= 0) std::printf("  handle %s\n", m_hDriver ? "made" : "missing");
      return r;
    }
    if (step == "start") return Result(Send(PIX_DRV_SDRIVER, 0, nullptr));
    if (step == "end") {
      const int32_t r = Send(PIX_DRV_EDRIVER, 0, nullptr);
      // The handle is dropped whatever the driver answered, so an error from this step is printed
      // without a text.
      m_hDriver = 0;
      return Result(r);
    }
    if (step == "close") {
      if (m_hModule) FreeLibrary(m_hModule);
      m_hModule = nullptr;
      // Cleared together with the module: the address points into unloaded code from here on, and
      // Send tests it before calling.
      m_pEntry = nullptr;
      std::printf("  unloaded\n");
      return 0;
    }
    if (step == "module") {
      char path[MAX_PATH] = {};
      GetModuleFileNameA(m_hModule, path, sizeof path);
      // Reduces the path to the bare name: C:\drivers\abc.dll prints as abc. A name without a dot
      // stays whole.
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
      // A value without a slash is taken as a whole number: 300 is sent as 300/1.
      int32_t value[2] = {static_cast<int32_t>(Number(args[1].substr(0, slash))),
                          slash == std::string::npos ? 1 : static_cast<int32_t>(Number(args[1].substr(slash + 1)))};
      return Result(Send(PIX_TAG_SET_RATIONAL, TagArg(args[0]), value));
    }
    if (step == "get-ascii") {
      // The high word carries the room for text, 1023 characters, in place of an index. The buffer
      // starts zeroed, so its last byte still ends the text when all of that room is used.
      char text[1024] = {};
      const int32_t r =
          Send(PIX_TAG_GET_ASCII, TagArg(args[0]) | (static_cast<uintptr_t>(sizeof text - 1) << 16), text);
      if (r >= 0) std::printf("  %s = \"%s\"\n", args[0].c_str(), text);
      return r;
    }
    if (step == "set-ascii")
      return Result(Send(PIX_TAG_SET_ASCII, TagArg(args[0]), const_cast<char*>(args[1].c_str())));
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
    if (step == "scan" || step == "scan-multi") return Scan(args[0], step == "scan-multi");
    if (step == "contact") {
      // The sheet holds the sides of all scans of this run so far, since m_contact is not emptied
      // between them. Before the first side there is nothing to write and the step fails.
      if (!m_contact.WritePng(args[0])) {
        std::printf("  cannot write a contact sheet of %zu sides to %s\n", m_contact.Count(), args[0].c_str());
        return PIX_ERR_PARAM;
      }
      std::printf("  %zu sides in %s\n", m_contact.Count(), args[0].c_str());
      return 0;
    }
    if (step == "timeout") {
      // At least one second: with a limit of 0 the watchdog would end calls that are merely slow.
      m_watchdog.SetLimit(std::max<uint32_t>(1, Number(args[0])));
      return 0;
    }
    return PIX_ERR_PARAM;
  }

  // Lists every choice of a tag, without its current value; Describe adds that. An index in the
  // argument is ignored, because the high word is needed for the number of the choice.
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
        // A text longer than the buffer is not fetched, and the choice is listed with an empty
        // text.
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

  // Reads the type first, because it decides which message fetches the value and the choices. A
  // failure to get a value ends the listing with that error, while a missing text only shows as
  // "?".
  int32_t Describe(const std::string& tagText) {
    const uintptr_t tag = TagArg(tagText) & 0xFFFF;
    uint16_t type = 0, count = 0;
    int32_t r = Send(PIX_TAG_GET_TYPE, tag, &type);
    if (r < 0) return r;
    // Gets a choice's text in two messages, length first, so that nothing beyond the 256
    // characters of the buffer is asked for. The extra zeroed byte ends the text.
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
      // Of 20 choices the loop shows 0, 1 and 19: after index 1 it jumps to the last one. Up to 8
      // choices are all shown.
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

  // Scans until the feeder is empty, as an application does: start a page,
  // take its tags, read its data until the end of the page, end it. Each
  // side goes to its own TIFF file in `target` (a folder), or to the one
  // multi-page file `target`.
  int32_t Scan(const std::string& target, bool multiPage) {
    namespace fs = std::filesystem;
    // Puts m_sink at the end of the chain: the driver gets its address as a handle and hands it
    // back to TagSink::Entry with each tag. This has to happen before the first page starts, or
    // its tags would be lost.
    SDKDriverLink tail{&TagSink::Entry, 0, reinterpret_cast<uintptr_t>(&m_sink), 0};
    int32_t r = Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr);
    if (r < 0) return r;
    // Stays 0 when the driver cannot tell, and the batch then counts as one-sided.
    int32_t scanType = 0;
    Send(PIX_TAG_GET_LONG, TAG_SCANTYPE, &scanType);
    const bool duplex = scanType == 4 || scanType == 5;

    std::error_code ec;
    vzimg::TiffWriter multiFile;
    if (multiPage) {
      // A bare file name has no parent folder to make. A failure to make one shows when Open
      // fails.
      const fs::path parent = fs::path(target).parent_path();
      if (!parent.empty()) fs::create_directories(parent, ec);
      if (!multiFile.Open(target, vzimg::TiffWriter::Compression::PackBits)) {
        std::printf("  %s\n", multiFile.Error().c_str());
        return PIX_ERR_PARAM;
      }
    } else if (fs::create_directories(target, ec), ec) {
      // create_directories also answers false for a folder that already exists, so the condition
      // looks at ec alone.
      std::printf("  cannot make the folder %s\n", target.c_str());
      return PIX_ERR_PARAM;
    }

    std::vector<uint8_t> data, buffer(kPieceBytes);
    int sides = 0, sheet = 0, flawed = 0;
    bool front = true;
    uint64_t bytes = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
      const auto sideBegin = std::chrono::steady_clock::now();
      // Emptied for each side, so that a tag the driver leaves out does not keep the value of the
      // side before.
      m_sink.tags = {};
      r = Send(PIX_DRV_SPAGE, 0, nullptr);
      // An empty feeder is the normal end of a batch, but only after at least one side; with none
      // scanned it stays an error.
      if (SDKErrorCode16(r) == PIX_ERR_NOPAGE && sides > 0) {
        r = 0;
        break;
      }
      if (r < 0) break;
      Send(PIX_DRV_FORWARD, 0, nullptr);
      data.clear();
      // Collects the side piece by piece. The normal way out is the PIX_ERR_ENDZONE error; the
      // loop also ends on other errors and after kIdleAnswers empty answers in a row. Any data
      // sets that count back to 0.
      for (int idle = 0; idle < kIdleAnswers;) {
        r = Send(PIX_DRV_DATA, buffer.size(), buffer.data());
        if (r < 0) break;
        // The answer is the number of bytes placed. It is checked before the copy below, which
        // would otherwise read past the end of buffer.
        if (static_cast<size_t>(r) > buffer.size()) {
          std::printf("  the driver placed %d bytes into a buffer of %zu\n", r, buffer.size());
          r = PIX_ERR_SOFTWARE;
          break;
        }
        idle = r == 0 ? idle + 1 : 0;
        if (data.size() + static_cast<size_t>(r) > kMaxSideBytes) {
          std::printf("  the side passes %zu bytes\n", kMaxSideBytes);
          r = PIX_ERR_SOFTWARE;
          break;
        }
        data.insert(data.end(), buffer.begin(), buffer.begin() + r);
      }
      // Whatever is not the end of the page stops the batch, and the incomplete side is not
      // written. An r of 0 or more here means the empty answers ran out; it becomes an error so
      // that the step fails.
      if (SDKErrorCode16(r) != PIX_ERR_ENDZONE) {
        if (r >= 0) std::printf("  the driver answered no data %d times in a row\n", kIdleAnswers);
        std::printf("  side %d ended after %zu bytes\n", sides + 1, data.size());
        if (r >= 0) r = PIX_ERR_SOFTWARE;
        break;
      }
      const auto side = vzimg::AssembleSide(m_sink.tags, data);
      // The driver names the side; without that, a duplex batch alternates.
      const int32_t reported = m_sink.tags.Long(TAG_LASTPAGE_SIDE, -1);
      // Without a reported side, sides still counts only the earlier ones: in a duplex batch 0 is
      // a front, 1 a back and 2 the next front. A one-sided batch has fronts only.
      front = reported >= 0 ? reported == 0 : (!duplex || sides % 2 == 0);
      // Each front begins a new sheet, and a back belongs to the sheet before it. A batch that
      // starts with a back still gets sheet 1.
      if (front || sheet == 0) ++sheet;
      ++sides;
      bytes += data.size();
      // A flawed side does not by itself stop the batch; the count turns the result into an error
      // after the loop.
      if (!side.problem.empty()) ++flawed;
      r = WriteSide(side, target, multiPage ? &multiFile : nullptr, sides, sheet, front, data.size(),
                    std::chrono::steady_clock::now() - sideBegin);
      if (r < 0) break;
      // Ends this page's stack: the driver moves on to the next side.
      r = Send(PIX_DRV_ESTACK, 0, nullptr);
      if (r < 0) break;
    }
    const double elapsed = Seconds(std::chrono::steady_clock::now() - begin);
    // Close stands before the test of sides, so the file is closed however the loop ended. Its
    // message is left out when no side was scanned.
    if (multiPage && !multiFile.Close() && sides > 0)
      std::printf("  %s: %s\n", target.c_str(), multiFile.Error().c_str());
    std::printf("  scanned %d sides of %d sheets, %llu bytes, in %.2f s: %.1f sides/s\n", sides, sheet,
                static_cast<unsigned long long>(bytes), elapsed, elapsed > 0 ? sides / elapsed : 0.0);
    // A side that does not match its own description is a fault, even when
    // the batch ran to its end.
    if (flawed > 0 && r >= 0) {
      std::printf("  %d sides do not match their image tags\n", flawed);
      r = PIX_ERR_SOFTWARE;
    }
    return r;
  }

  // Prints the side's line in parts, adds the side to the contact sheet and writes it, to
  // multiFile if given and otherwise to a file of its own. Answers 0 or a negative error, which
  // ends the batch in Scan.
  int32_t WriteSide(const vzimg::SidePage& side, const std::string& target, vzimg::TiffWriter* multiFile, int number,
                    int sheet, bool front, size_t bytes, std::chrono::steady_clock::duration took) {
    // Indexed by the value of PixelKind, so the order must follow that enumeration.
    static const char* const kKinds[] = {"line art", "grey", "colour"};
    const auto& f = side.format;
    std::printf("  side %d sheet %d %s %ux%u %s %u dpi %zu bytes %.0f ms", number, sheet, front ? "front" : "back",
                f.width, f.height, kKinds[static_cast<int>(f.kind)],
                f.xResolution.numerator / f.xResolution.denominator, bytes, Seconds(took) * 1000);
    if (!side.problem.empty()) std::printf(" (%s)", side.problem.c_str());
    // A side without rows is an error only if a problem was found with it; otherwise it is skipped
    // and the scan goes on.
    if (side.rows.empty()) {
      std::printf(" - nothing to write\n");
      return side.problem.empty() ? 0 : PIX_ERR_SOFTWARE;
    }
    const size_t stride = vzimg::RowBytes(f.kind, f.width);
    // Done before the TIFF is written, so the contact sheet also shows a side whose file then
    // fails.
    m_contact.Add({f.width, f.height, f.kind, side.rows, stride});
    if (multiFile != nullptr) {
      std::printf("\n");
      if (multiFile->AddPage(f, side.rows, stride)) return 0;
      std::printf("  %s\n", multiFile->Error().c_str());
      return PIX_ERR_SOFTWARE;
    }
    char name[64];
    // Side 3 on sheet 2 becomes 0003-sheet002-front.tif. The leading zeros keep the files in scan
    // order when sorted by name, up to side 9999.
    std::snprintf(name, sizeof name, "%04d-sheet%03d-%s.tif", number, sheet, front ? "front" : "back");
    std::printf(" %s\n", name);
    vzimg::TiffWriter file;
    // Each call runs only if the one before succeeded, and the side counts as written only when
    // Close succeeds too.
    if (file.Open((std::filesystem::path(target) / name).string(), vzimg::TiffWriter::Compression::PackBits) &&
        file.AddPage(f, side.rows, stride) && file.Close())
      return 0;
    std::printf("  %s\n", file.Error().c_str());
    return PIX_ERR_SOFTWARE;
  }

  // The most bytes one PIX_DRV_DATA asks for: its size travels in 16 bits.
  static constexpr size_t kPieceBytes = 0xFFFC;
  // Far more than the largest side the scanner makes (colour, 600 dpi, its
  // whole transport width and longest page): a driver that never ends a
  // page cannot exhaust the client's memory.
  static constexpr size_t kMaxSideBytes = size_t(1) << 30;
  // Answers without data in a row after which a page counts as stuck.
  static constexpr int kIdleAnswers = 10000;

  // Prints the plain answer, for messages that bring back nothing else. Errors pass through
  // silently, since Run prints them.
  static int32_t Result(int32_t r) {
    if (r >= 0) std::printf("  result %d\n", r);
    return r;
  }

  HMODULE m_hModule = nullptr;
  SDKEntryProc m_pEntry = nullptr;
  // 0 until open succeeds and again after end.
  uintptr_t m_hDriver = 0;
  // The driver holds this member's address after a scan has set it as the next driver, so the
  // Client must not move.
  TagSink m_sink;
  vzimg::ContactSheet m_contact;
  Watchdog m_watchdog;
};

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered, so the lines printed before a crash or hang in the driver still reach a file or
  // pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) {
    // Exit codes: 2 for wrong usage or a driver that cannot be loaded, 1 for a failed or bad step,
    // 0 for success, and the watchdog's 3.
    std::fputs(kUsage, stdout);
    return 2;
  }
  // A command-line client is unattended: the driver answers its own boxes
  // with their default buttons unless the caller says otherwise.
  char value[8];
  // An answer of 0 means unset or empty; any other value the caller chose is kept, even one too
  // long for the buffer. This comes before Load, so the driver finds the variable set from its
  // first code on.
  if (GetEnvironmentVariableA("VZ_UNATTENDED", value, sizeof value) == 0) SetEnvironmentVariableA("VZ_UNATTENDED", "1");
  Client client;
  if (!client.Load(argv[1])) return 2;
  return client.Run(argc, argv, 2) ? 0 : 1;
}
