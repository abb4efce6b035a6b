// A trace host for tests: a settable mask and file name, and the debugger
// output collected in memory.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "isis/sdkprint.h"

// "%4d.%03d t%-5x %-9s " while the seconds stay below 10000.
inline constexpr size_t kPrefixLength = 26;

struct TraceCapture {
  static inline std::mutex mutex;
  static inline std::vector<std::string> pieces;
  static inline int32_t mask = 0;
  static inline std::string file;

  // Installs the host with a mask (and a trace file) and forgets the output.
  static void Install(int32_t newMask, std::string newFile = {}) {
    mask = newMask;
    file = std::move(newFile);
    SDKDebugHost host;
    host.ReadMask = [] { return mask; };
    host.ReadFileName = [] { return file; };
    host.DebuggerOutput = [](const char* text) {
      std::lock_guard<std::mutex> lock(mutex);
      pieces.emplace_back(text);
    };
    host.CurrentThreadId = [] { return uint32_t{0xab}; };
    SDKDebugSetHost(host);
    Clear();
  }

  static void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    pieces.clear();
  }

  // Whole lines: a prefix piece and its message piece joined.
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> lines;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) lines.push_back(pieces[i] + pieces[i + 1]);
    return lines;
  }

  // Only the message texts, without the "Driver loaded" line.
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const std::string& line : Lines()) {
      const std::string text = line.substr(std::min<size_t>(line.size(), kPrefixLength));
      if (text.rfind("Driver loaded on", 0) == 0) continue;
      out.push_back(text);
    }
    return out;
  }
};
