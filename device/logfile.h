// The driver log file: one time-stamped line per event in KORVAN.LOG in the
// temporary folder, with eleven older generations kept by rotation. The
// clock, the thread id and the folder are handed in, so the format and the
// rotation are the same natively and on Windows.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "2026/12/15 01:02:03.004  [0000abcd]  "
std::string FormatLogPrefix(const LogTime& time, uint32_t threadId);

// Renames generation i to i + 1 for i = last - 1 down to 0 after deleting
// generation last; missing generations are skipped.
void ShiftGenerations(const std::function<std::filesystem::path(int)>& generation, int last);

class DriverLogFile {
 public:
  using Clock = std::function<LogTime()>;
  using ThreadId = std::function<uint32_t()>;
  using Folder = std::function<std::optional<std::filesystem::path>()>;

  // Level 1 checks the size every 101st write and rotates at this size.
  static constexpr uintmax_t kRotateSize = 0x80000;
  static constexpr int kSizeCheckInterval = 100;

  DriverLogFile(Folder folder, Clock clock, ThreadId threadId);
  ~DriverLogFile();
  DriverLogFile(const DriverLogFile&) = delete;
  DriverLogFile& operator=(const DriverLogFile&) = delete;

  // 0 off, 1 open-append-close per line, 2 kept open and rotated at each
  // open, any other value kept open and never rotated.
  void SetLevel(int level) { m_level = level; }
  int Level() const { return m_level; }
  bool On() const { return m_level != 0; }

  // The driver's lines, written only while the log is on: a text (null
  // writes an empty line), a formatted line cut at 1023 characters, or
  // bytes as hex-dump lines of 32 bytes each.
  void LogText(const char* text);
  void LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogVPrintf(const char* format, std::va_list args);
  void LogHexDump(const void* start, size_t length);

  // One line to KORVAN.LOG, rotating first when due. Writes whatever the
  // level; callers test it. Failures drop the line.
  void WriteLogFile(std::string_view text);
  // One line to a named file through the shared handle (a file kept open
  // takes every line). A null text writes only the line end.
  void WriteLogLine(const std::filesystem::path& file, const char* text);
  // A raw line without the time stamp (hex dumps of queued data).
  void WriteRaw(std::string_view text);
  void Close();

  std::optional<std::filesystem::path> LogPath() const;
  static std::filesystem::path Generation(const std::filesystem::path& folder, int n);

 private:
  void RotateIfDue(const std::filesystem::path& folder);
  void WriteLocked(const std::filesystem::path& file, const char* text, bool stamp);

  Folder m_folder;
  Clock m_clock;
  ThreadId m_threadId;
  std::atomic<int> m_level{0};
  std::mutex m_lock;
  std::FILE* m_file = nullptr;
  int m_counter = 0;
};

}  // namespace vz
