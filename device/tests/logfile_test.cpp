/*
 * Checks a driver log that stamps its lines, moves old files into numbered generations and stays
 * silent when switched off. The fixture gives its tests an empty folder, and Make builds a log
 * there with a fixed clock and thread id, so that file contents can be compared as exact text.
 * Tests that need old files write them first, then set a level, log and read the folder back. The
 * level picks the behaviour: 0 is off, 1 looks at the size after a run of writes, and 2 moves the
 * old file away at its first open.
 */
#include "device/logfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture running in parallel do not
    // share files; leftovers of an aborted run are removed first.
    dir = fs::temp_directory_path() /
          ("vz_logfile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The log goes before its folder, since Windows may refuse to delete a file that is still
    // open.
    log.reset();
    fs::remove_all(dir);
  }
  // The reference lasts until the next Make or TearDown, which destroy the log.
  vz::DriverLogFile& Make(int level) {
    log = std::make_unique<vz::DriverLogFile>([this] { return std::optional<fs::path>(dir); },
                                              [] { return vz::LogTime{2026, 12, 15, 23, 59, 58, 7}; },
                                              [] { return 0xABCDu; });
    log->SetLevel(level);
    return *log;
  }
  static std::string Read(const fs::path& p) {
    // Binary mode keeps CR LF as it is on Windows, which the exact comparisons need.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const fs::path& p, size_t size, char fill = 'x') {
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
  }
  fs::path dir;
  std::unique_ptr<vz::DriverLogFile> log;
};

TEST(LogPrefix, FormatsDateTimeMillisecondsAndThread) {
  EXPECT_EQ(vz::FormatLogPrefix({2026, 1, 2, 3, 4, 5, 6}, 0x1f), "2026/01/02 03:04:05.006  [0000001f]  ");
}

TEST_F(LogFileTest, LineIsStampedAndEndsWithCrLf) {
  Make(1).WriteLogFile("NewDriver");
  EXPECT_EQ(Read(dir / "KORVAN.LOG"), "2026/12/15 23:59:58.007  [0000abcd]  NewDriver\r\n");
}

TEST_F(LogFileTest, LevelOneRotatesLargeFileOnlyAtThe101stWrite) {
  WriteFile(dir / "KORVAN.LOG", 600 * 1024);
  auto& l = Make(1);
  // These 100 lines are appended to the large file. The next write moves that file to generation 0
  // before writing, which leaves "after" alone in a new one.
  for (int i = 1; i <= 100; ++i) l.WriteLogFile("line");
  EXPECT_FALSE(fs::exists(dir / "KORVAN0.LOG"));
  EXPECT_GT(fs::file_size(dir / "KORVAN.LOG"), 600u * 1024);
  l.WriteLogFile("after");
  EXPECT_GE(fs::file_size(dir / "KORVAN0.LOG"), 600u * 1024);
  EXPECT_EQ(Read(dir / "KORVAN.LOG"), "2026/12/15 23:59:58.007  [0000abcd]  after\r\n");
}

TEST_F(LogFileTest, LevelOneKeepsSmallFileAtTheSizeCheck) {
  WriteFile(dir / "KORVAN.LOG", 100);
  auto& l = Make(1);
  // The check at write 101 finds 100 bytes plus 100 lines of 43 bytes, 4400 in all, too little to
  // rotate.
  for (int i = 0; i < 150; ++i) l.WriteLogFile("line");
  EXPECT_FALSE(fs::exists(dir / "KORVAN0.LOG"));
}

TEST_F(LogFileTest, LevelTwoRotatesAtFirstOpenOnlyAndDropsTheOldestGeneration) {
  WriteFile(dir / "KORVAN.LOG", 10, 'c');
  // Generations 0 to 10 hold one letter each, 'a' to 'k', so a shift by one shows in the contents.
  for (int i = 0; i <= 10; ++i) WriteFile(vz::DriverLogFile::Generation(dir, i), 1, static_cast<char>('a' + i));
  auto& l = Make(2);
  l.WriteLogFile("one");
  l.WriteLogFile("two");
  EXPECT_EQ(Read(dir / "KORVAN0.LOG"), std::string(10, 'c'));
  EXPECT_EQ(Read(dir / "KORVAN1.LOG"), "a");
  EXPECT_EQ(Read(dir / "KORVAN10.LOG"), "j");  // the old 9; the old 10 ('k') is gone
  const std::string current = Read(dir / "KORVAN.LOG");
  EXPECT_NE(current.find("one\r\n"), std::string::npos);
  EXPECT_NE(current.find("two\r\n"), std::string::npos);
}

