// Trace log: formatting, category switching and the process-wide state.
#include "isis/sdkprint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Longest message text of one line; longer texts are cut.
constexpr size_t kMaxMessage = 253;

// Compares whole values, not bits, so a value outside the list prints as UNKNOWN. The longest
// names have nine characters, the width of the column in PrintV's prefix.
const char* CategoryName(int32_t category) {
  switch (category) {
    case SDK_DEBUG_UNKNOWN: return "UNKNOWN";
    case SDK_DEBUG_SCSI_CMD: return "SCSI_CMD";
    case SDK_DEBUG_SCSI_DATA: return "SCSI_DATA";
    case SDK_DEBUG_ISIS_MSG: return "ISIS_MSG";
    case SDK_DEBUG_SCAN_APP: return "SCAN_APP";
    case SDK_DEBUG_SCAN_THRD: return "SCAN_THRD";
    case SDK_DEBUG_FILT_THRD: return "FILT_THRD";
    case SDK_DEBUG_TWAIN_API: return "TWAIN_API";
    case SDK_DEBUG_TWAIN: return "TWAIN";
    default: return "UNKNOWN";
  }
}

// The text from ctime ends in a newline, which PrintV strips when it comes last in a message. The
// copy into a string is needed because ctime reuses its own buffer.
std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  const char* text = std::ctime(&now);
  return text ? text : "";
}

// The process-wide trace state. One static object: built when the library is
// loaded, it writes the unload line when the library goes.
class SDKDebugLogC {
 public:
  ~SDKDebugLogC() {
    // Without this test, the unload line of a process that traced nothing would itself start the
    // trace and open the file. The line goes out before the file is closed.
    if (m_bInitialised.load(std::memory_order_acquire)) {
      Print(SDK_DEBUG_ALWAYS, "Driver unloaded on %s", LocalTimeText().c_str());
    }
    CloseFile();
  }

  // Clearing the flag makes the next trace call read mask and file name from the new host and
  // restart the clock. The locks are taken in the order initialisation takes them, init before
  // output; the reverse order could deadlock.
  void SetHost(const SDKDebugHost& host) {
    std::lock_guard<std::mutex> init(m_InitMutex);
    std::lock_guard<std::mutex> out(m_OutputMutex);
    CloseFile();
    m_Host = host;
    m_bHostSet = true;
    m_bInitialised.store(false, std::memory_order_release);
  }

  // A mask of 0 turns every category off. The flush mask lets everything through, even a category
  // that shares no bit with it.
  bool Enabled(int32_t category) {
    EnsureInitialised();
    const int32_t mask = m_nMask;
    return (category & mask) != 0 || mask == SDK_DEBUG_MASK_ALL_FLUSH;
  }

