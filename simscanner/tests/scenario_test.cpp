#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

TEST(SimScenario, DirectivesAndSheets) {
  Scenario sc = parseScenario(
      "model VZ-5280C  # older model\n"
      "firmware DE12\nconnection scsi\nscsi 1 5\noffset -300\n"
      "sheet front=photo back=pnm:/tmp/x.pgm@150 size=100x200mm count=2 skew=-1.5\n"
      "sheet front=patch3\n"
      "fault jam sheet=2 at-byte=1000 count=0\n");
  EXPECT_FALSE(sc.isModelCII());
  EXPECT_TRUE(sc.revisionDE());
  EXPECT_FALSE(sc.usb());
  EXPECT_EQ(sc.scsiAdapter, 1);
  EXPECT_EQ(sc.scsiTarget, 5);
  EXPECT_EQ(sc.offsetMicrons, -300);
  ASSERT_EQ(sc.sheets.size(), 3u);
  EXPECT_EQ(sc.sheets[1].back.path, "/tmp/x.pgm");
  EXPECT_EQ(sc.sheets[1].back.dpi, 150);
  EXPECT_EQ(sc.sheets[1].widthMicrons, 100000u);
  EXPECT_NE(sc.sheets[0].seed, sc.sheets[1].seed);
  EXPECT_EQ(sc.sheets[2].front.kind, "patch3");
  ASSERT_EQ(sc.faults.size(), 1u);
  EXPECT_EQ(sc.faults[0].ascq, 2);
  EXPECT_EQ(sc.faults[0].sheet, 2);
  EXPECT_EQ(sc.faults[0].count, 0u);
}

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
                          "fault sense key=16\n",
                          "counters 1 2 3 4294967296\n",
                          "arrival at-ms=5\n",
                          "arrival sheet=2 at-ms=500 gone-ms=500\n",
                          "arrival sheet=0\n",
                          "arrival sheet=1 when=later\n"}) {
    try {
      parseScenario(std::string("# first\n") + bad, "s");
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
  ASSERT_EQ(first.execute(std::vector<uint8_t>{0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, {}).status,
            status::kGood);
  Scanner same(loadScenarioFile(file.string()), makeFileStore((d / "state").string()));
  EXPECT_EQ(same.snapshot().nextSheet, 1u);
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
  EXPECT_TRUE(sc.stateDir.empty());
  {
    Scanner scanner(sc, std::move(store));
    EXPECT_EQ(scanner.execute(std::vector<uint8_t>{0, 0, 0, 0, 0, 0}, Direction::None, {}).status, status::kGood);
  }
  std::error_code ec;
  std::filesystem::remove_all(Scanner::stateFolder(sc), ec);
}

}  // namespace
}  // namespace vzsim::test
