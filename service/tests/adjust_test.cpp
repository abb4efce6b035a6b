// The adjustment procedures against the virtual scanner: the shading tables
// they leave, the paper moves, the status waits, and what each fault leaves
// behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "service/adjustment.h"
#include "service/counters.h"
#include "service/regist.h"
#include "service/tests/simport.h"
#include "service/tests/tiffread.h"

namespace vz::svc {
namespace {

using testing::MakeScanner;
using testing::SimPort;

// Runs the adjustment dialog against a simulated scanner and checks the tables and memory it
// leaves there, the texts it shows and the time it waits. Host joins the two: the dialog reaches
// the device through Host's CScanner, which talks over port to sim, while statuses, messages and
// sleeps are recorded for the tests to compare. Memory and Table send raw blocks straight to sim,
// so an addressing error in CScanner cannot cancel itself out in a check. A scenario text sets the
// firmware, the sheets, the busy time and the faults before the dialog is created.
struct Host : AdjustHost {
  // Must stay ahead of port: members are initialised in declaration order, and port's initialiser
  // dereferences sim.
  std::unique_ptr<vzsim::Scanner> sim;
  SimPort port;
  std::unique_ptr<CScanner> scanner;
  std::string product;
  std::vector<std::string> statuses, messages;
  int refreshes = 0, slept = 0;
  // While this is false, Sleep only adds to slept, so waits of several minutes finish at once and
  // can still be checked to the millisecond.
  bool realSleep = false;

