/*
 * Checks the helpers that make folders, write files and trim or search ANSI text. The file tests
 * share a fixture that rebuilds a small tree under the temp directory for each test, so they touch
 * the real disk. The text tests need no disk and walk tables of inputs and expected results.
 */
#include "device/fileutil.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / "vz_fileutil";
    // A run cut short may have left its tree behind; removing a missing one is no error.
    fs::remove_all(root);
    // Only "a" exists at the start: the tests rely on "b" and "missing" being absent.
    fs::create_directories(root / "a");
  }
  void TearDown() override { fs::remove_all(root); }
  std::string Path(const char* tail) const { return (root / tail).string(); }
  fs::path root;
};

TEST_F(FileUtilTest, CreateFolderPathMakesEveryMissingLevel) {
  const std::string deep = Path("a\\b\\c");
  EXPECT_FALSE(vz::FileExists(deep.c_str()));
  EXPECT_TRUE(vz::CreateFolderPath(deep.c_str()));
  EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
  EXPECT_TRUE(vz::CreateFolderPath((deep + "\\").c_str()));  // already there
  // FileExists answers true for a folder too.
  EXPECT_TRUE(vz::FileExists(deep.c_str()));
}

TEST_F(FileUtilTest, CreateFolderPathFailsBelowAFile) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // calls below.
  std::ofstream(root / "a" / "file") << "x";
  EXPECT_FALSE(vz::CreateFolderPath(Path("a\\file\\sub").c_str()));
  EXPECT_FALSE(vz::CreateFolderPath(Path("a\\file").c_str()));
  EXPECT_FALSE(vz::CreateFolderPath(""));
  EXPECT_FALSE(vz::CreateFolderPath(nullptr));
}

TEST_F(FileUtilTest, WriteDataFileReplacesTheFileOrReportsTheError) {
  const std::string file = Path("a\\data.bin");
  std::ofstream(file) << "a much longer old content";
  const char bytes[] = {1, 2, 3};
  EXPECT_EQ(vz::WriteDataFile(file.c_str(), bytes, sizeof bytes), 0u);
  // The old content had 25 bytes; writing over it without truncating would leave 25, not 3.
  EXPECT_EQ(fs::file_size(file), 3u);
  EXPECT_NE(vz::WriteDataFile(Path("missing\\data.bin").c_str(), bytes, sizeof bytes), 0u);
  EXPECT_NE(vz::WriteDataFile(Path("a").c_str(), bytes, sizeof bytes), 0u);  // a folder
  EXPECT_NE(vz::WriteDataFile(file.c_str(), nullptr, 3), 0u);
}

TEST(TrimText, BlanksAndControlsAtTheEndsOnly) {
  struct Case {
    const char* in;
    const char* right;
    const char* left;
  };
  for (const Case& c : {Case{"ZERIN  \t", "ZERIN", "ZERIN  \t"}, Case{" \t VZ 5280 ", " \t VZ 5280", "VZ 5280 "},
                        Case{"\r\n", "", ""}, Case{"", "", ""}, Case{"a b", "a b", "a b"}}) {
    // Trimming works in place, so each direction gets its own writable copy.
    char right[32], left[32];
    lstrcpynA(right, c.in, sizeof right);
    lstrcpynA(left, c.in, sizeof left);
    vz::TrimRightText(right);
    vz::TrimLeftText(left);
    EXPECT_STREQ(right, c.right) << '"' << c.in << '"';
    EXPECT_STREQ(left, c.left) << '"' << c.in << '"';
  }
}

// A preference-set name may not hold a backslash, but a double-byte
// character whose second byte has the backslash's value is no backslash.
TEST(TrimText, ABackslashIsAWholeCharacterOfTheCodePage) {
  struct Case {
    const char* text;
    unsigned codePage;
    bool backslash;
  } cases[] = {
      {"Mine", 932, false},     {"My\\set", 1252, true},   {"\x95\x5C", 932, false},  // a kanji ending in 0x5C
      {"\x95\x5C", 1252, true}, {"\x95\x5C\\", 932, true}, {"a\x95", 932, false},     // a lead byte at the end
  };
  // In 932, 95 5C 5C is one double-byte character, then a real backslash.
  for (const Case& c : cases)
    EXPECT_EQ(vz::HasBackslash(c.text, c.codePage), c.backslash) << c.text << " " << c.codePage;
}

}  // namespace