TEST_F(LogFileTest, OtherLevelsKeepTheFileWithoutRotating) {
  WriteFile(dir / "KORVAN.LOG", 10);
  Make(-2).WriteLogFile("kept");
  EXPECT_FALSE(fs::exists(dir / "KORVAN0.LOG"));
}

TEST_F(LogFileTest, NoFolderDropsTheLine) {
  vz::DriverLogFile l([] { return std::optional<fs::path>(); }, {}, {});
  l.SetLevel(1);
  l.WriteLogFile("lost");
  EXPECT_FALSE(fs::exists(dir / "KORVAN.LOG"));
}

TEST_F(LogFileTest, NamedFileAndNullText) {
  auto& l = Make(1);
  l.WriteLogLine(dir / "skew.log", "angle");
  // A null text here writes a bare CR LF without a stamp, whereas LogText(nullptr) in the next
  // test gives a stamped empty line.
  l.WriteLogLine(dir / "skew.log", nullptr);
  EXPECT_EQ(Read(dir / "skew.log"), "2026/12/15 23:59:58.007  [0000abcd]  angle\r\n\r\n");
}

// The driver's lines go out only while the log is on; a formatted line is
// cut, and bytes come out as hex-dump lines of 32 bytes each.
TEST_F(LogFileTest, DriverLinesOnlyWhileOn) {
  auto& l = Make(0);
  l.LogText("off");
  l.LogPrintf("off %d", 1);
  const uint8_t bytes[40] = {0x00, 0x7F, 0xFF};
  l.LogHexDump(bytes, sizeof bytes);
  EXPECT_FALSE(fs::exists(dir / "KORVAN.LOG"));

  l.SetLevel(1);
  l.LogText(nullptr);
  l.LogPrintf("%s=%d", "width", 1700);
  l.LogPrintf("%s", std::string(2000, 'w').c_str());
  l.LogHexDump(bytes, sizeof bytes);
  l.LogHexDump(nullptr, 8);
  std::istringstream in(Read(dir / "KORVAN.LOG"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    ASSERT_EQ(line.rfind("2026/12/15 23:59:58.007  [0000abcd]  ", 0), 0u) << line;
    // The stamp takes 37 characters and getline leaves the '\r', so 38 are taken off the length.
    lines.push_back(line.substr(37, line.size() - 38));
  }
  // One line each for the null text, the width and the cut text, then 40 bytes as 32 and 8; the
  // null dump adds none.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "width=1700");
  EXPECT_EQ(lines[2], std::string(1023, 'w'));
  EXPECT_NE(lines[3].find("  00 7F FF 00"), std::string::npos) << lines[3];
  EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), ' '), 1 + 32)
      << lines[3];  // two after the address, one between bytes
  EXPECT_EQ(std::count(lines[4].begin(), lines[4].end(), ' '), 1 + 8) << lines[4];
}

TEST_F(LogFileTest, ThreadsWriteWholeLines) {
  auto& l = Make(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&l, t] {
      for (int i = 0; i < 200; ++i) {
        l.WriteLogFile("thread " + std::to_string(t) + " line " + std::to_string(i));
        // At level 2 the name has no effect: these lines join the others in KORVAN.LOG, hence the
        // factor 2 in the count.
        l.WriteLogLine("ignored-name", "direct");
      }
    });
  for (auto& th : threads) th.join();
  l.Close();
  std::istringstream lines(Read(dir / "KORVAN.LOG"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.rfind("2026/12/15 23:59:58.007  [0000abcd]  ", 0), 0u) << line;
    // The stamp check above has already ruled out an empty line, on which back() would be
    // undefined.
    ASSERT_EQ(line.back(), '\r');
    ++count;
  }
  EXPECT_EQ(count, 4 * 200 * 2);
}

}  // namespace
