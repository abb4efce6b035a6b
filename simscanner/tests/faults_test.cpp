// The feeder, and every fault a scenario can inject.
#include <chrono>

#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

const char* kPage = "sheet front=text back=text size=a6 count=2\n";

void setUpGreyScan(Sim& sim) { sim.setWindow(window(0, 100, 100, 0, 0, 12096, 2400, 2, 8)); }

TEST(SimFeeder, SheetsFeedInOrderUntilTheFeederIsEmpty) {
  Sim sim(kPage);
  setUpGreyScan(sim);
  EXPECT_EQ(sim.read(0x8B, 1).data, Bytes{1});
  ASSERT_EQ(sim.load().r.status, status::kGood);
  ASSERT_EQ(sim.scan(false).r.status, status::kGood);
  EXPECT_FALSE(sim.readPage(1 << 20).empty());
  // A batch scan runs on into the next sheet on OBJECT POSITION.
  ASSERT_EQ(sim.load().r.status, status::kGood);
  EXPECT_EQ(sim.scanner.snapshot().currentSheet, 1);
  EXPECT_FALSE(sim.readPage(1 << 20).empty());
  EXPECT_EQ(sim.read(0x8B, 1).data, Bytes{0});
  Reply empty = sim.load();
  EXPECT_EQ(empty.key(), 3);
  EXPECT_EQ(empty.ascq(), 0x3A00);
  // With no sheet left an image READ reports the end of the medium.
  Reply nothing = sim.read(0, 100);
  EXPECT_EQ(nothing.ascq(), 0x3A00);
  EXPECT_TRUE(nothing.r.sense[2] & 0x40);
}

TEST(SimFeeder, StopBatchEndsFeedingAndUnloadRefills) {
  Sim sim(std::string(kPage) + "refill yes\n");
  setUpGreyScan(sim);
  sim.scan(false);
  sim.none({0xD8, 0, 0, 0, 0, 0});
  EXPECT_EQ(sim.load().ascq(), 0x3A00);  // the second sheet stays in the feeder
  sim.unload();
  ASSERT_EQ(sim.scan(false).r.status, status::kGood);
  EXPECT_EQ(sim.scanner.snapshot().currentSheet, 1);
  sim.unload();
  EXPECT_EQ(sim.scanner.snapshot().nextSheet, 2u);  // empty, but nobody has found out yet
  EXPECT_EQ(sim.scan(false).ascq(), 0x3A00);
  sim.unload();
  EXPECT_EQ(sim.scanner.snapshot().nextSheet, 0u);  // found empty, filled again at the batch end
  // READ without SCAN is a command sequence error.
  sim.load();
  EXPECT_EQ(sim.read(0, 100).ascq(), 0x2C00);
}

TEST(SimFaults, EachNamedFaultGivesItsSense) {
  struct Case {
    const char* fault;
    uint8_t key;
    uint16_t ascq;
  } cases[] = {
      {"jam", 3, 0x8002},
      {"cover-open", 3, 0x8001},
      {"double-feed", 3, 0x8000},
      {"no-paper", 3, 0x3A00},
      {"rounded", 1, 0x3700},
      {"cpu-error", 4, 0x8001},
      {"ram-error", 4, 0x8002},
      {"rom-error", 4, 0x8003},
      {"hardware-error", 4, 0x8004},
      {"param-list-length", 5, 0x1A00},
      {"invalid-opcode", 5, 0x2000},
      {"invalid-cdb", 5, 0x2400},
      {"unsupported-lun", 5, 0x2500},
      {"invalid-param", 5, 0x2600},
      {"sequence-error", 5, 0x2C00},
      {"too-many-windows", 5, 0x2C01},
      {"no-medium", 5, 0x3A00},
      {"invalid-identify", 5, 0x3D00},
      {"unit-attention", 6, 0x2900},
      {"param-changed", 6, 0x2A00},
      {"aborted", 11, 0x0000},
      {"reselect-failure", 11, 0x4500},
      {"parity-error", 11, 0x4700},
      {"initiator-error", 11, 0x4800},
      {"invalid-message", 11, 0x4900},
      {"timeout", 11, 0x8000},
      {"sense key=4 asc=0x80 ascq=9", 4, 0x8009},
  };
  for (const Case& c : cases) {
    Sim sim(std::string(kPage) + "fault " + c.fault + " on=0x31\n");
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kGood) << c.fault;  // other commands pass
    Reply r = sim.load();
    ASSERT_EQ(r.r.status, status::kCheckCondition) << c.fault;
    EXPECT_EQ(r.key(), c.key) << c.fault;
    EXPECT_EQ(r.ascq(), c.ascq) << c.fault;
    // The same sense once more through REQUEST SENSE, then the fault is spent.
    Reply sense = sim.in({0x03, 0, 0, 0, 14, 0}, 14);
    EXPECT_EQ(sense.data[2] & 0x0F, c.key) << c.fault;
    EXPECT_EQ(sense.data[12] << 8 | sense.data[13], c.ascq) << c.fault;
    EXPECT_EQ(sim.load().r.status, status::kGood) << c.fault;
  }
}

