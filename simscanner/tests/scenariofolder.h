// A scenario for the virtual scanner in a temporary folder of this process,
// named in VZSIM_SCENARIO for the stand-in transport DLLs, with its state
// folder beside it. The folder goes with the object. Make it before the
// DLLs are loaded: they read the scenario once.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

class ScenarioFolder {
 public:
  // lines: the scenario text without its "state" line.
  ScenarioFolder(std::string_view prefix, std::string_view lines)
      : m_dir(std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(GetCurrentProcessId()))) {
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "state");
    std::ofstream(m_dir / "scenario.txt") << lines << "state " << (m_dir / "state").string() << "\n";
    _putenv_s("VZSIM_SCENARIO", (m_dir / "scenario.txt").string().c_str());
  }
  ~ScenarioFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  ScenarioFolder(const ScenarioFolder&) = delete;
  ScenarioFolder& operator=(const ScenarioFolder&) = delete;

  const std::filesystem::path& Dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
};
