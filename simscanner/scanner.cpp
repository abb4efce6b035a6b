/*
 * Carries one SCSI command at a time from its descriptor block to status, data and sense, on a
 * state that the StateStore brings in with begin() and takes back with end(). Scanner::execute()
 * holds lock_ until the answer is ready, sets up a state left by another scenario afresh, and lets
 * the length, LUN, unit attention and fault checks answer before a handler from the command table
 * runs. Handlers answer through the Command helpers, and the sense of a failed command goes into
 * the state for a later command to fetch. The rendered page outlives a command and is replaced
 * when a hash of its inputs changes.
 */
#include "simscanner/scanner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "simscanner/calibration.h"
#include "simscanner/page.h"
#include "simscanner/service_side.h"

namespace vzsim {
namespace {

constexpr uint8_t kInquiry = 0x12, kRequestSense = 0x03, kRead = 0x28;

// The top three bits of an opcode are its group, which fixes the length: READ 0x28 is group 1 and
// has 10 bytes, INQUIRY 0x12 is group 0 and has 6.
size_t cdbLengthOf(uint8_t opcode) {
  static const size_t byGroup[8] = {6, 10, 10, 6, 6, 12, 6, 10};
  return byGroup[opcode >> 5];
}

// FNV-1a over raw bytes; the running hash goes in and comes out, so several fields can be chained
// into one key.
uint64_t fnv(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  return h;
}

// The SET WINDOW block the scanner holds after power-on.
void defaultWindow(uint8_t* w, uint8_t id) {
  static const uint8_t block[52] = {0, 0, 0, 0, 0, 0, 0,    44,   0, 0, 0,    200,  0,   200, 0,   0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0x2F, 0x40, 0, 0, 0x43, 0x2C, 128, 128, 128, 0, 1};
  std::memcpy(w, block, 52);
  w[8] = id;
}

}  // namespace

Scanner::Scanner(Scenario scenario, std::unique_ptr<StateStore> store)
    : scenario_(std::move(scenario)), store_(std::move(store)), state_(std::make_unique<ScannerState>()) {
  installStandardCommands(table_);
  installServiceCommands(table_);
}

// Defined here because the header only declares PageRenderer and ServiceSide, and unique_ptr needs
// the complete types to delete them.
Scanner::~Scanner() = default;

std::string Scanner::stateFolder(const Scenario& sc) {
  if (!sc.stateDir.empty()) return sc.stateDir;
  return (std::filesystem::temp_directory_path() / "vzsim" / sc.name).string();
}

std::unique_ptr<StateStore> Scanner::openStateStore(Scenario& sc, std::string* problem) {
  try {
    return makeFileStore(stateFolder(sc));
  } catch (const std::exception& e) {
    if (sc.stateDir.empty()) throw;  // the temporary folder itself is unusable
    // A chosen folder that cannot hold the state is a mistake of the
    // scenario: say which line, and share the state in the default folder.
    const std::string chosen = sc.stateDir;
    // Must come before the report and the retry: with stateDir empty, stateFolder() gives the
    // default folder to both.
    sc.stateDir.clear();
    const std::string report =
        sc.stateWhere + ": state folder " + chosen + " cannot be used (" + e.what() + "); using " + stateFolder(sc);
    if (problem) *problem = report;
    std::fprintf(stderr, "simscanner: %s\n", report.c_str());
    return makeFileStore(stateFolder(sc));
  }
}

namespace {

// Each module of a process that holds a scanner (the Still Image and the ASPI
// stand-ins, loaded again after an unload) makes its own; a refused scenario
// is reported by the first of them only, marked in the process's environment.
bool firstRefusalReportOfProcess() {
#ifdef _WIN32
  const std::string self = std::to_string(GetCurrentProcessId());
  char seen[32] = {};
  const DWORD n = GetEnvironmentVariableA("VZSIM_REFUSAL_REPORTED", seen, sizeof seen);
  // The mark is the process id, so a child process that inherits the environment still makes its
  // own report. The length n is 0 when the variable is not set.
  if (n == self.size() && self == seen) return false;
  SetEnvironmentVariableA("VZSIM_REFUSAL_REPORTED", self.c_str());
#endif
  return true;
}

}  // namespace

Scanner& Scanner::instance() {
  // Made once, even if several threads call together. If openStateStore() throws, the next call
  // tries again. A refused scenario still gets a scanner, which answers Disconnected to every
  // command.
  static Scanner* scanner = [] {
    Scenario sc = scenarioOrRefusal();
    if (!sc.refusal.empty() && firstRefusalReportOfProcess())
      std::fprintf(stderr, "simscanner: %s; the scanner is not connected\n", sc.refusal.c_str());
    auto store = openStateStore(sc);
    return new Scanner(std::move(sc), std::move(store));
  }();
  return *scanner;
}

void Scanner::initialise(ScannerState& st) const {
  // The generation is carried across the reset; the other fields start from their defaults.
  const uint32_t generation = st.generation;
  st = ScannerState{};
  st.generation = generation;
  st.magic = ScannerState::kMagic;
  st.scenarioStamp = scenario_.fingerprint;
  st.unitDivisor = 1200;
  st.scanPage32[4] = 0x32;
  st.scanPage32[5] = 14;
  st.scanPage36[4] = 0x36;
  st.scanPage36[5] = 14;
  defaultWindow(st.windows[0], 0);
  defaultWindow(st.windows[1], 1);
  st.currentSheet = -1;
  st.totalCount = scenario_.totalCount;
  st.frontLampTime = scenario_.frontLampTime;
  st.backLampTime = scenario_.backLampTime;
  st.jamCount = scenario_.jamCount;
  // Makes the first command other than INQUIRY and REQUEST SENSE fail once in execute().
  st.unitAttention = scenario_.powerOnReset ? 1 : 0;
  fillFactoryCalibration(st);
}

void Scanner::powerOn() {
  std::lock_guard g(lock_);
  store_->begin(*state_);
  initialise(*state_);
  store_->end(*state_);
  page_.reset();
}

ScannerState Scanner::snapshot() {
  std::lock_guard g(lock_);
  store_->begin(*state_);
  if (state_->magic != ScannerState::kMagic || state_->scenarioStamp != scenario_.fingerprint) initialise(*state_);
  ScannerState copy = *state_;
  store_->end(*state_);
  return copy;
}

bool Scanner::lockDevice() {
  std::lock_guard g(lock_);
  ScannerState& st = *state_;
  store_->begin(st);
  if (st.magic != ScannerState::kMagic || st.scenarioStamp != scenario_.fingerprint) initialise(st);
  bool held = false;
  // Held faults are counted per attempt to lock, not per command. With after=1 and count=2 the
  // first attempt passes these checks, the second and third are refused, and the fourth passes
  // again; count=0 sets no limit.
  for (size_t i = 0; i < scenario_.faults.size(); ++i) {
    const FaultSpec& f = scenario_.faults[i];
    if (f.kind != FaultKind::Held) continue;
    if (++st.faultSeen[i] <= f.after) continue;
    if (f.count != 0 && st.faultFired[i] >= f.count) continue;
    ++st.faultFired[i];
    held = true;
  }
  store_->end(st);
  return !held && store_->tryLockDevice();
}

void Scanner::unlockDevice() {
  std::lock_guard g(lock_);
  store_->unlockDevice();
}

bool Scanner::deviceLockedHere() {
  std::lock_guard g(lock_);
  return store_->deviceLockedHere();
}

// The key must cover each state field the picture depends on, or a change to that field would
// leave the old page in use. The reference holds only until the page is replaced or dropped.
PageRenderer& Scanner::page(const ScannerState& st) {
  uint64_t key = 1469598103934665603ULL;
  key = fnv(key, &st.currentSheet, sizeof st.currentSheet);
  key = fnv(key, st.windows, sizeof st.windows);
  key = fnv(key, st.scanPage32, sizeof st.scanPage32);
  key = fnv(key, st.scanWindows, sizeof st.scanWindows);
  key = fnv(key, &st.scanWindowCount, 1);
  key = fnv(key, &st.unitDivisor, sizeof st.unitDivisor);
  key = fnv(key, st.gammaDefined, sizeof st.gammaDefined);
  key = fnv(key, st.gamma, sizeof st.gamma);
  if (!page_ || key != pageKey_) {
    // The old page lets go of its sides first, so that their memory can
    // serve the new page's sides.
    page_.reset();
    page_ = std::make_unique<PageRenderer>(scenario_, st, st.currentSheet);
    pageKey_ = key;
  }
  return *page_;
}

// True means the command is already answered and no handler may run. False can still leave a limit
// in cmd (short read, delay, disconnect position) for the handler to run under. The first fault
// that fires ends the search, so later ones do not count this command.
bool Scanner::applyFaults(Command& cmd) {
  ScannerState& st = cmd.state;
  const uint8_t op = cmd.cdb[0];
  const bool imageRead = op == kRead && cmd.cdb.size() >= 10 && cmd.cdb[2] == 0;
  // The sheet a command concerns: the one in the transport, or the next to be fed.
  const int sheet =
      (st.phase == SheetPhase::Loaded || st.phase == SheetPhase::Scanning) ? st.currentSheet : int(st.nextSheet);
  for (size_t i = 0; i < scenario_.faults.size(); ++i) {
    const FaultSpec& f = scenario_.faults[i];
    if (f.kind == FaultKind::Held) continue;
    // A fault tied to an opcode can hit INQUIRY or REQUEST SENSE; one without an opcode spares
    // both.
    if (f.opcode >= 0 ? f.opcode != op : (op == kInquiry || op == kRequestSense)) continue;
    if (f.sheet >= 0 && f.sheet - 1 != sheet) continue;
    if (f.imageOnly && !imageRead) continue;
    if (f.atByte >= 0) {
      if (!imageRead || st.phase != SheetPhase::Scanning) continue;
      const uint64_t len = (uint64_t(cmd.cdb[6]) << 16) | (uint64_t(cmd.cdb[7]) << 8) | cmd.cdb[8];
      // Only the READ whose range holds the byte matches: with atByte 70000 and reads of 65536
      // bytes, that is the second, covering 65536 to 131071.
      if (uint64_t(f.atByte) < st.streamPos || uint64_t(f.atByte) >= st.streamPos + len) continue;
    }
    // Counted only here, after all the filters, so after= and count= refer to matching commands.
    if (++st.faultSeen[i] <= f.after) continue;
    if (f.count != 0 && st.faultFired[i] >= f.count) continue;
    ++st.faultFired[i];
    switch (f.kind) {
      case FaultKind::Sense:
        if (f.senseKey == sensekey::kMedium && (f.asc == 0x80)) {
          // A jam or double feed takes the sheet out of the transport: the
          // operator clears it; a sheet still in the feeder stays there.
          if (f.ascq == 2) ++st.jamCount;
          if (st.phase == SheetPhase::Scanning || st.phase == SheetPhase::Loaded) {
            st.phase = SheetPhase::None;
            st.currentSheet = -1;
            st.scanActive = 0;
          }
        }
        cmd.fail(f.senseKey, uint16_t((f.asc << 8) | f.ascq));
        return true;
      case FaultKind::Busy: cmd.result.status = status::kBusy; return true;
      case FaultKind::ReservationConflict: cmd.result.status = status::kReservationConflict; return true;
      case FaultKind::EscapeStatus: cmd.result.escapeStatus = f.value; return true;
      case FaultKind::ShortRead: cmd.shortRead = f.value; return false;
      case FaultKind::Slow: cmd.slowMillis = f.value; return false;
      case FaultKind::Hang: cmd.result.outcome = Outcome::Hang; return true;
      case FaultKind::Disconnect:
        if (f.atByte >= 0) {
          cmd.disconnectAt = f.atByte;
          return false;
        }
        // Kept in the shared state, so later commands fail too until the state is initialised
        // again.
        st.disconnected = 1;
        cmd.result.outcome = Outcome::Disconnected;
        return true;
      case FaultKind::Held: break;
    }
  }
  return false;
}

ScsiResult Scanner::execute(std::span<const uint8_t> cdb, Direction direction, std::span<uint8_t> data) {
  ScsiResult result;
  bool delay = false;
  uint32_t slowMillis = 0;
  {
    std::lock_guard g(lock_);
    ScannerState& st = *state_;
    store_->begin(st);
    // Hands the state back on each way out of this block. Declared after the lock guard, it is
    // destroyed first, while the lock is still held.
    struct End {
      StateStore& store;
      ScannerState& st;
      ~End() { store.end(st); }
    } end{*store_, st};
    if (st.magic != ScannerState::kMagic || st.scenarioStamp != scenario_.fingerprint) {
      initialise(st);
      page_.reset();
    }
    if (st.disconnected || !scenario_.refusal.empty()) {
      result.outcome = Outcome::Disconnected;
      return result;
    }
    Command cmd{cdb, direction, data, st, scenario_, result, *this};
    if (cdb.empty()) {
      cmd.fail(sensekey::kIllegalRequest, asc::kInvalidOpcode);
      return result;
    }
    ++st.commandCount;
    const uint8_t op = cdb[0];
    if (op != kRequestSense) st.senseValid = 0;
    // Comes before the other checks because they, and applyFaults(), read descriptor bytes by
    // index.
    if (cdb.size() < cdbLengthOf(op)) {
      cmd.fail(sensekey::kIllegalRequest, asc::kInvalidFieldInCdb);
    } else if ((cdb[1] & 0xE0) != 0 && op != kRequestSense) {
      cmd.fail(sensekey::kIllegalRequest, asc::kUnsupportedLun);
    } else if (st.unitAttention && op != kInquiry && op != kRequestSense) {
      // Cleared as it is reported: this command is not carried out, and the sender has to repeat
      // it.
      st.unitAttention = 0;
      cmd.fail(sensekey::kUnitAttention, asc::kPowerOnReset);
    } else if (!applyFaults(cmd)) {
      const CommandHandler& handler = table_.find(op);
      if (!handler) {
        cmd.fail(sensekey::kIllegalRequest, asc::kInvalidOpcode);
      } else {
        // A side that cannot be rendered (its image file went bad, no memory
        // for it) fails the command as the scanner's hardware error.
        try {
          handler(cmd);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "simscanner: command 0x%02X failed: %s\n", op, e.what());
          // Drops whatever the handler had already put into the answer; cmd refers to this same
          // object, so fail() fills the fresh one.
          result = ScsiResult{};
          cmd.fail(sensekey::kHardware, asc::kHardwareFault);
        }
      }
    }
    if (result.outcome == Outcome::Done && result.status == status::kCheckCondition) {
      std::memcpy(st.sense, result.sense.data(), sizeof st.sense);
      st.senseValid = 1;
    }
    delay = op == kRead && cdb.size() >= cdbLengthOf(op) && cdb[2] == 0 && scenario_.readDelayMicros > 0;
    slowMillis = cmd.slowMillis;
  }
  // Outside the scanner's lock, as a busy device would answer late.
  if (delay) std::this_thread::sleep_for(std::chrono::microseconds(scenario_.readDelayMicros));
  if (slowMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMillis));
  return result;
}

