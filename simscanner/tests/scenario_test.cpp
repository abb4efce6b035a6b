/*
 * Feeds scenario text to the parser and the file loader, then checks either the fields that come
 * out or that the thrown error names the line at fault. Other tests go one step further and build
 * scanners from the result, to see whether feeder state carries over between objects or a refused
 * scenario leaves nothing to talk to. Tests that need files write them to their own temporary
 * folder before the load, since the loader reads both the scenario and the images it names.
 */
#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

TEST(SimScenario, DirectivesAndSheets) {
  Scenario sc = parseScenario(
      "model VZ-5280C  # older model\n"
      "firmware DE12\nconnection scsi\nscsi 1 5\noffset -300\n"
      "sheet front=photo back=pnm:/tmp/x.pgm@150 size=100x200mm count=2 skew=-1.5\n"
      "sheet front=patch3 backing=noisy:55 margin=12.5\n"
      "fault jam sheet=2 at-byte=1000 count=0\n");
  EXPECT_FALSE(sc.isModelCII());
  EXPECT_TRUE(sc.revisionDE());
  EXPECT_FALSE(sc.usb());
  EXPECT_EQ(sc.scsiAdapter, 1);
  EXPECT_EQ(sc.scsiTarget, 5);
  EXPECT_EQ(sc.offsetMicrons, -300);
  // The first sheet line has count=2 and expands to two entries, so indices 0 and 1 come from it
  // and index 2 from the second line.
  ASSERT_EQ(sc.sheets.size(), 3u);
  EXPECT_EQ(sc.sheets[1].back.path, "/tmp/x.pgm");
  EXPECT_EQ(sc.sheets[1].back.dpi, 150);
  // Lengths are given in millimetres and kept as whole microns: 100 mm becomes 100000, and the
  // 12.5 mm margin below becomes 12500.
  EXPECT_EQ(sc.sheets[1].widthMicrons, 100000u);
  // Both entries come from one line, yet each copy must get its own seed.
  EXPECT_NE(sc.sheets[0].seed, sc.sheets[1].seed);
  EXPECT_EQ(sc.sheets[2].front.kind, "patch3");
  EXPECT_EQ(sc.sheets[2].backing, SheetSpec::Backing::Noisy);
  EXPECT_EQ(sc.sheets[2].backingLevel, 55);
  EXPECT_EQ(sc.sheets[2].marginMicrons, 12500u);
  ASSERT_EQ(sc.faults.size(), 1u);
  // This 2 comes from the word "jam"; the 2 on the next line comes from sheet=2.
  EXPECT_EQ(sc.faults[0].ascq, 2);
  EXPECT_EQ(sc.faults[0].sheet, 2);
  EXPECT_EQ(sc.faults[0].count, 0u);
}

// Several values would pass if they were narrowed before the range check: 263 kept in eight bits
// is 7, and 4294967296 kept in 32 bits is 0. Others sit just past a limit, such as key=16 for a
// four-bit sense key, or gone-ms equal to at-ms.
TEST(SimScenario, MistakesNameTheirLine) {
  // Values that do not fit their field are refused, never cut down or
  // carried as NaN into the page geometry.
  for (const char* bad : {"modle x\n",
                          "sheet front=nonsense\n",
                          "fault meltdown\n",
                          "scsi 9 1\n",
                          "firmware 12345\n",
                          "sheet size=axbmm\n",
                          "power-on-reset maybe\n",
                          "scsi 263 4\n",
                          "features 0x1F4\n",
                          "sheet size=nanx200mm\n",
                          "sheet size=100xinfmm\n",
                          "sheet skew=nan\n",
                          "sheet skew=2deg\n",
                          "sheet backing=shiny\n",
                          "sheet backing=noisy:256\n",
                          "sheet backing=white:200\n",
                          "sheet margin=-1\n",
                          "sheet margin=51\n",
                          "sheet plate=0\n",
                          "fault sense key=16\n",
                          "counters 1 2 3 4294967296\n",
                          "arrival at-ms=5\n",
                          "arrival sheet=2 at-ms=500 gone-ms=500\n",
                          "arrival sheet=0\n",
                          "arrival sheet=1 when=later\n"}) {
    try {
      parseScenario(std::string("# first\n") + bad, "s");
      // This records a failure without leaving the test, so the remaining mistakes are still
      // tried.
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("s:2"), std::string::npos) << e.what();
    }
  }
}

