// How the adjustment tool runs one SCSI command: a ScsiPort carries the
// request (the ASPI bridge on Windows, a fake or the virtual scanner in
// tests), and ExecScsi turns every final status other than "done" into a
// thrown Error, so no command is ever taken as successful with its data
// block as it was built.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "scsi/sdkcmd.h"

namespace vz::svc {

inline constexpr uint8_t kDirIn = 0x08;
inline constexpr uint8_t kDirOut = 0x10;

struct ScsiRequest {
  uint8_t adapter = 0;
  uint8_t target = 0;
  std::span<const uint8_t> cdb;
  uint8_t direction = 0;  // kDirIn, kDirOut or 0
  uint8_t* data = nullptr;
  uint32_t length = 0;  // passed whole: the request block's length is 32 bits
};

struct ScsiOutcome {
  uint8_t srbStatus = 0;  // ASPI SS_* (1 done, 4 error, ...)
  uint8_t haStat = 0;     // host adapter status
  uint8_t targStat = 0;   // SCSI status byte
  std::array<uint8_t, 14> sense{};
};

class ScsiPort {
 public:
  virtual ~ScsiPort() = default;
  virtual uint8_t AdapterCount() = 0;
  virtual ScsiOutcome Exec(const ScsiRequest& request) = 0;
};

// A failed command. CHECK CONDITION carries the target's sense; a failure in
// the host adapter, the bridge or the transport carries none (sense all 0)
// and its statuses.
struct Error {
  uint8_t cdb[10]{};
  uint8_t cdbLength = 0;
  uint8_t sense[14]{};
  uint8_t srbStatus = 0;
  uint8_t haStat = 0;
  uint8_t targStat = 0;
  bool checkCondition() const { return targStat == 2 && haStat == 0; }
};

// Sense key, ASC and ASCQ as one number (0x033A00).
uint32_t GetSenseCode(const uint8_t* sense);
const char* GetCommandName(uint8_t opcode);
// The sense text, "Unknown %02X %02X %02X" for codes not in the table.
void GetSenseText(const uint8_t* sense, char* out, size_t size);

// Runs one command on the port's selected adapter and target; throws Error on
// any outcome other than done.
void ExecScsi(ScsiPort& port, uint8_t adapter, uint8_t target, std::span<const uint8_t> cdb, uint8_t direction,
              uint8_t* data, uint32_t length);

}  // namespace vz::svc
