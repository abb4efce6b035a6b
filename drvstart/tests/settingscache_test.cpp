#include "drvstart/settingscache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A settings file stand-in: the value a read sees and how often it was read.
struct FakeFile {
  std::string value = "1";
  int reads = 0;
  SDKSettingsCacheC::Reader Reader() {
    return [this] {
      ++reads;
      return value;
    };
  }
};

const SDKSettingsStampC kFile{true, 100, 40};

TEST(SettingsCache, KeepsAnAnswerUntilTheFileChanges) {
  SDKSettingsCacheC cache;
  FakeFile file;
  EXPECT_EQ(cache.Read(kFile, true, "VZ5280II", "ColorSmoothing", "1", 16, file.Reader()), "1");
  file.value = "0";
  EXPECT_EQ(cache.Read(kFile, true, "VZ5280II", "ColorSmoothing", "1", 16, file.Reader()), "1");
  EXPECT_EQ(file.reads, 1);

  // Another program's edit: a new write time, or the same time with a new size.
  for (const SDKSettingsStampC& edited :
       {SDKSettingsStampC{true, 101, 40}, SDKSettingsStampC{true, 101, 41}, SDKSettingsStampC{}}) {
    const int before = file.reads;
    EXPECT_EQ(cache.Read(edited, true, "VZ5280II", "ColorSmoothing", "1", 16, file.Reader()), "0");
    EXPECT_EQ(file.reads, before + 1);
  }
}

// A file written within the last tick of its write time can change again
// without its stamp changing: nothing read from it is kept yet.
TEST(SettingsCache, AnAnswerFromAFreshlyWrittenFileIsNotKept) {
  SDKSettingsCacheC cache;
  FakeFile file;
  cache.Read(kFile, false, "VZ5280II", "ColorSmoothing", "1", 16, file.Reader());
  file.value = "0";
  EXPECT_EQ(cache.Read(kFile, false, "VZ5280II", "ColorSmoothing", "1", 16, file.Reader()), "0");
  EXPECT_EQ(file.reads, 2);

  const std::uint64_t written = kFile.writeTime;
  struct Case {
    SDKSettingsStampC stamp;
    std::uint64_t now;
    bool settled;
  } cases[] = {
      {{}, 0, true},                                // no file: its creation moves the stamp
      {kFile, written, false},                      // just written
      {kFile, written + kSettledAfter - 1, false},  // within the tick bound
      {kFile, written + kSettledAfter, true},
      {{true, written + 10, 40}, written, false},  // written in the future of this clock
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsSettled(c.stamp, c.now), c.settled) << c.now;
}

TEST(SettingsCache, TheDriversOwnWriteDropsTheAnswers) {
  SDKSettingsCacheC cache;
  FakeFile file;
  cache.Read(kFile, true, "VZ5280II", "Model", "", 128, file.Reader());
  file.value = "Zerin VZ-5280CII";
  cache.Forget();
  EXPECT_EQ(cache.Read(kFile, true, "VZ5280II", "Model", "", 128, file.Reader()), "Zerin VZ-5280CII");
  EXPECT_EQ(file.reads, 2);
}

TEST(SettingsCache, EveryPartOfTheQuestionCounts) {
  SDKSettingsCacheC cache;
  FakeFile file;
  cache.Read(kFile, true, "VZ5280II", "DetectJobSep", "2", 16, file.Reader());
  // A missing key answers its fallback and a long value is cut to the length,
  // so none of these may take the first answer.
  cache.Read(kFile, true, "VZ5280II", "DetectJobSep", "3", 16, file.Reader());
  cache.Read(kFile, true, "VZ5280II", "DetectJobSep", "2", 8, file.Reader());
  cache.Read(kFile, true, "VZ5280IIX", "DetectJobSep", "2", 16, file.Reader());
  cache.Read(kFile, true, "VZ5280II", "DetectJobSe", "p2", 16, file.Reader());
  cache.Read(kFile, true, "VZ5280II", "DetectJobSep", nullptr, 16, file.Reader());
  EXPECT_EQ(file.reads, 6);
}

TEST(SettingsCache, AnAnswerReadAcrossAWriteIsNotKept) {
  SDKSettingsCacheC cache;
  FakeFile file;
  // The driver writes the file while another thread's read is under way.
  auto readDuringWrite = [&] {
    ++file.reads;
    cache.Forget();
    return std::string("old");
  };
  EXPECT_EQ(cache.Read(kFile, true, "VZ5280II", "Model", "", 128, readDuringWrite), "old");
  file.value = "new";
  EXPECT_EQ(cache.Read(kFile, true, "VZ5280II", "Model", "", 128, file.Reader()), "new");
  EXPECT_EQ(file.reads, 2);
}

}  // namespace