  explicit Host(const std::string& scenario, const std::string& model = "VZ-5280CII")
      : sim(MakeScanner("model " + model + "\n" + scenario)), port(*sim), product(model) {
    scanner = std::make_unique<CScanner>(port);
    EXPECT_EQ(scanner->ConnectTarget(product.c_str()), 0);
  }
  CScanner* Scanner() override { return scanner.get(); }
  bool RefreshBootScanner() override {
    ++refreshes;
    // The assignment destroys the previous CScanner, so a pointer taken from Scanner() before a
    // refresh must not be used after it. The simulator stays the same, which is why tables and
    // memory can still be compared after the restart.
    scanner = std::make_unique<CScanner>(port);
    return scanner->ConnectTarget(product.c_str()) == 0;
  }
  void ShowStatus(const std::string& t) override { statuses.push_back(t); }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void Sleep(int ms) override {
    slept += ms;
    if (realSleep) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // Straight to the virtual scanner, past the engine.
  std::vector<uint8_t> Memory(uint32_t address, uint32_t length) {
    // The address fills bytes 2 to 5 and the length bytes 7 and 8, high byte first: address
    // 0x70200 with length 20 goes out as 00 07 02 00 and 00 14. With 16 bits for the length, one
    // call can ask for at most 65535 bytes.
    std::vector<uint8_t> v(length);
    const uint8_t cdb[10] = {0x3B,
                             0,
                             uint8_t(address >> 24),
                             uint8_t(address >> 16),
                             uint8_t(address >> 8),
                             uint8_t(address),
                             0,
                             uint8_t(length >> 8),
                             uint8_t(length),
                             0};
    EXPECT_EQ(sim->execute(cdb, vzsim::Direction::In, v).status, 0);
    return v;
  }
  std::vector<uint8_t> Table(int code) {
    std::vector<uint8_t> v(6048);
    // The 3.11 form has the code at byte 5, the 3.00 form at byte 6.
    const bool v311 = std::strncmp(sim->scenario().firmware.c_str(), "3.11", 4) >= 0;
    // 0x17A0 is 6048, the size of v. The revision is compared as text, so 3.12 takes byte 5 and
    // 3.05 takes byte 6.
    uint8_t cdb[10] = {0xFE, 0, 3, 0, 0, 0, 0, 0x17, 0xA0, 0};
    cdb[v311 ? 5 : 6] = uint8_t(code);
    EXPECT_EQ(sim->execute(cdb, vzsim::Direction::In, v).status, 0);
    return v;
  }
  // The table the shading calculation gives for the scanner's white data.
  std::vector<uint8_t> Expected(const ShadingType& t, const ShadingPass& p, const CAdjustmentDlg& e, bool wizard) {
    // Rebuilds the result from the 100 white lines still in the simulator's memory, using the
    // dialog's own settings and target. It calls the same CalcShading as the engine's check needs,
    // so a match shows that the right lines, plane, target and code were brought together.
    std::vector<uint8_t> white;
    for (uint32_t k = 0; k < 100; ++k) {
      const auto line = Memory(kWhiteDataBase + t.memoryOffset + k * t.lineLength, t.lineLength);
      white.insert(white.end(), line.begin(), line.end());
    }
    std::vector<uint8_t> table(6048);
    const AdjustSettings& s = e.settings();
    // The wizard flag is passed separately from the settings because it changes how dust columns
    // are judged, as the fault cases below show.
    const ShadingSettings calc{s.gomiSlice, s.minDiffSlice, s.diffTimes, wizard};
    EXPECT_TRUE(CalcShading(white, t.lineLength, p.planeOffset, e.TargetOf(p.target), p.label, calc, table).ok);
    return table;
  }
  bool Untouched(int code) {
    const auto t = Table(code);
    // An entry takes two bytes, and a table counts as untouched only if all 3024 entries are 01
    // 00.
    for (size_t i = 0; i < t.size(); i += 2)
      if (t[i] != 1 || t[i + 1] != 0) return false;
    return true;
  }
};

// Reads the settings from a map instead of a stored configuration: a key that is present gives its
// text, an absent one gives the default the reader offers. The map is a private copy, so the
// lookup cannot change the caller's keys.
AdjustSettings Defaults(bool wizard, bool cii, std::map<std::string, std::string> keys = {}) {
  return AdjustSettings::Read(
      [&](const char* key, const char* def) { return keys.count(key) ? keys[key] : std::string(def); }, wizard, cii);
}

TEST(Shading, WholeRunLeavesTheCalculatedTables) {
  Host h("firmware 3.12\nservice busy=2 port-ms=0\n");
  CAdjustmentDlg e(h, false, Defaults(false, true));
  e.Shading();
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"Black Adjust.", "Black Adjust Completed.", "White Adjust.",
                                                  "White Adjust Completed."}));
  EXPECT_TRUE(h.messages.empty());
  EXPECT_EQ(h.refreshes, 1);  // restarted and reattached
  int passes = 0;
  // With the cii flag set, a run covers types 10 to 17. Each pass has a table code of its own to
  // read back, and the eight types together make 20 passes, so a type that lost a pass would show
  // in the count.
  for (int type = 10; type <= 17; ++type) {
    const ShadingType& t = *FindShadingType(type);
    for (const ShadingPass& p : t.passes) {
      EXPECT_EQ(h.Table(p.code), h.Expected(t, p, e, false)) << "type " << type << " code " << p.code;
      ++passes;
    }
  }
  EXPECT_EQ(passes, 20);
  // The red targets of the VZ-5280CII: 243.
  EXPECT_EQ(e.TargetOf(TargetKind::Red), 243);
}

TEST(Shading, OlderModelRunsTypesZeroToFiveAndGoesOnPastAFailure) {
  // The 401st memory read is type 2's first: it fails, types 3-5 still run.
  Host h("firmware 3.05\nservice busy=0 port-ms=0\nfault ram-error on=0x3B after=400 count=1\n", "VZ-5280C");
  CAdjustmentDlg e(h, false, Defaults(false, false));
  e.Shading();
  EXPECT_EQ(h.statuses.back(), "White Adjust Faild.");
  EXPECT_EQ(h.messages, std::vector<std::string>{"TYPE_REDDROP Shading error!"});
  EXPECT_TRUE(h.Untouched(4));  // type 2 wrote nothing
  // Expected reads memory with the same 0x3B command that the fault is set on. This works only
  // because count=1 was already used up by type 2 during the run.
  for (int type : {0, 1, 3, 4, 5})
    for (const ShadingPass& p : FindShadingType(type)->passes)
      EXPECT_EQ(h.Table(p.code), h.Expected(*FindShadingType(type), p, e, false)) << type;
  // Without the cii flag the red target is 255, against 243 in the run above.
  EXPECT_EQ(e.TargetOf(TargetKind::Red), 255);
}

