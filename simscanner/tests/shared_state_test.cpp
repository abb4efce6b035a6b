// Two scanner objects on one state folder behave as one scanner, as two
// programs do.
#include "simscanner/tests/sim_fixture.h"

namespace vzsim::test {
namespace {

const char* kScenario = "sheet front=text back=blank size=a6 count=3\ncounters 500 0 0 0\n";

TEST(SimSharedState, FeederCountersAndSettingsAreShared) {
  auto dir = tempDir("shared").string();
  Sim a(kScenario, makeFileStore(dir)), b(kScenario, makeFileStore(dir));
  a.setWindow(window(0, 100, 100, 0, 0, 12096, 600, 2, 8));
  ASSERT_EQ(a.scan(false).r.status, status::kGood);
  // The other program sees the sheet being read, the window and the count.
  EXPECT_EQ(b.read(0, 1008).r.status, status::kGood);
  EXPECT_EQ(a.scanner.snapshot().streamPos, 1008u);
  EXPECT_EQ(be32(b.read(0x8C, 128).data, 4), 501u);
  EXPECT_EQ(be16(b.in({0x25, 0, 0, 0, 0, 0, 0, 0, 52, 0}, 52).data, 10), 100u);
  b.unload();
  a.load();
  EXPECT_EQ(b.scanner.snapshot().currentSheet, 1);
  // Sense kept by one is read by the other.
  a.none({0xC7, 0, 0, 0, 0, 0});
  EXPECT_EQ(b.in({0x03, 0, 0, 0, 14, 0}, 14).data[12], 0x20);
}

TEST(SimSharedState, DeviceLockHeldByOneIsBusyForTheOther) {
  auto dir = tempDir("lock").string();
  Scanner a(parseScenario(kScenario), makeFileStore(dir)), b(parseScenario(kScenario), makeFileStore(dir));
  ASSERT_TRUE(a.lockDevice());
  EXPECT_FALSE(b.lockDevice());
  a.unlockDevice();
  EXPECT_TRUE(b.lockDevice());
  EXPECT_FALSE(a.lockDevice());
  b.unlockDevice();
}

TEST(SimSharedState, ANewScenarioPowersTheScannerOnAfresh) {
  auto dir = tempDir("fresh").string();
  {
    Sim a(kScenario, makeFileStore(dir));
    a.load();
    EXPECT_EQ(a.scanner.snapshot().nextSheet, 1u);
  }
  Sim same(kScenario, makeFileStore(dir));
  EXPECT_EQ(same.scanner.snapshot().nextSheet, 1u);  // same scenario: state kept
  Sim changed(std::string(kScenario) + "offset 6000\n", makeFileStore(dir));
  EXPECT_EQ(changed.scanner.snapshot().nextSheet, 0u);
}

}  // namespace
}  // namespace vzsim::test
