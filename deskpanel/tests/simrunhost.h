// The prescan run's host over the virtual scanner, for the tests.
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "deskpanel/panelsettings.h"
#include "deskpanel/prescanrun.h"
#include "deskpanel/tests/simexecute.h"
#include "panellink/drvsetting.h"
#include "simscanner/scanner.h"

namespace vz::panel {

class SimRunHost : public PrescanRunHost {
 public:
  explicit SimRunHost(const std::string& scenario)
      : scanner(vzsim::parseScenario(scenario, "prescanrun"), vzsim::makeMemoryStore()) {}
  uint8_t Execute(const PanelCommand& c, uint8_t* data, ScsiResult& sense) override {
    sent.push_back(c.cdb[0]);
    return ExecuteOnSim(scanner, c, data, sense);
  }
  void ShowScannerError(uint8_t status, const ScsiResult& sense) override {
    errors.push_back(ScannerMessageId(status, sense));
  }
  uint64_t NowMillis() override { return now; }

  vzsim::Scanner scanner;
  std::vector<uint8_t> sent;
  std::vector<int> errors;
  uint64_t now = 1000;
};

// Grey at 200 dpi over the given window, fed automatically, as a driver's
// block would ask.
inline DRVSETTING GreyPrescanBlock(int32_t width, int32_t length, int32_t duplex) {
  DRVSETTING s = InitScanSetting(true);
  s.ModeEx = 3;
  s.SamplesPerPixel = 1;
  s.BitsPerSample = 8;
  s.Resolution = 200;
  s.UnitDivisor = 1200;
  s.ImageWidth = s.PageWidth = width;
  s.ImageLength = length;
  s.Duplex = duplex;
  s.ManualFeed = 0;
  return s;
}

// Steps the run as the dialog's timer does until it stops asking for more.
struct DriveOutcome {
  PrescanStep last = PrescanStep::Next;
  int steps = 0;
};
inline DriveOutcome DriveRun(PrescanRun& run, SimRunHost& host, int limit = 20000) {
  DriveOutcome o;
  while (o.steps < limit) {
    o.last = run.Step();
    ++o.steps;
    host.now += run.NextDelay() ? run.NextDelay() : 1;
    if (o.last != PrescanStep::Next) break;
  }
  return o;
}

}  // namespace vz::panel