TEST(Shading, FaultsWriteNothing) {
  struct Case {
    const char* what;
    std::string scenario;
    bool wizard;
    std::map<std::string, std::string> keys;
    // A null pointer leaves the messages unchecked outside the wizard; it does not claim that
    // there were none.
    const char* message;  // outside the wizard
  };
  // The dust case sets GOMISLICE to 256, which is also the wizard's default. The same three dust
  // columns pass in the wizard loop further down, so the slice value alone does not decide the
  // refusal.
  const Case cases[] = {
      {"dust outside the wizard",
       "service dust=3",
       false,
       {{"GOMISLICE", "256"}},
       "Front Gray:\n GOMI_NG Pixel No.300 - 150\nContinue?"},
      {"303 dark columns in the wizard", "service dark=303", true, {}, nullptr},
      {"failing memory read", "fault ram-error on=0x3B after=50 count=1", false, {}, nullptr},
      {"host adapter error on a memory read",
       "fault escape-status value=4 on=0x3B after=10 count=1",
       false,
       {},
       nullptr},
      {"level 0 columns", "service white=0", false, {}, "sum was 0, shade_calc was terminated!"},
  };
  for (const Case& c : cases) {
    Host h("firmware 3.12\nservice busy=0 port-ms=0\n" + c.scenario + "\n");
    // ExecShading is called on its own here, without the run that would start the white
    // adjustment, so the test starts it first. With busy=0 no wait is needed in between.
    ASSERT_EQ(h.scanner->WhiteAdjust(), 0);
    CAdjustmentDlg e(h, c.wizard, Defaults(c.wizard, true, c.keys));
    EXPECT_EQ(e.ExecShading(10), -1) << c.what;
    // Both tables are checked because a fault must be noticed before anything is written, not
    // after the first of them.
    EXPECT_TRUE(h.Untouched(7) && h.Untouched(18)) << c.what;
    if (c.message) {
      EXPECT_EQ(h.messages, std::vector<std::string>{c.message}) << c.what;
    }
    // In the wizard the failure is reported by the return value alone; a message box would
    // interrupt the guided steps.
    if (c.wizard) {
      EXPECT_TRUE(h.messages.empty()) << c.what;
    }
  }
  // A few dust columns and 302 dark ones pass in the wizard.
  for (const char* scenario : {"service dust=3", "service dark=302"}) {
    Host h(std::string("firmware 3.12\nservice busy=0 port-ms=0\n") + scenario + "\n");
    ASSERT_EQ(h.scanner->WhiteAdjust(), 0);
    CAdjustmentDlg e(h, true, Defaults(true, true));
    // Together with the 303-column case above, this fixes the limit from both sides: 302 dark
    // columns return 0, 303 return -1.
    EXPECT_EQ(e.ExecShading(10), 0) << scenario;
  }
}

