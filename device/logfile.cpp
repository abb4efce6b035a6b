/*
 * Formats, stamps and appends log lines, renaming full or finished logs out of the way first.
 * WriteLogFile, WriteLogLine and WriteRaw each take m_lock and end in WriteLocked, which owns the
 * opening and closing of m_file. RotateIfDue and WriteLocked expect the lock to be held and share
 * the handle and write counter it guards. The On() test sits in the LogXxx callers, outside the
 * lock.
 */
#include "device/logfile.h"

#include <system_error>

#include "device/isisnames.h"

namespace vz {

namespace fs = std::filesystem;

std::string FormatLogPrefix(const LogTime& t, uint32_t threadId) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d  [%08x]  ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond, threadId);
  return text;
}

// Works from the oldest down so that each target name is already free: with last = 10, generation
// 10 is deleted, 9 becomes 10, and finally 0 becomes 1, leaving 0 vacant. The error code keeps a
// missing file from throwing.
void ShiftGenerations(const std::function<fs::path(int)>& generation, int last) {
  std::error_code ec;
  fs::remove(generation(last), ec);
  for (int i = last - 1; i >= 0; --i) fs::rename(generation(i), generation(i + 1), ec);
}

DriverLogFile::DriverLogFile(Folder folder, Clock clock, ThreadId threadId)
    : m_folder(std::move(folder)), m_clock(std::move(clock)), m_threadId(std::move(threadId)) {}

DriverLogFile::~DriverLogFile() { Close(); }

void DriverLogFile::Close() {
  std::lock_guard lock(m_lock);
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

fs::path DriverLogFile::Generation(const fs::path& folder, int n) {
  return folder / ("KORVAN" + std::to_string(n) + ".LOG");
}

std::optional<fs::path> DriverLogFile::LogPath() const {
  auto folder = m_folder ? m_folder() : std::nullopt;
  if (!folder) return std::nullopt;
  return *folder / "KORVAN.LOG";
}

void DriverLogFile::RotateIfDue(const fs::path& folder) {
  // The level is atomic and may change from another thread; one read keeps both tests below on the
  // same value.
  const int level = m_level;
  ++m_counter;
  bool rotate = false;
  if (level == 1 && m_counter > kSizeCheckInterval) {
    m_counter = 0;
    std::error_code ec;
    const uintmax_t size = fs::file_size(folder / "KORVAN.LOG", ec);
    // No log file yet sets ec, which counts as nothing to rotate.
    rotate = !ec && size >= kRotateSize;
  } else if (level == 2 && !m_file) {
    // At level 2 a null handle means WriteLocked is about to open the file, so the previous log is
    // moved away before that.
    m_counter = 0;
    rotate = true;
  }
  if (!rotate) return;
  ShiftGenerations([&](int n) { return Generation(folder, n); }, 10);
  std::error_code ec;
  fs::rename(folder / "KORVAN.LOG", Generation(folder, 0), ec);
}

void DriverLogFile::WriteLogFile(std::string_view text) {
  std::lock_guard lock(m_lock);
  auto folder = m_folder ? m_folder() : std::nullopt;
  if (!folder) return;
  RotateIfDue(*folder);
  // A string_view need not end in a null, which WriteLocked relies on.
  const std::string line(text);
  WriteLocked(*folder / "KORVAN.LOG", line.c_str(), true);
}

void DriverLogFile::LogText(const char* text) {
  if (On()) WriteLogFile(text ? text : "");
}

void DriverLogFile::LogPrintf(const char* format, ...) {
  if (!On()) return;
  std::va_list args;
  va_start(args, format);
  LogVPrintf(format, args);
  va_end(args);
}

void DriverLogFile::LogVPrintf(const char* format, std::va_list args) {
  if (!On()) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  WriteLogFile(text);
}

void DriverLogFile::LogHexDump(const void* start, size_t length) {
  if (!On() || !start) return;
  const auto* bytes = static_cast<const uint8_t*>(start);
  // 70 bytes give lines of 32, 32 and 6. The lock is taken per line, so other threads' lines may
  // fall in between.
  for (size_t offset = 0; offset < length; offset += 32) {
    const size_t n = length - offset < 32 ? length - offset : 32;
    WriteLogFile(FormatHexDumpLine(reinterpret_cast<uintptr_t>(bytes + offset), bytes + offset, n));
  }
}

void DriverLogFile::WriteLogLine(const fs::path& file, const char* text) {
  std::lock_guard lock(m_lock);
  WriteLocked(file, text, true);
}

void DriverLogFile::WriteRaw(std::string_view text) {
  std::lock_guard lock(m_lock);
  auto path = LogPath();
  if (!path) return;
  const std::string line(text);
  WriteLocked(*path, line.c_str(), false);
}

void DriverLogFile::WriteLocked(const fs::path& file, const char* text, bool stamp) {
  const int level = m_level;
  // Level 1 reopens for each line; at other levels an open handle is reused and the file argument
  // has no effect.
  if (!m_file || level == 1) {
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(file.string().c_str(), "ab");
    if (!m_file) return;
  }
  if (text) {
    // Stamp and text go out in one buffer; a missing clock or thread id function gives zeros.
    std::string line =
        stamp ? FormatLogPrefix(m_clock ? m_clock() : LogTime{}, m_threadId ? m_threadId() : 0) : std::string();
    line += text;
    std::fwrite(line.data(), 1, line.size(), m_file);
  }
  std::fwrite("\r\n", 1, 2, m_file);
  if (level == 1) {
    std::fclose(m_file);
    m_file = nullptr;
  } else {
    std::fflush(m_file);
  }
}

}  // namespace vz