// Command helpers.

void Command::fail(uint8_t key, uint16_t ascq) {
  SenseCondition c;
  c.key = key;
  c.ascq = ascq;
  fail(c);
}

void Command::fail(const SenseCondition& c) {
  result.status = status::kCheckCondition;
  result.sense = encodeSense(c);
}

// The shortest limit wins: a 96-byte reply with an allocation of 36 and a 64-byte buffer sends 36
// bytes, or 10 under a short-read fault of 10.
void Command::reply(std::span<const uint8_t> bytes, uint32_t allocation) {
  size_t n = std::min<size_t>({bytes.size(), allocation, data.size()});
  n = std::min<size_t>(n, shortRead);
  // Without a data phase there is no buffer to copy into.
  if (n > 0) std::memcpy(data.data(), bytes.data(), n);
  result.transferred = uint32_t(n);
}

// On a short buffer the sense is already set and the span is empty, so the handler has to stop
// there.
std::span<const uint8_t> Command::parameters(uint32_t length) {
  if (data.size() < length) {
    fail(sensekey::kIllegalRequest, asc::kParamListLength);
    return {};
  }
  result.transferred = length;
  return data.first(length);
}

}  // namespace vzsim

namespace vzsim {
// Takes no lock, like page() and service(): handlers call these while execute() holds lock_, which
// cannot be taken twice by one thread.
void Scanner::dropPage() { page_.reset(); }
ServiceSide& Scanner::service() {
  if (!service_) service_ = std::make_unique<ServiceSide>(scenario_, store_->folder());
  return *service_;
}
}  // namespace vzsim