TEST(Shading, WhiteLinesDumpedAsTiffWhenAsked) {
  struct Case {
    const char* imageType;
    int type;
    const char* file;
    uint32_t width, bits, samples;
  };
  for (const Case c : {Case{"16", 10, "gray.tif", 6048, 16, 1}, Case{"8", 10, "gray.tif", 6048, 8, 1},
                       Case{"16", 11, "color.tif", 6048, 16, 3}, Case{"8", 11, "color.tif", 6048, 8, 3}}) {
    struct DumpHost : Host {
      using Host::Host;
      // The process id keeps test processes that run at the same time out of each other's folders.
      // The trailing slash is needed because the file name is appended directly.
      std::string TempFolder() override {
        return (std::filesystem::temp_directory_path() / ("svc_dump_" + std::to_string(::getpid()))).string() + "/";
      }
    } h("firmware 3.12\nservice busy=0\n");
    std::filesystem::create_directories(h.TempFolder());
    ASSERT_EQ(h.scanner->WhiteAdjust(), 0);
    CAdjustmentDlg e(h, false, Defaults(false, true, {{"WRITEIMAGE", "1"}, {"IMAGETYPE", c.imageType}}));
    ASSERT_EQ(e.ExecShading(c.type), 0);
    const TiffImage t = ReadTiff(h.TempFolder() + c.file);
    ASSERT_TRUE(t.ok) << c.file;
    EXPECT_EQ(t.width, c.width) << c.file << " " << c.imageType;
    // One image row for each of the 100 white lines. The sample size follows IMAGETYPE, and the
    // type decides between one grey sample and three colour samples.
    EXPECT_EQ(t.length, 100u);
    EXPECT_EQ(t.bits, c.bits);
    EXPECT_EQ(t.samples, c.samples);
    std::filesystem::remove_all(h.TempFolder());
  }
}

TEST(Shading, TypesThatDoNotExistFail) {
  Host h("firmware 3.12\n");
  CAdjustmentDlg e(h, false, Defaults(false, true));
  // No white adjustment comes first: an unknown type is refused by its number, with one message
  // per call.
  for (int type : {7, 20}) EXPECT_EQ(e.ExecShading(type), -1);
  EXPECT_EQ(h.messages.size(), 2u);
  EXPECT_EQ(h.messages[0], "Sorry, this is not implemented now. bye!");
}