  void PrintV(int32_t category, const char* format, va_list args) {
    if (!Enabled(category)) return;

    // Room for 253 characters of text plus CR, LF and the terminator: 256 bytes.
    char message[kMaxMessage + 3];
    int n = std::vsnprintf(message, kMaxMessage + 1, format, args);
    // vsnprintf returns the length the full text would have had, so a text of 300 gives 253 here.
    // A formatting error gives an empty message.
    size_t len = n < 0 ? 0 : std::min(static_cast<size_t>(n), kMaxMessage);
    message[len] = '\0';
    while (len > 0 && (message[len - 1] == '\r' || message[len - 1] == '\n')) --len;
    // The text's own line ends are gone by now, so a line has one CR LF whether or not the caller
    // wrote a newline.
    message[len++] = '\r';
    message[len++] = '\n';
    message[len] = '\0';

    std::lock_guard<std::mutex> out(m_OutputMutex);
    // Read under the output lock, so the times follow the order of the lines. 12345 ms prints as "
    // 12.345".
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_Start).count();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%4d.%03d t%-5x %-9s ", static_cast<int>(elapsed / 1000),
                  static_cast<int>(elapsed % 1000), m_Host.CurrentThreadId ? m_Host.CurrentThreadId() : 0u,
                  CategoryName(category));
    // The debugger gets the line only when no file is open, which includes a file name that could
    // not be opened.
    if (m_pFile) {
      std::fputs(prefix, m_pFile);
      std::fwrite(message, 1, len, m_pFile);
      if (m_nMask == SDK_DEBUG_MASK_ALL_FLUSH) std::fflush(m_pFile);
    } else if (m_Host.DebuggerOutput) {
      m_Host.DebuggerOutput(prefix);
      m_Host.DebuggerOutput(message);
    }
  }

  // The format positions count the hidden this pointer as argument 1.
  void Print(int32_t category, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    PrintV(category, format, args);
    va_end(args);
  }

 private:
  // Two threads whose first trace calls meet here initialise once: the
  // second waits on the mutex and then sees the flag.
  void EnsureInitialised() {
    // The acquire load pairs with the release store below: a thread that sees the flag set also
    // sees the mask, start time and file written before it.
    if (m_bInitialised.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> init(m_InitMutex);
    if (m_bInitialised.load(std::memory_order_relaxed)) return;
    if (!m_bHostSet) {
      m_Host = SDKDebugDefaultHost();
      m_bHostSet = true;
    }
    m_nMask = m_Host.ReadMask ? m_Host.ReadMask() : 0;
    m_Start = std::chrono::steady_clock::now();
    const std::string file = m_Host.ReadFileName ? m_Host.ReadFileName() : std::string();
    if (!file.empty()) m_pFile = std::fopen(file.c_str(), "wb");  // a new trace per process
    // Must come before the Print below. Print comes back through EnsureInitialised, and with the
    // flag still clear it would lock m_InitMutex a second time on the same thread.
    m_bInitialised.store(true, std::memory_order_release);
    Print(SDK_DEBUG_ALWAYS, "Driver loaded on %s", LocalTimeText().c_str());
  }

  void CloseFile() {
    if (m_pFile) {
      std::fclose(m_pFile);
      m_pFile = nullptr;
    }
  }

  std::atomic<bool> m_bInitialised{false};
  std::mutex m_InitMutex;
  std::mutex m_OutputMutex;  // keeps each line (prefix and text) contiguous
  SDKDebugHost m_Host{};
  bool m_bHostSet = false;
  int32_t m_nMask = 0;
  std::chrono::steady_clock::time_point m_Start{};
  std::FILE* m_pFile = nullptr;
};

// The object is built by the first call, once even when threads race for it.
SDKDebugLogC& Log() {
  static SDKDebugLogC log;
  return log;
}

}  // namespace

void SDKDebugPrintV(int32_t category, const char* format, va_list args) { Log().PrintV(category, format, args); }

void SDKDebugPrint(int32_t category, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Log().PrintV(category, format, args);
  va_end(args);
}

void SDKDebugPrintUnknown(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Log().PrintV(SDK_DEBUG_UNKNOWN, format, args);
  va_end(args);
}

bool SDKDebugEnabled(int32_t category) { return Log().Enabled(category); }

void SDKDebugSetHost(const SDKDebugHost& host) { Log().SetHost(host); }

void SDKDebugDump(int32_t category, const char* description, const void* data, size_t length) {
  if (!Log().Enabled(category)) return;
  static const char kDashes[] = "----------------------------------------------------------\n";
  const auto* bytes = static_cast<const unsigned char*>(data);
  SDKDebugPrint(category, "Description: %s, Len %d\n", description ? description : "", static_cast<int>(length));
  SDKDebugPrint(category, "%s", kDashes);
  // Up to 512 bytes are shown in full; a longer block shows its first 64, four rows, followed by
  // the "etc" line.
  const size_t shown = length > 512 ? 64 : length;
  for (size_t row = 0; row < shown; row += 16) {
    // The offset stays below 512, so a row needs at most 6 characters for it, 48 for the hex, 16
    // for the text and a terminator: 71 of these 80.
    char line[16 * 3 + 16 + 16];
    int pos = std::snprintf(line, sizeof line, "%3d - ", static_cast<int>(row));
    // Missing bytes of a short last row become three blanks each, which keeps the text column
    // aligned. With 20 bytes, the second row has 4 values and 12 blanks.
    for (size_t i = row; i < row + 16; ++i) {
      if (i < shown)
        pos += std::snprintf(line + pos, sizeof line - pos, "%02x ", bytes[i]);
      else
        pos += std::snprintf(line + pos, sizeof line - pos, "   ");
    }
    for (size_t i = row; i < row + 16 && i < shown; ++i) {
      const unsigned char c = bytes[i];
      line[pos++] = (c < 0x20 || c >= 0x80) ? '.' : static_cast<char>(c);
    }
    line[pos] = '\0';
    // The row is passed as an argument, not as the format, because the dumped bytes may contain a
    // percent sign.
    SDKDebugPrint(category, "%s\n", line);
  }
  if (shown < length) SDKDebugPrint(category, "      ...etc...\n");
  SDKDebugPrint(category, "%s", kDashes);
}