TEST(SimScenario, SheetsAreBoundedOverTheWholeScenario) {
  const std::string half = "sheet count=" + std::to_string(kMaxSheets / 2) + "\n";
  EXPECT_EQ(parseScenario(half + half, "s").sheets.size(), size_t(kMaxSheets));
  try {
    parseScenario(half + half + "sheet count=1\n", "s");
    ADD_FAILURE() << "a feeder beyond the bound was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("s:3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vzsim::test

namespace vzsim::test {
namespace {

TEST(SimScenario, RewritingTheFilePowersTheScannerOnAfresh) {
  auto d = tempDir("rewrite");
  const auto file = d / "s.txt";
  std::ofstream(file) << "sheet count=2\n";
  Scanner first(loadScenarioFile(file.string()), makeFileStore((d / "state").string()));
  // This command loads a sheet, which moves nextSheet from 0 to 1 in the stored state.
  ASSERT_EQ(first.execute(std::vector<uint8_t>{0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, {}).status,
            status::kGood);
  Scanner same(loadScenarioFile(file.string()), makeFileStore((d / "state").string()));
  EXPECT_EQ(same.snapshot().nextSheet, 1u);
  // The text stays the same and only the modification time moves, so the time alone must count as
  // a new scenario. Setting it five seconds ahead avoids relying on the file system's time
  // resolution.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  Scanner rewritten(loadScenarioFile(file.string()), makeFileStore((d / "state").string()));
  EXPECT_EQ(rewritten.snapshot().nextSheet, 0u);
}

}  // namespace
}  // namespace vzsim::test

namespace vzsim::test {
namespace {

TEST(SimScenario, AnUnusableStateFolderIsReportedWithItsLineAndTheDefaultIsUsed) {
  auto d = tempDir("badstate");
  std::ofstream(d / "file") << "not a folder";
  // The default folder is named after the scenario: one of this run only.
  const std::string name = d.filename().string();
  Scenario sc = parseScenario("sheet count=1\nstate " + (d / "file" / "sub").string() + "\n", name);
  std::string problem;
  auto store = Scanner::openStateStore(sc, &problem);
  ASSERT_NE(store, nullptr);
  EXPECT_NE(problem.find(name + ":2"), std::string::npos) << problem;
  // openStateStore changes the scenario it is given: the unusable folder is dropped, so
  // stateFolder(sc) below leads to the default one.
  EXPECT_TRUE(sc.stateDir.empty());
  {
    // The scanner takes over the store, and the inner scope ends both before their folder is
    // removed.
    Scanner scanner(sc, std::move(store));
    EXPECT_EQ(scanner.execute(std::vector<uint8_t>{0, 0, 0, 0, 0, 0}, Direction::None, {}).status, status::kGood);
  }
  std::error_code ec;
  // The default folder lies outside d and needs its own removal; with the error code, a failed
  // removal does not throw.
  std::filesystem::remove_all(Scanner::stateFolder(sc), ec);
}

}  // namespace
}  // namespace vzsim::test

namespace vzsim::test {
namespace {

// An image source that cannot be read is refused when the scenario loads,
// naming its line, never found only when the sheet is scanned.
TEST(SimScenario, AnImageSourceThatCannotBeReadIsRefusedWithItsLine) {
  auto d = tempDir("badpnm");
  const std::string good = writePgm(d / "good.pgm", 8, 4, [](int x, int) { return uint8_t(x * 30); });
  std::filesystem::create_directories(d / "folder.pgm");
  struct Case {
    const char* name;
    std::string content;  // written to the file unless it is "missing" or "folder"
  };
  // Each content breaks one rule. For example, 8 x 4 pixels need 32 bytes but the first case has
  // 10, and the plain 2 x 2 image needs four values but has three.
  const Case cases[] = {
      {"truncated data", "P5\n8 4\n255\n" + std::string(10, 'x')},
      {"0 x 0", "P5\n0 0\n255\n"},
      {"size out of range", "P5\n100000 100000\n255\n" + std::string(64, 'x')},
      {"maxval 0", "P5\n8 4\n0\n" + std::string(32, 'x')},
      {"maxval 70000", "P5\n8 4\n70000\n" + std::string(64, 'x')},
      {"P7", "P7\nWIDTH 8\nHEIGHT 4\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + std::string(32, 'x')},
      {"plain, too few values", "P2\n2 2\n255\n1 2 3\n"},
      {"empty", ""},
      {"missing", ""},
      {"folder", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    std::filesystem::path bad = name == "folder" ? d / "folder.pgm" : d / "bad.pgm";
    // The cases share one file name, so the file of the previous case has to go or "missing" would
    // find it.
    std::filesystem::remove(d / "bad.pgm");
    if (name != "missing" && name != "folder") std::ofstream(bad, std::ios::binary) << c.content;
    const auto file = d / "s.txt";
    // The front image is good, so the refusal can only come from the back. The temporary stream
    // closes at the end of the statement, which puts the text on disk before the load.
    std::ofstream(file) << "model VZ-5280CII\nsheet front=pnm:" << good << " back=pnm:" << bad.string() << "\n";
    try {
      loadScenarioFile(file.string());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(":2: "), std::string::npos) << what;
      EXPECT_NE(what.find(bad.string()), std::string::npos) << what;
    }
  }
  // The counterpart: with readable images the same syntax loads, so the refusals above are due to
  // the files.
  const auto file = d / "good.txt";
  std::ofstream(file) << "sheet front=pnm:" << good << " back=pnm:" << good << " count=3\n";
  EXPECT_EQ(loadScenarioFile(file.string()).sheets.size(), 3u);
}

// The scenario named for the process that cannot load is refused: the
// scanner is not connected at all, and the reason names the line; it is not
// replaced by the built-in batch.
TEST(SimScenario, AScenarioThatCannotLoadLeavesTheScannerUnconnected) {
  auto d = tempDir("refused");
  const auto file = d / "s.txt";
  std::ofstream(file) << "model VZ-5280CII\nsheet front=pnm:" << (d / "none.pgm").string() << "\n";
  const char* before = std::getenv(kScenarioVariable);
  // The value is copied because changing the environment may invalidate the pointer from getenv.
  // An unset variable is saved as empty, which setEnvironment turns back into unset.
  const std::string saved = before ? before : "";
  setEnvironment(kScenarioVariable, file.string());
  const Scenario sc = scenarioOrRefusal();
  setEnvironment(kScenarioVariable, saved);
  EXPECT_FALSE(sc.usb());
  EXPECT_FALSE(sc.scsi());
  EXPECT_TRUE(sc.sheets.empty());
  EXPECT_NE(sc.refusal.find(":2: "), std::string::npos) << sc.refusal;
  Scanner scanner(sc, makeMemoryStore());
  // Even the six zero bytes of TEST UNIT READY get no SCSI status to judge, only the outcome
  // Disconnected.
  EXPECT_EQ(scanner.execute(std::vector<uint8_t>{0, 0, 0, 0, 0, 0}, Direction::None, {}).outcome,
            Outcome::Disconnected);
}

}  // namespace
}  // namespace vzsim::test