TEST(AdjustStatus, PollsWhileBusyAndIsBounded) {
  Host h("firmware 3.12\nservice busy=3\n");
  CAdjustmentDlg e(h, false, Defaults(false, true));
  ASSERT_EQ(h.scanner->BlackAdjust(), 0);
  // Starts at a value other than the expected 0, so the check below passes only if the wait stores
  // the status.
  uint8_t status = 9;
  EXPECT_EQ(e.WaitAdjustStatus(status, 10), 0);
  EXPECT_EQ(status, 0);
  // Three busy answers at an interval of 10 s give 3 x 10000 ms; the fourth read finds the scanner
  // ready and adds no sleep.
  EXPECT_EQ(h.slept, 30000);
  Host slow("firmware 3.12\nservice busy=100000\n");
  CAdjustmentDlg e2(slow, false, Defaults(false, true));
  ASSERT_EQ(slow.scanner->BlackAdjust(), 0);
  // The third argument bounds the polls: 20 polls at 1 s each make 20000 ms, after which the wait
  // gives up with -1 and the status still reads 2.
  EXPECT_EQ(e2.WaitAdjustStatus(status, 1, 20), -1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(slow.slept, 20000);
  // A status read that fails in the adapter is a failure, never "ready".
  Host broken("firmware 3.12\nfault escape-status value=4 on=0xFE\n");
  CAdjustmentDlg e3(broken, false, Defaults(false, true));
  EXPECT_EQ(e3.WaitAdjustStatus(status, 1), -1);
  EXPECT_EQ(status, 2);
}

TEST(AdjustStatus, AWholeRunWaitsForABusyScannerOnlySoLong) {
  // Busy for 250 s after each start: the black adjustment's wait fits, the
  // white one's would take the run past its bound.
  Host h("firmware 3.12\nservice busy=25 port-ms=0\n");
  CAdjustmentDlg e(h, false, Defaults(false, true));
  EXPECT_FALSE(e.Shading());
  // The limit covers the run as a whole, not each wait. The black adjustment uses 25 x 10 s = 250
  // s, which leaves 50 s for the white one, so the run stops at exactly 300 s.
  EXPECT_EQ(h.slept, CAdjustmentDlg::kRunBusyLimitSeconds * 1000);
  EXPECT_EQ(h.statuses,
            (std::vector<std::string>{"Black Adjust.", "Black Adjust Completed.", "White Adjust.",
                                      "The scanner stayed busy for 300 seconds: the adjustment was stopped.",
                                      "White Adjust Failed."}));
}

TEST(Paper, FeedFollowsTheSensorsOverTime) {
  Host h("firmware 3.12\nservice port-ms=150\nsheet front=white count=2\n");
  // The outputs need 150 ms to take effect, so the feed's polls have to take real time here;
  // sleeps that are merely counted would use them up at once.
  h.realSleep = true;
  CAdjustmentDlg e(h, false, Defaults(false, true));
  EXPECT_EQ(e.FeedPaper(true), 1);
  EXPECT_GE(h.slept, 3 * 100);  // each sensor answered only after its outputs had run
  uint32_t word = 0;
  ASSERT_EQ(h.scanner->GetPort(&word), 0);
  // Both sensors must be on after a feed: the sheet has reached the second one and still covers
  // the first.
  EXPECT_EQ(word & (port::kStartSensor | port::kRegistSensor), port::kStartSensor | port::kRegistSensor);
  EXPECT_EQ((word >> 22) & 7, 2u);  // the scenario's SCSI target
  e.EjectPaper();
  ASSERT_EQ(h.scanner->GetPort(&word), 0);
  EXPECT_EQ(word & port::kStartSensor, 0u);
  // Two sheets were loaded, so an index of 1 shows that the feed and the eject together moved just
  // one of them.
  EXPECT_EQ(h.sim->snapshot().nextSheet, 1u);
}

TEST(Paper, NoPaperAndFeedFailure) {
  struct Case {
    std::string scenario;
    const char* message;
  };
  for (const Case& c : {Case{"", "No Paper!!!"}, Case{"sheet front=white\nservice no-feed=yes\n", "Feed failed!!!"}}) {
    Host h("firmware 3.12\nservice port-ms=0\n" + c.scenario);
    CAdjustmentDlg e(h, false, Defaults(false, true));
    EXPECT_EQ(e.FeedPaper(false), 0);
    EXPECT_EQ(h.messages, std::vector<std::string>{c.message});
    // This makes 6100 ms in both cases; the message alone tells an empty tray from a sheet that
    // does not move.
    EXPECT_EQ(h.slept, 31 * 100 + 3000);  // 31 sensor reads, then the feeder lowered for 3 s
    // Starts with the low 16 bits set, so the zero checked below has to come from the scanner. A
    // failed feed must switch its outputs off as well.
    uint32_t word = 0xFFFF;
    ASSERT_EQ(h.scanner->GetPort(&word), 0);
    EXPECT_EQ(word & 0xFFFF, 0u) << "outputs left on";
  }
}

TEST(Light, WritesTheLightWordsOfTheFirmwareAndEjects) {
  struct Case {
    const char* firmware;
    uint32_t words;
  };
  for (const Case c : {Case{"3.12", 0x70500}, Case{"3.11", 0x5E300}}) {
    Host h(std::string("firmware ") + c.firmware + "\nservice busy=1 port-ms=0\nsheet front=white count=2\n");
    CAdjustmentDlg e(h, false, Defaults(false, true));
    e.LightAdjustment();
    EXPECT_EQ(h.statuses.back(), "Light Adjust Complete.") << c.firmware;
    // The firmware decides the address: 0x70500 for 3.12, 0x5E300 for 3.11. The six bytes are
    // three pairs of 00 01.
    EXPECT_EQ(h.Memory(c.words, 6), (std::vector<uint8_t>{0, 1, 0, 1, 0, 1})) << c.firmware;
    EXPECT_EQ(h.refreshes, 1);
  }
  Host none("firmware 3.12\nservice port-ms=0\n");
  CAdjustmentDlg e(none, false, Defaults(false, true));
  e.LightAdjustment();
  EXPECT_EQ(none.statuses.back(), "Light Adjust Failed.");
}

// A registration sheet at 100 dpi: black bars across the middle in its first
// `top` and last `bottom` rows (all rows black when top is the height).
std::string RegistSheet(const std::string& name, int top, int bottom) {
  // An A4 page at 100 dpi, 8.27 by 11.69 inches. The bars cover columns 300 to 527 and leave white
  // on both sides.
  const int w = 827, h = 1169;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("svc_regist_" + std::to_string(::getpid()) + "_" + name + ".pgm"))
          .string();
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.put(char((y < top || y >= h - bottom) && x >= 300 && x < 528 ? 0 : 255));
  // The stream closes as the function returns, so the caller gets a complete file, which it has to
  // delete itself.
  return path;
}

