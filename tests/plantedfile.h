// A file planted where the suite is installed, for the length of a test:
// what is installed there (often a link into the build tree) is moved aside
// first, never written through, and put back afterwards.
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
    if (Present(m_target)) std::filesystem::rename(m_target, m_kept, ec);
    m_planted = !Present(m_target) && std::filesystem::copy_file(source, m_target, ec);
  }
  ~PlantedFile() {
    std::error_code ec;
    // A program that has just ended may hold its file for a moment.
    for (int i = 0; i < 100 && Present(m_target) && !std::filesystem::remove(m_target, ec); ++i) Sleep(50);
    if (Present(m_kept)) std::filesystem::rename(m_kept, m_target, ec);
  }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;

  bool Planted() const { return m_planted; }
  const std::filesystem::path& Path() const { return m_target; }

 private:
  // A link counts even when what it names is gone.
  static bool Present(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
  }

  std::filesystem::path m_target, m_kept;
  bool m_planted = false;
};

}  // namespace vztest
