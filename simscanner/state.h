// Everything the scanner remembers between commands. One instance is shared
// by every program that talks to the scanner (see state_store.h), so the
// record is plain data with a fixed layout.
#pragma once
#include <array>
#include <cstdint>
#include <type_traits>

namespace vzsim {

enum class SheetPhase : uint8_t {
  None = 0,      // no sheet in the transport
  Loaded = 1,    // a sheet waits at the reading position
  Scanning = 2,  // a sheet is being read; image data flow
  Done = 3,      // the sheet has been read to its end
};

struct ScannerState {
  static constexpr uint32_t kMagic = 0x565A5332;  // "VZS2"
  uint32_t magic = 0;
  uint32_t generation = 0;  // bumped by every change, tells a reader its copy is current
  uint64_t scenarioStamp = 0;

  // Settings made by the initiator.
  uint16_t unitDivisor = 1200;
  uint8_t scanPage32[20]{};
  uint8_t scanPage36[20]{};
  uint8_t windows[2][52]{};
  uint8_t scanWindows[2]{};  // window list of the last SCAN
  uint8_t scanWindowCount = 0;
  uint8_t sleeping = 0;
  uint8_t gammaDefined[12]{};
  uint8_t reserved0[3]{};

  // Feeder and transport.
  uint32_t nextSheet = 0;     // index of the next sheet in the feeder
  int32_t currentSheet = -1;  // sheet in the transport
  SheetPhase phase = SheetPhase::None;
  uint8_t scanActive = 0;  // SCAN given; loads feed on into the reading position
  uint8_t stopBatch = 0;   // STOP BATCH given: no further sheet is taken in
  uint8_t disconnected = 0;
  uint64_t streamPos = 0;  // bytes of the current page stream delivered

  // Counters.
  uint32_t totalCount = 0, frontLampTime = 0, backLampTime = 0, jamCount = 0;
  uint32_t commandCount = 0;

  // Sense data kept for REQUEST SENSE, and the power-on unit attention.
  uint8_t sense[18]{};
  uint8_t senseValid = 0;
  uint8_t unitAttention = 0;
  uint8_t emptyReported = 0;  // a feed found the feeder empty since it was last filled
  uint8_t reserved1 = 0;

  // Fault bookkeeping: matching commands seen and times fired, per fault.
  uint32_t faultSeen[16]{};
  uint32_t faultFired[16]{};

  // Tables: downloaded gamma (front colours 0-5, back colours 0-5), the
  // stored contrast tables (level 1-7 x slot 0-11), the fixed contrast table
  // per slot, brightness (colour code 0-7) and threshold (front, back).
  uint8_t gamma[12][256]{};
  uint8_t contrast[7][12][256]{};
  uint8_t fixedContrast[12][256]{};
  uint8_t brightness[8][256]{};
  uint8_t slice[2][256]{};

  // Steady-clock milliseconds when the last sheet was taken in (or when the
  // feeder was first looked at): the origin of the next sheet's arrivals.
  uint64_t feederClockMillis = 0;
};

static_assert(std::is_trivially_copyable_v<ScannerState>);

}  // namespace vzsim