TEST(SimFaults, TransportFaults) {
  {
    Sim sim("fault busy on=0\nfault reservation-conflict on=0\n");
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kBusy);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kReservationConflict);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kGood);
  }
  {
    Sim sim("fault escape-status value=0x82 after=1\n");
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.escapeStatus, 0u);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.escapeStatus, 0x82u);
  }
  {
    Sim sim("fault hang on=0 count=2\n");
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.outcome, Outcome::Hang);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.outcome, Outcome::Hang);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.outcome, Outcome::Done);
  }
  {
    // A slow command answers as usual, only late; count=1 slows only the first.
    Sim sim("fault slow on=0 value=150 count=1\n");
    const auto t0 = std::chrono::steady_clock::now();
    const Reply slow = sim.none({0, 0, 0, 0, 0, 0});
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_EQ(slow.r.outcome, Outcome::Done);
    EXPECT_EQ(slow.r.status, status::kGood);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.status, status::kGood);
  }
  {
    Sim sim("fault held count=1\n");
    EXPECT_FALSE(sim.scanner.lockDevice());
    EXPECT_TRUE(sim.scanner.lockDevice());
    EXPECT_FALSE(sim.scanner.lockDevice());  // held now by the first lock
    sim.scanner.unlockDevice();
    EXPECT_TRUE(sim.scanner.lockDevice());
  }
}

TEST(SimFaults, PageFaultsStrikeAtTheirByte) {
  {
    Sim sim(std::string(kPage) + "fault short-read bytes=1000 at-byte=50000\n");
    setUpGreyScan(sim);
    sim.scan(false);
    EXPECT_EQ(sim.read(0, 40000).r.status, status::kGood);
    Reply shortened = sim.read(0, 40000);
    EXPECT_EQ(shortened.data.size(), 1000u);
    EXPECT_TRUE(shortened.ili());
    EXPECT_EQ(shortened.residue(), 39000u);
  }
  {
    Sim sim(std::string(kPage) + "fault jam sheet=2 at-byte=20000\n");
    setUpGreyScan(sim);
    sim.scan(false);
    EXPECT_FALSE(sim.readPage(1 << 16).empty());  // the first sheet is untouched
    sim.load();
    EXPECT_EQ(sim.read(0, 10000).r.status, status::kGood);
    Reply jam = sim.read(0, 30000);
    EXPECT_EQ(jam.ascq(), 0x8002);
    EXPECT_EQ(sim.scanner.snapshot().jamCount, 3u);  // 2 from the scenario's default counters
    EXPECT_EQ(sim.scanner.snapshot().phase, SheetPhase::None);
  }
  {
    // image=yes: a calibration table's READ is untouched, every image READ is not.
    Sim sim(std::string(kPage) + "fault short-read bytes=1000 image=yes count=0\n");
    setUpGreyScan(sim);
    EXPECT_EQ(sim.read(0x03, 256, 0x0001).data.size(), 256u);
    sim.scan(false);
    EXPECT_EQ(sim.read(0, 40000).data.size(), 1000u);
    EXPECT_EQ(sim.read(0x03, 256, 0x0001).data.size(), 256u);
  }
  {
    Sim sim(std::string(kPage) + "fault disconnect at-byte=30000\n");
    setUpGreyScan(sim);
    sim.scan(false);
    Reply cut = sim.read(0, 65000);
    EXPECT_EQ(cut.r.outcome, Outcome::Disconnected);
    EXPECT_EQ(cut.data.size(), 30000u);
    EXPECT_EQ(sim.none({0, 0, 0, 0, 0, 0}).r.outcome, Outcome::Disconnected);
  }
}

}  // namespace
}  // namespace vzsim::test
