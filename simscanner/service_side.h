// The scanner's service side, what the adjustment tool talks to: the
// adjustment status with its busy periods, the shading tables, the memory
// (RAM words and the white data the white adjustment leaves), the counters'
// vendor bytes, the port word whose inputs follow the outputs over time, the
// boot loader and the flash. Its state is one record shared like the
// scanner's own (a file beside state.bin when the scanner's state is in
// files), read and written only inside a command.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "simscanner/command.h"
#include "simscanner/scenario.h"

namespace vzsim {

inline constexpr uint32_t kShadingBytes = 6048;
inline constexpr uint32_t kShadingSlots = 40;
inline constexpr uint32_t kRamBytes = 0x80000;
inline constexpr uint32_t kFlashBytes = 0x100000;  // the older model uses the first 512 KB
inline constexpr uint32_t kWhiteBase = 0x10000000;
inline constexpr uint32_t kWhiteSpan = 0x1E00000;

struct ServiceState {
  static constexpr uint32_t kMagic = 0x565A5356;  // "VZSV"
  uint32_t magic = 0;
  uint32_t generation = 0;
  uint64_t scenarioStamp = 0;
  uint8_t bootLoader = 0;    // service mode: the boot loader answers
  uint8_t whiteReady = 0;    // a white adjustment has filled the white data
  uint8_t paper = 0;         // 0 in the feeder, 1 raised to the pickup sensor, 2 at regist, 3 at start
  uint8_t adjustStatus = 0;  // answered once the busy period is over
  uint32_t busyLeft = 0;     // status reads still answering busy
  uint32_t whiteRun = 0;     // white adjustments so far: each reading differs a little
  uint32_t outputs = 0;      // the driven bits of the port word
  uint64_t feederUpSince = 0, feederDownSince = 0, pickupSince = 0, registSince = 0;  // steady ms, 0 off
  uint8_t counterBytes[100]{};  // bytes 20-119 of the counter data
  uint8_t shadingCode[kShadingSlots]{};
  uint8_t shadingUsed[kShadingSlots]{};
  uint8_t shading[kShadingSlots][kShadingBytes]{};
  uint8_t ram[kRamBytes]{};
  uint8_t flash[kFlashBytes]{};
};
static_assert(std::is_trivially_copyable_v<ServiceState>);

class ServiceSide {
 public:
  // `folder` empty: the state lives in this object only.
  ServiceSide(const Scenario& scenario, const std::string& folder);
  ~ServiceSide();
  // Brings the record up to date (a new scenario powers it on afresh); call
  // only while the scanner's command lock is held.
  ServiceState& begin();
  // Writes what changed.
  void end();

 private:
  struct File;
  const Scenario& scenario_;
  std::unique_ptr<ServiceState> state_, copy_;
  std::unique_ptr<File> file_;
  bool haveCopy_ = false;
};

// The byte of white data the scanner's memory holds at `offset` past the
// white data's base, for white reading `run` (0 before any white adjustment).
uint8_t whiteByte(const Scenario& scenario, uint32_t run, uint32_t offset);
// The product the boot loader reports (its revision is the scenario's).
const char* bootLoaderProduct(const Scenario& scenario);

void installServiceCommands(CommandTable& table);

}  // namespace vzsim
