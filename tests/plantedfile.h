// A file planted where the suite is installed, for the length of a test:
// what is installed there is moved aside first and put back afterwards.
// scripts/install leaves links into the build tree there, and Wine's own
// rename and delete act on what a link names (they would move or remove the
// build's file): under Wine the installed entry is moved by the system's
// mv, which moves the link itself.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vztest {

class PlantedFile {
 public:
  PlantedFile(std::filesystem::path target, const std::filesystem::path& source)
      : m_target(std::move(target)), m_kept(m_target.string() + ".vzkept") {
    std::error_code ec;
    std::filesystem::create_directories(m_target.parent_path(), ec);
    if (Present(m_target)) MoveEntry(m_target, m_kept);
    m_planted = !Present(m_target) && std::filesystem::copy_file(source, m_target, ec);
  }
  ~PlantedFile() {
    std::error_code ec;
    // A program that has just ended may hold its file for a moment.
    if (m_planted)
      for (int i = 0; i < 100 && Present(m_target) && !std::filesystem::remove(m_target, ec); ++i) Sleep(50);
    if (Present(m_kept) && !Present(m_target)) MoveEntry(m_kept, m_target);
  }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;

  bool Planted() const { return m_planted; }
  const std::filesystem::path& Path() const { return m_target; }

 private:
  static bool Present(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
  }

  // The Linux path of a file under Wine; empty elsewhere.
  static std::string UnixPath(const std::filesystem::path& p) {
    using UnixNameFn = char*(__cdecl*)(const wchar_t*);
    const auto unixName =
        reinterpret_cast<UnixNameFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName) return {};
    char* name = unixName(std::filesystem::absolute(p).wstring().c_str());
    if (!name) return {};
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
  }

  // Moves a directory entry (a link stays a link). A Linux program started
  // from Wine cannot be waited on: the move is waited for, bounded.
  static void MoveEntry(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::string unixFrom = UnixPath(from), unixTo = UnixPath(to);
    if (unixFrom.empty() || unixTo.empty()) {
      std::error_code ec;
      std::filesystem::rename(from, to, ec);
      return;
    }
    std::string command = "/bin/mv -f -T \"" + unixFrom + "\" \"" + unixTo + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int i = 0; i < 200 && Present(from); ++i) Sleep(25);
  }

  std::filesystem::path m_target, m_kept;
  bool m_planted = false;
};

}  // namespace vztest
