// Test ports: SimPort carries the tool's commands straight to a virtual
// scanner (one adapter, the scanner at its scenario's target, no one at the
// other targets); RecordingPort keeps every request and answers from a
// script.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "service/execscsi.h"
#include "simscanner/scanner.h"

namespace vz::svc::testing {

// Checks the request's address, maps its direction, runs the command on the caller's buffer and
// folds the simulator's result into the status fields. The scanner is held by reference and must
// outlive the port.
class SimPort : public ScsiPort {
 public:
  explicit SimPort(vzsim::Scanner& scanner) : scanner_(scanner) {}
  uint8_t AdapterCount() override { return 1; }
  ScsiOutcome Exec(const ScsiRequest& r) override {
    // Counted before the address check, so a command sent to a wrong target counts too.
    ++commands;
    ScsiOutcome o;
    if (r.adapter != scanner_.scenario().scsiAdapter || r.target != scanner_.scenario().scsiTarget) {
      o.srbStatus = 4;
      o.haStat = 0x11;  // selection time-out
      return o;
    }
    const auto dir = r.direction == kDirIn    ? vzsim::Direction::In
                     : r.direction == kDirOut ? vzsim::Direction::Out
                                              : vzsim::Direction::None;
    const vzsim::ScsiResult res = scanner_.execute(r.cdb, dir, std::span<uint8_t>(r.data, r.length));
    // targStat and sense stay as constructed here. A non-zero escape status is passed on as
    // srbStatus with haStat 0; an outcome other than Done without one gives 4 and 0x0B.
    if (res.outcome != vzsim::Outcome::Done || res.escapeStatus != 0) {
      o.srbStatus = res.escapeStatus ? uint8_t(res.escapeStatus) : 4;
      o.haStat = res.escapeStatus ? 0 : 0x0B;
      return o;
    }
    o.targStat = res.status;
    o.srbStatus = res.status == 0 ? 1 : 4;
    if (res.status == 2) std::memcpy(o.sense.data(), res.sense.data(), 14);
    return o;
  }
  int commands = 0;

 private:
  vzsim::Scanner& scanner_;
};

struct Recorded {
  std::vector<uint8_t> cdb;
  uint8_t direction;
  uint32_t length;
  std::vector<uint8_t> out;  // data sent
};

class RecordingPort : public ScsiPort {
 public:
  uint8_t AdapterCount() override { return adapters; }
  ScsiOutcome Exec(const ScsiRequest& r) override {
    // Command bytes and outgoing data are copied, so the log outlives the caller's buffers.
    Recorded rec{{r.cdb.begin(), r.cdb.end()}, r.direction, r.length, {}};
    if (r.direction == kDirOut && r.data) rec.out.assign(r.data, r.data + r.length);
    log.push_back(rec);
    // The request is already in log here, so a script can answer by the number of commands so far.
    // Without a script the request succeeds and a read leaves its buffer as it was.
    if (answer) return answer(r);
    ScsiOutcome o;
    o.srbStatus = 1;
    return o;
  }
  uint8_t adapters = 1;
  std::function<ScsiOutcome(const ScsiRequest&)> answer;
  std::vector<Recorded> log;
};

// Fixed-format sense: the additional length of 6 in byte 7 covers bytes 8 to 13, so asc and ascq
// lie inside it.
inline ScsiOutcome CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
  ScsiOutcome o;
  o.srbStatus = 4;
  o.targStat = 2;
  o.sense[0] = 0x70;
  o.sense[2] = key;
  o.sense[7] = 6;
  o.sense[12] = asc;
  o.sense[13] = ascq;
  return o;
}

// A virtual scanner with its state in memory.
inline std::unique_ptr<vzsim::Scanner> MakeScanner(const std::string& scenarioText) {
  return std::make_unique<vzsim::Scanner>(vzsim::parseScenario(scenarioText, "svc"), vzsim::makeMemoryStore());
}

}  // namespace vz::svc::testing
