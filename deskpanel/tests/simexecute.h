// A panel command carried out by the virtual scanner, for the tests' hosts:
// the data copied in and out as the panel's transport would, the status and
// sense summarised as the panel sees them.
#pragma once

#include <cstring>
#include <span>
#include <vector>

#include "deskpanel/scannererror.h"
#include "deskpanel/scsicmds.h"
#include "simscanner/scanner.h"

namespace vz::panel {

inline uint8_t ExecuteOnSim(vzsim::Scanner& scanner, const PanelCommand& c, uint8_t* data, ScsiResult& sense) {
  const auto dir = c.dir == DataDir::In    ? vzsim::Direction::In
                   : c.dir == DataDir::Out ? vzsim::Direction::Out
                                           : vzsim::Direction::None;
  std::vector<uint8_t> buffer(c.length);
  if (c.dir == DataDir::Out && c.length) std::memcpy(buffer.data(), data, c.length);
  const vzsim::ScsiResult r = scanner.execute(std::span(c.cdb.data(), c.cdbLength), dir, buffer);
  if (c.dir == DataDir::In && c.length && data) std::memcpy(data, buffer.data(), c.length);
  if (r.status == 0) return 1;
  sense = SenseSummary(r.sense.data());
  return 4;
}

}  // namespace vz::panel
