/*
 * Checks that GetCalibrationFilePath returns a path with the expected folder and file ending, that
 * its parent folder exists after the call, and that a short or null buffer gives false.
 */
#include "scsi/calibpath_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace vz {
namespace {

TEST(CalibrationFilePathWin, InTheUsersApplicationDataFolder) {
  char path[MAX_PATH] = {};
  ASSERT_TRUE(GetCalibrationFilePath(path, sizeof path));
  const std::string text = path;
  const std::string suffix = "\\Zerin Electronics\\VZ5280CII\\GAMMA.DAT";
  // A shorter path must stop the test here, because the unsigned subtraction below would wrap and
  // make substr throw.
  ASSERT_GT(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(text).parent_path()));

  char tooSmall[8] = {};
  EXPECT_FALSE(GetCalibrationFilePath(tooSmall, sizeof tooSmall));
  EXPECT_FALSE(GetCalibrationFilePath(nullptr, 0));
}

}  // namespace
}  // namespace vz
