/*
 * Checks how the brightness, contrast and slice tables of a scanner model are loaded, kept in
 * slots and cached in a file. A fake scanner counts its reads and fills each table with a pattern
 * derived from the request, so a test can tell whether a table came from the scanner or the file
 * and whether it landed in the right slot. The slot tests need neither scanner nor file; the cache
 * tests each work in a temporary folder of their own, loading, damaging or withholding the file
 * and loading again. Read counts are the main evidence: a full set means the file was not used,
 * zero means it served alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scsi/calibloader.h"
#include "scsi/calibtables.h"
#include "scsi/gammacache.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

// A scanner whose tables are recognisable: byte i of a table is a seed made
// from the request plus i.
class FakeScanner : public CalibrationReader {
 public:
  // Front and back share the level's block of 16, the back 8 higher: level 4, back, colour 2 gives
  // 64 + 2 + 8 = 74. Levels 1 to 7 with colours 0 to 5 stay between 16 and 125, clear of the
  // brightness seeds from 200 and the slice seeds from 240, so a table in the wrong slot shows in
  // its first byte.
  static std::uint8_t ContrastSeed(int level, int bFront, int nColor) {
    return static_cast<std::uint8_t>(level * 16 + nColor + (bFront ? 0 : 8));
  }
  static std::uint8_t BrightnessSeed(int code) { return static_cast<std::uint8_t>(200 + code); }
  static std::uint8_t SliceSeed(int side) { return static_cast<std::uint8_t>(240 + side); }

  int ReadContrast(int level, int bFront, int nColor, CalibrationTable& out) override {
    ++reads;
    // With the defaults nothing fails: no side or colour equals -1. All three must match, so a
    // test breaks exactly one table.
    if (level == failLevel && bFront == failFront && nColor == failColor) {
      out.fill(0xEE);  // what a broken transfer may leave behind
      return -4523;
    }
    Fill(out, ContrastSeed(level, bFront, nColor));
    return 0;
  }
  int ReadBrightness(int code, CalibrationTable& out) override {
    ++reads;
    Fill(out, BrightnessSeed(code));
    return 0;
  }
  int ReadSlice(int side, CalibrationTable& out) override {
    ++reads;
    if (side == failSlice) return -4702;
    Fill(out, SliceSeed(side));
    return 0;
  }

  // The sum wraps at 256: slice seed 240 reaches 0 at index 16. A test that compares a later byte
  // must cast its expected value too, or stay below the wrap.
  static void Fill(CalibrationTable& t, std::uint8_t seed) {
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(seed + i);
  }

  // Atomic because the concurrent test hands one scanner to several loading threads. A failed read
  // counts as well.
  std::atomic<int> reads{0};
  int failLevel = 0, failFront = -1, failColor = -1, failSlice = -1;
};

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("vzcalib_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The overload with an error code does not throw, which matters in a destructor; a folder that
    // cannot be removed is left behind without failing the test.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty vector, so callers see it as a size or content
// mismatch. The stream-buffer iterators take the bytes as they are, without skipping white space.
std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  // Truncation matters for the shortened cases: without it the tail of the earlier file could
  // survive and hide the damage.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The last character is the revision digit that one damage case changes, turning 1.05 into 1.06.
const std::string kVersion = "ZERIN    VZ5280C         Version 1.05";

TEST(CalibrationSlots, TableSetsAndCacheSizesPerModel) {
  struct Case {
    int model, tables, contrast, brightness;
    std::size_t fileSize;
  };
  // The columns agree with each other: contrast, brightness and two slice tables make the count,
  // and the file adds one 256-byte header block. Model 150: 84 + 8 + 2 = 94 tables, 95 * 256 =
  // 24320 bytes. Model 0 is expected to behave like 152.
  for (const Case c : {Case{150, 94, 84, 8, 24320}, Case{151, 58, 51, 5, 15104}, Case{152, 34, 30, 2, 8960},
                       Case{0, 34, 30, 2, 8960}}) {
    int contrast = 0, brightness = 0;
    for (int level = 1; level <= 7; ++level)
      for (int slot = 0; slot < 12; ++slot) contrast += ContrastSlotExists(c.model, level, slot);
    for (int code = 0; code < 8; ++code) brightness += BrightnessSlotExists(c.model, code);
    EXPECT_EQ(contrast, c.contrast) << c.model;
    EXPECT_EQ(brightness, c.brightness) << c.model;
    EXPECT_EQ(CalibrationTableCount(c.model), c.tables) << c.model;
    EXPECT_EQ(CalibrationCacheFileSize(c.model), c.fileSize) << c.model;
  }
}

TEST(CalibrationSlots, WhichSlotsExist) {
  struct Case {
    int model, level, slot;
    bool exists;
  };
  // The last four rows probe the bounds on model 150, which has all 84 combinations: levels run
  // from 1 to 7 and slots from 0 to 11.
  const Case cases[] = {
      {152, 1, 0, true},  {152, 2, 0, false}, {150, 2, 0, true},   {151, 7, 6, false},  {152, 7, 1, true},
      {152, 7, 8, true},  {152, 1, 3, false}, {151, 1, 3, true},   {151, 1, 9, false},  {150, 5, 11, true},
      {150, 0, 1, false}, {150, 8, 1, false}, {150, 1, 12, false}, {150, 1, -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContrastSlotExists(c.model, c.level, c.slot), c.exists)
        << c.model << " level " << c.level << " slot " << c.slot;

  CalibrationTables tables(150);
  // Both start at a value no slot yields, so an output left unwritten is noticed. Slots 0 to 5 are
  // the front colours and 6 to 11 the back ones: slot 8 is back, colour 8 - 6 = 2.
  int bFront = -1, nColor = -1;
  ASSERT_NE(tables.GetContrastTableSlot(3, 8, &bFront, &nColor), nullptr);
  EXPECT_EQ(bFront, 0);
  EXPECT_EQ(nColor, 2);
  EXPECT_NE(tables.GetSliceTableSlot(1), nullptr);
  EXPECT_EQ(tables.GetSliceTableSlot(2), nullptr);
  EXPECT_EQ(tables.GetSliceTableSlot(-1), nullptr);
  EXPECT_EQ(CalibrationTables(151).GetBrightnessTableSlot(5), nullptr);
  EXPECT_NE(CalibrationTables(151).GetBrightnessTableSlot(3), nullptr);
  EXPECT_EQ(CalibrationTables(150).GetBrightnessTableSlot(8), nullptr);
}

// The framework builds a new object for each test, so no cache file carries over from one test to
// the next.
class CalibrationCacheTest : public ::testing::Test {
 protected:
  fs::path CacheFile() { return CalibrationFilePath(folder_.path()); }
  TempFolder folder_;
};

TEST_F(CalibrationCacheTest, FirstLoadReadsScannerAndWritesFileInSlotOrder) {
  const fs::path file = CacheFile();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.filename(), "GAMMA.DAT");
  EXPECT_EQ(file.parent_path().filename(), "VZ5280CII");
  EXPECT_EQ(file.parent_path().parent_path().filename(), "Zerin Electronics");

  FakeScanner scanner;
  CalibrationData data(152);
  ASSERT_EQ(data.LoadBrightnessContrastData(scanner, file, kVersion), 0);
  EXPECT_TRUE(data.IsLoaded());
  EXPECT_EQ(scanner.reads, 34);

  const std::vector<std::uint8_t> image = ReadFile(file);
  ASSERT_EQ(image.size(), 8960u);
  // Building the string from a bare pointer stops at the first zero byte, so this also needs the
  // version to be zero-terminated in the header.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), kVersion);
  EXPECT_EQ(image[kVersion.size()], 0);
  EXPECT_EQ(image[255], 0);
  // First table after the header: level 1, front colour 0; next: front colour 1.
  EXPECT_EQ(image[256], FakeScanner::ContrastSeed(1, 1, 0));
  EXPECT_EQ(image[257], static_cast<std::uint8_t>(FakeScanner::ContrastSeed(1, 1, 0) + 1));
  EXPECT_EQ(image[512], FakeScanner::ContrastSeed(1, 1, 1));
  // Last two blocks: front then back threshold table.
  EXPECT_EQ(image[8960 - 512], FakeScanner::SliceSeed(0));
  // Offset 8704 is block 34: the header is block 0 and the 34 tables follow it.
  EXPECT_EQ(image[8960 - 256], FakeScanner::SliceSeed(1));

  // Tables sit in their slots.
  const CalibrationTables& t = data.Tables();
  EXPECT_EQ((**t.GetContrastTableSlot(4, 8))[0], FakeScanner::ContrastSeed(4, 0, 2));
  EXPECT_EQ((**t.GetBrightnessTableSlot(4))[10], FakeScanner::BrightnessSeed(4) + 10);
  EXPECT_EQ((**t.GetSliceTableSlot(1))[0], FakeScanner::SliceSeed(1));
}

TEST_F(CalibrationCacheTest, LoadTwiceReadsOnceAndValidFileServesNextDriver) {
  const fs::path file = CacheFile();
  FakeScanner scanner;
  CalibrationData first(150);
  ASSERT_EQ(first.LoadBrightnessContrastData(scanner, file, kVersion), 0);
  // The tables are still in memory here, so this call must add nothing to the count of 94.
  ASSERT_EQ(first.LoadBrightnessContrastData(scanner, file, kVersion), 0);
  EXPECT_EQ(scanner.reads, 94);
  EXPECT_EQ(fs::file_size(file), 24320u);

  // After a free the next load comes from the file.
  first.FreeBrightnessContrastData();
  EXPECT_FALSE(first.IsLoaded());
  // Freeing empties the slot but does not remove it: the slot pointer stays valid and the table it
  // owns is gone.
  EXPECT_EQ(first.Tables().GetSliceTableSlot(0)->get(), nullptr);
  FakeScanner second;
  ASSERT_EQ(first.LoadBrightnessContrastData(second, file, kVersion), 0);
  // Zero reads means the slice tables come from the file too, not just the contrast and brightness
  // ones.
  EXPECT_EQ(second.reads, 0);
  EXPECT_EQ((**first.Tables().GetContrastTableSlot(7, 11))[1], FakeScanner::ContrastSeed(7, 0, 5) + 1);
  EXPECT_EQ((**first.Tables().GetBrightnessTableSlot(7))[0], FakeScanner::BrightnessSeed(7));
}

TEST_F(CalibrationCacheTest, UntrustedFilesAreReadAgainAndRewritten) {
  const fs::path file = CacheFile();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"other firmware revision", [](std::vector<std::uint8_t>& f) { f[kVersion.size() - 1] = '6'; }},
      {"cut after the header", [](std::vector<std::uint8_t>& f) { f.resize(256); }},
      {"one table short", [](std::vector<std::uint8_t>& f) { f.resize(f.size() - 256); }},
      {"longer than the model's set", [](std::vector<std::uint8_t>& f) { f.resize(f.size() + 256); }},
      {"empty", [](std::vector<std::uint8_t>& f) { f.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeScanner writer;
    CalibrationData original(151);
    // Only the first round has to fill an empty folder; later rounds start from the file the
    // previous one restored.
    ASSERT_EQ(original.LoadBrightnessContrastData(writer, file, kVersion), 0);
    const std::vector<std::uint8_t> good = ReadFile(file);
    std::vector<std::uint8_t> bad = good;
    c.damage(bad);
    WriteFile(file, bad);

    FakeScanner scanner;
    CalibrationData data(151);
    ASSERT_EQ(data.LoadBrightnessContrastData(scanner, file, kVersion), 0);
    // The full 58 reads show that no table of a damaged file is kept, even when just the last one
    // is cut off.
    EXPECT_EQ(scanner.reads, 58);
    EXPECT_EQ(ReadFile(file), good);
  }
}

// The version string is the same for both models, so it cannot tell the files apart; their lengths
// can, 24320 bytes against 15104.
TEST_F(CalibrationCacheTest, FileOfAnotherModelWithSameVersionIsNotTrusted) {
  const fs::path file = CacheFile();
  FakeScanner writer;
  CalibrationData model150(150);
  ASSERT_EQ(model150.LoadBrightnessContrastData(writer, file, kVersion), 0);

  FakeScanner scanner;
  CalibrationData model151(151);
  ASSERT_EQ(model151.LoadBrightnessContrastData(scanner, file, kVersion), 0);
  EXPECT_EQ(scanner.reads, 58);
  EXPECT_EQ(fs::file_size(file), 15104u);
}

TEST_F(CalibrationCacheTest, FailedTableBecomesIdentityAndIsNotCached) {
  const fs::path file = CacheFile();
  FakeScanner scanner;
  scanner.failLevel = 4;
  scanner.failFront = 1;
  scanner.failColor = 2;
  std::vector<std::string> logged;
  CalibrationData data(152);
  ASSERT_EQ(
      data.LoadBrightnessContrastData(scanner, file, kVersion, [&](const std::string& s) { logged.push_back(s); }), 0);
  EXPECT_TRUE(data.IsLoaded());
  const CalibrationTable& t = **data.Tables().GetContrastTableSlot(4, 2);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "ReadContrast error -4523; nColor=2, bFront=1, nContrast=4"),
            logged.end());
  EXPECT_FALSE(fs::exists(file));

  // The next driver asks the scanner again and caches a clean read.
  FakeScanner healthy;
  CalibrationData next(152);
  ASSERT_EQ(next.LoadBrightnessContrastData(healthy, file, kVersion), 0);
  EXPECT_EQ(healthy.reads, 34);
  EXPECT_EQ(fs::file_size(file), 8960u);
}

// A slice table has no such substitute: its error code is the result of the whole load, and
// neither the tables nor a file remain.
TEST_F(CalibrationCacheTest, FailedThresholdReadLeavesTablesUnloaded) {
  const fs::path file = CacheFile();
  FakeScanner scanner;
  scanner.failSlice = 1;
  CalibrationData data(152);
  EXPECT_EQ(data.LoadBrightnessContrastData(scanner, file, kVersion), -4702);
  EXPECT_FALSE(data.IsLoaded());
  EXPECT_FALSE(fs::exists(file));

  scanner.failSlice = -1;
  // The count restarts so that 34 proves a complete second read on the same object, with nothing
  // reused from the failed attempt.
  scanner.reads = 0;
  EXPECT_EQ(data.LoadBrightnessContrastData(scanner, file, kVersion), 0);
  EXPECT_EQ(scanner.reads, 34);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(CalibrationCacheTest, NoUsableFolderStillLoadsFromScanner) {
  // A plain file stands where the folder should be, so no directory can be made below it. The path
  // comes back empty, and loading with an empty path must still succeed, just without a cache.
  const fs::path notAFolder = folder_.path() / "plainfile";
  WriteFile(notAFolder, {1, 2, 3});
  const fs::path file = CalibrationFilePath(notAFolder);
  EXPECT_TRUE(file.empty());
  EXPECT_TRUE(CalibrationFilePath({}).empty());

  FakeScanner scanner;
  CalibrationData data(152);
  EXPECT_EQ(data.LoadBrightnessContrastData(scanner, file, kVersion), 0);
  EXPECT_TRUE(data.IsLoaded());
  EXPECT_EQ(scanner.reads, 34);
}

// A scanner that is slow to answer, so that a second loader arrives mid-read.
class SlowScanner : public FakeScanner {
 public:
  // Two sides make about 40 ms for a full load, long enough for the other threads to call in while
  // the first is still reading.
  int ReadSlice(int side, CalibrationTable& out) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return FakeScanner::ReadSlice(side, out);
  }
};

TEST_F(CalibrationCacheTest, ConcurrentLoadsReadOnce) {
  const fs::path file = CacheFile();
  SlowScanner scanner;
  CalibrationData data(150);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // The threads only count failures; the test checks the total after the joins. Four separate
      // loads would show as 376 reads instead of 94.
      if (data.LoadBrightnessContrastData(scanner, file, kVersion) != 0) ++failures;
      // Every caller sees complete tables once it returns.
      if (!data.Tables().GetSliceTableSlot(1)->get()) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(scanner.reads, 94);
}

TEST(CalibrationCacheFormat, IncompleteSetIsNotEncoded) {
  CalibrationTables tables(152);
  // The tables are all zero, which is enough: the encoder is tested for whether each slot holds a
  // table, not for its contents.
  tables.ForEachSlot([](CalibrationSlot& s) { s = std::make_unique<CalibrationTable>(); });
  EXPECT_EQ(EncodeCalibrationCache(kVersion, tables).size(), 8960u);
  tables.GetBrightnessTableSlot(4)->reset();
  // One empty slot gives no image at all rather than one of 33 tables, so a partial set cannot end
  // up as a cache file.
  EXPECT_TRUE(EncodeCalibrationCache(kVersion, tables).empty());
}

}  // namespace
}  // namespace vz
