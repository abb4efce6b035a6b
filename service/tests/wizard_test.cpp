// The one-click run's result code for each condition of the scanner, and
// what the failing runs leave in it.
#include <gtest/gtest.h>

#include "service/tests/simport.h"
#include "service/wizardrun.h"

namespace vz::svc {
namespace {

using testing::MakeScanner;
using testing::SimPort;

// Joins the adjustment run to a simulated scanner. The member order matters: the port refers to
// the simulator and the scanner is built on the port, so they are created in that order and
// destroyed in reverse.
struct WizardHost : AdjustHost {
  std::unique_ptr<vzsim::Scanner> sim;
  SimPort port;
  std::unique_ptr<CScanner> scanner;
  explicit WizardHost(const std::string& scenario) : sim(MakeScanner(scenario)), port(*sim) {
    scanner = std::make_unique<CScanner>(port);
    EXPECT_EQ(scanner->ConnectTarget("VZ-5280CII"), 0);
  }
  CScanner* Scanner() override { return scanner.get(); }
  bool RefreshBootScanner() override { return true; }
  // Waits return at once, so the runs take no real time for them.
  void Sleep(int) override {}
  // True while the table under this code still holds the byte pair 1, 0 throughout, meaning the
  // run has written nothing else there. The command goes straight to the simulator, past the
  // scanner class under test.
  bool Untouched(int code) {
    std::vector<uint8_t> v(6048);
    // The length is in the command as 0x17, 0xA0, which is 0x17A0 = 6048, the size of the buffer.
    const uint8_t cdb[10] = {0xFE, 0, 3, 0, 0, uint8_t(code), 0, 0x17, 0xA0, 0};
    EXPECT_EQ(sim->execute(cdb, vzsim::Direction::In, v).status, 0);
    for (size_t i = 0; i < v.size(); i += 2)
      if (v[i] != 1 || v[i + 1] != 0) return false;
    return true;
  }
};

TEST(Wizard, ResultCodePerCondition) {
  struct Case {
    const char* what;
    const char* scenario;
    int result;
    int steps;
  };
  const char* base = "model VZ-5280CII\nfirmware 3.12\nservice busy=2\n";
  const Case cases[] = {
      {"all passes", "sheet front=white\n", runresult::kDone, 8},
      {"no paper", "", runresult::kNoPaper, 0},
      {"jam", "sheet front=white\nfault sense key=3 asc=0x80 ascq=0 on=0x31\n", runresult::kJam, 0},
      {"cover open", "sheet front=white\nfault cover-open on=0x31\n", runresult::kCoverOpen, 0},
      {"host adapter error on the feed", "sheet front=white\nfault escape-status value=4 on=0x31\n", runresult::kFailed,
       0},
      {"dust in the wizard passes", "sheet front=white\nservice dust=4\n", runresult::kDone, 8},
      {"too many dark columns", "sheet front=white\nservice dark=400\n", runresult::kShadingFailed, 0},
      {"memory read fails in the second type", "sheet front=white\nfault ram-error on=0x3B after=150\n",
       runresult::kShadingFailed, 1},
      {"status read fails", "sheet front=white\nfault hardware-error on=0xFE after=3\n", runresult::kFailed, 0},
  };
  for (const Case& c : cases) {
    // A fresh host for each case keeps faults and written tables from carrying over to the next.
    WizardHost h(std::string(base) + c.scenario);
    int steps = 0;
    // The lookup hands back the default it is given, so the run uses the built-in settings.
    const AdjustSettings settings = AdjustSettings::Read([](const char*, const char* d) { return d; }, true, true);
    EXPECT_EQ(RunAdjustWizard(h, settings, [&] { ++steps; }), c.result) << c.what;
    EXPECT_EQ(steps, c.steps) << c.what;
    // A run that fails before its first step must have left both of these tables alone.
    if (c.result != runresult::kDone && c.steps == 0) {
      EXPECT_TRUE(h.Untouched(7) && h.Untouched(18)) << c.what;
    }
    if (c.steps == 1) {
      EXPECT_TRUE(h.Untouched(12) && h.Untouched(28)) << c.what;  // the failing colour type
    }
  }
}

}  // namespace
}  // namespace vz::svc