TEST(Regist, MarksOfTheSheetGiveTheBlock) {
  const std::string sheet = RegistSheet("marks", 10, 5);
  Host h("firmware 3.12\nservice port-ms=0\nsheet front=pnm:" + sheet + "@100 count=2\n");
  CAdjustmentDlg e(h, false, Defaults(false, true));
  ASSERT_EQ(e.ExecRegistAdjust(), 0);
  const auto block = h.Memory(0x70200, 20);
  // 10 rows at 100 dpi are about 30 at 300 dpi, 5 about 15.
  bool matched = false;
  for (uint32_t i = 27; i <= 33; ++i)
    for (uint32_t j = 12; j <= 18; ++j) {
      // The scaling and the mark search may shift a mark by a few rows, so each pair within 3 rows
      // of (30, 15) is accepted, 49 in all.
      const auto b = RegistBlock(RegistWords(i, j));
      matched |= std::equal(b.begin(), b.end(), block.begin());
    }
  EXPECT_TRUE(matched);
  // The block for no marks must differ, or a search that found nothing could pass for a match.
  const auto none = RegistBlock(RegistWords(0, 0));
  EXPECT_FALSE(std::equal(none.begin(), none.end(), block.begin()));
  std::filesystem::remove(sheet);
}

TEST(Regist, FailedMarkSearchKeepsTheOldBlock) {
  // A sheet black all over: every row is "marked", no mark can be told apart.
  const std::string sheet = RegistSheet("black", 1169, 0);
  Host h("firmware 3.12\nservice port-ms=0\nsheet front=pnm:" + sheet + "@100 count=2\n");
  const uint8_t old[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // Twenty different non-zero bytes are put in place first, so a block written in spite of the
  // failed search would show.
  ASSERT_EQ(h.scanner->WriteMemory(0x70200, old, 20), 0);
  CAdjustmentDlg e(h, false, Defaults(false, true));
  EXPECT_EQ(e.ExecRegistAdjust(), -1);
  EXPECT_EQ(h.Memory(0x70200, 20), std::vector<uint8_t>(old, old + 20));
  std::filesystem::remove(sheet);
}

TEST(AllAdjust, RunsEveryStepOnTheCII) {
  Host h("firmware 3.12\nservice busy=1 port-ms=0\nsheet front=white count=3\n");
  CAdjustmentDlg e(h, false, Defaults(false, true));
  // Success is 1 here, while ExecRegistAdjust and ExecShading return 0 for it.
  EXPECT_EQ(e.ExecAllAdjust(), 1);
  const std::vector<std::string> expected = {
      "Light Adjust.", "Light Adjust Complete.",  "Black Adjust.",  "Black Adjust Completed.",
      "White Adjust.", "White Adjust Completed.", "Regist Adjust.", "Regist Adjust Complete."};
  EXPECT_EQ(h.statuses, expected);  // no colour balance on the CII
  EXPECT_FALSE(h.Untouched(49));    // the last shading pass was written
  // A sheet without marks: i = j = 0, the block of the worked example.
  const auto block = RegistBlock(RegistWords(0, 0));
  EXPECT_EQ(h.Memory(0x70200, 20), std::vector<uint8_t>(block.begin(), block.end()));
  // 540 is 0x21C, so the second byte is 0x1C: the word is stored high byte first.
  EXPECT_EQ(block[1], 540 & 0xFF);
}

TEST(Counters, ClearKeepsWhatTheModelForbidsAndNeverWritesUnread) {
  Host h("firmware 3.12\ncounters 100 20 30 4\n");
  CounterRecord r;
  ASSERT_EQ(h.scanner->ReadCounter(r), 0);
  EXPECT_EQ(r.ScanCount, 100u);
  EXPECT_EQ(r.LongDocument, 1u);
  CounterRecord back;
  EXPECT_EQ(ClearCounters(*h.scanner, true, &back), ClearResult::Done);
  EXPECT_EQ(back.ScanCount, 0u);
  EXPECT_EQ(back.JamCount, 0u);
  EXPECT_EQ(back.LongDocument, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.CheckString), 4), "VZ52");

  Host older("firmware 3.05\n", "VZ-5280C");
  const uint8_t setMode[10] = {0xFE, 0, 33, 0, 0, 0, 0, 0, 120, 0};
  std::vector<uint8_t> data(120);
  // Byte 21 of the 120-byte counter record is read back as ScsiTransMode. It is set past the
  // engine, so the 2 found after clearing was kept and not written by ClearCounters as a default.
  data[21] = 2;  // 5 MB/s
  ASSERT_EQ(older.sim->execute(setMode, vzsim::Direction::Out, data).status, 0);
  EXPECT_EQ(ClearCounters(*older.scanner, false, &back), ClearResult::Done);
  EXPECT_EQ(back.ScsiTransMode, 2u);

  Host failing("firmware 3.12\ncounters 100 20 30 4\nfault ram-error on=0xFE count=1\n");
  EXPECT_EQ(ClearCounters(*failing.scanner, true), ClearResult::Failed);
  // The single fault was spent on the first 0xFE command inside ClearCounters, so this read
  // succeeds and shows the old count of 100. Had zeros been written after the failed read, the
  // count would be lost.
  ASSERT_EQ(failing.scanner->ReadCounter(r), 0);
  EXPECT_EQ(r.ScanCount, 100u);
}

TEST(Settings, OutOfRangeValuesTakeTheDefault) {
  const AdjustSettings s = Defaults(true, true,
                                    {{"GOMISLICE", "-1"},
                                     {"MINDIFFSLICE", "abc"},
                                     {"DIFFTIMES", "17"},
                                     {"IMAGETYPE", "12"},
                                     {"SHADETARGETGRAY", "200"},
                                     {"SHADETARGETBLUE", "256"}});
  EXPECT_EQ(s.gomiSlice, 256u);   // negative counts as too large
  EXPECT_EQ(s.minDiffSlice, 0u);  // not a number reads as 0, which is in range
  // 17 is too large and 12 is no valid sample size, so both fall back, to 8 and 16; the grey
  // target of 200 is in range and stays.
  EXPECT_EQ(s.diffTimes, 8u);
  EXPECT_EQ(s.imageType, 16u);
  EXPECT_EQ(s.targetGray, 200u);
  EXPECT_EQ(s.targetBlue, 255u);
  EXPECT_EQ(s.targetRed, 243u);
  // Outside the wizard, and without the cii flag, the slice defaults to 0 instead of 256.
  EXPECT_EQ(Defaults(false, false).gomiSlice, 0u);
}

}  // namespace
}  // namespace vz::svc
