/*
 * Maps raw completion values to ISIS codes by plain lookups that keep no state. AspiCompletionCode
 * and StiCompletionCode judge how the request itself ended, and both answer PIX_ERR_CHECKCONDITION
 * for values they do not list. JudgeSense works on the scanner's sense data instead: it looks at
 * two flags first and leaves the rest to the table in SenseKeyCode.
 */
#include "scsi/scsistatus.h"

#include "isis/aspi.h"
#include "isis/scsisense.h"
#include "isis/sdkisis.h"
#include "scsi/sdkblocks.h"

// The three values are read from the outside in: the target status matters only when the request
// completed and the adapter reports nothing. STATUS_BUSY with adapter status 0 gives
// PIX_ERR_DEVICEBUSY, while the same target status with a nonzero adapter status gives
// PIX_ERR_CHECKCONDITION.
int32_t AspiCompletionCode(uint8_t srbStatus, uint8_t adapterStatus, uint8_t targetStatus) {
  switch (srbStatus) {
    case SS_PENDING: return PIX_ERR_CMDPENDING;
    case SS_COMP:
      if (adapterStatus != 0) return PIX_ERR_CHECKCONDITION;
      switch (targetStatus) {
        case STATUS_GOOD: return 0;
        case STATUS_BUSY: return PIX_ERR_DEVICEBUSY;
        case STATUS_RESCONF: return PIX_ERR_RESERVATION;
        default: return PIX_ERR_CHECKCONDITION;  // CHECK CONDITION and anything unknown
      }
    case SS_ABORTED: return PIX_ERR_CMDABORTED;
    case SS_INVALID_CMD: return PIX_ERR_CMDINVALID;
    case SS_INVALID_HA: return PIX_ERR_BADADAPTER;
    case SS_NO_DEVICE: return PIX_ERR_NODEVICE;
    default: return PIX_ERR_CHECKCONDITION;
  }
}

// There is only one word to go by, so a busy device or a reservation conflict gets no code of its
// own here. The whole 32-bit value is compared: 0x101 is not taken for SS_COMP but falls to the
// default.
int32_t StiCompletionCode(uint32_t status) {
  // The Still Image status word carries the ASPI request status values;
  // 0x03, 0xE0, 0xE4 and 0xE6 are further completions it reports as good.
  switch (status) {
    case SS_PENDING: return PIX_ERR_CMDPENDING;
    case SS_COMP:
    case 0x03:
    case 0xE0:
    case 0xE4:
    case 0xE6: return 0;
    case SS_ABORTED: return PIX_ERR_CMDABORTED;
    case SS_INVALID_CMD: return PIX_ERR_CMDINVALID;
    case SS_INVALID_HA: return PIX_ERR_BADADAPTER;
    case SS_NO_DEVICE: return PIX_ERR_NODEVICE;
    default: return PIX_ERR_CHECKCONDITION;  // includes SS_ERR, set after the automatic REQUEST SENSE
  }
}

// Key and qualifier must both match. A known key with an unlisted qualifier does not fall back to
// a general code for that key, so a new condition needs its own row.
int32_t SenseKeyCode(uint8_t senseKey, uint16_t ascAscq) {
  namespace key = scsisense::key;
  namespace asc = scsisense::asc;
  struct Row {
    uint8_t key;
    uint16_t ascAscq;
    int32_t code;
  };
  // The first match wins, so a second row with the same pair would have no effect. One qualifier
  // may stand under several keys, as kNoPaper does under kMedium and kIllegalRequest.
  static constexpr Row kTable[] = {
      {key::kRecovered, asc::kRounded, PIX_ERR_ROUNDEDPARAM},
      {key::kMedium, asc::kNoPaper, PIX_ERR_NOPAGE},
      {key::kMedium, asc::kDoubleFeed, PIX_ERR_MEDIUM},
      {key::kMedium, asc::kCoverOpen, PIX_ERR_UPPERUNITOPEN},
      {key::kMedium, asc::kJam, PIX_ERR_FEEDINGJAM},
      {key::kHardware, asc::kCpuCheck, PIX_ERR_CPUCHECK},
      {key::kHardware, asc::kRamCheck, PIX_ERR_RAMCHECK},
      {key::kHardware, asc::kRomCheck, PIX_ERR_ROMCHECK},
      {key::kHardware, asc::kHardwareFault, PIX_ERR_HARDWARE},
      {key::kIllegalRequest, asc::kParamListLength, PIX_ERR_BADPARAMDATA},
      {key::kIllegalRequest, asc::kInvalidOpcode, PIX_ERR_BADOPCODE},
      {key::kIllegalRequest, asc::kInvalidFieldInCdb, PIX_ERR_BADCDBFIELD},
      {key::kIllegalRequest, asc::kUnsupportedLun, PIX_ERR_BADLUN},
      {key::kIllegalRequest, asc::kInvalidFieldInParams, PIX_ERR_BADPARAMDATA},
      {key::kIllegalRequest, asc::kSequenceError, PIX_ERR_SEQUENCE},
      {key::kIllegalRequest, asc::kTooManyWindows, PIX_ERR_TOOMANYWINDOWS},
      {key::kIllegalRequest, asc::kNoPaper, PIX_ERR_NOPAGE},
      {key::kIllegalRequest, asc::kInvalidIdentify, PIX_ERR_BADIDENTIFY},
      {key::kUnitAttention, asc::kPowerOnReset, PIX_ERR_POWERONRESET},
      {key::kUnitAttention, asc::kParamsChanged, PIX_ERR_PARAMCHANGED},
      {key::kAborted, asc::kNone, PIX_ERR_CMDABORTED},
      {key::kAborted, asc::kReselectFailure, PIX_ERR_RESELECT},
      {key::kAborted, asc::kParityError, PIX_ERR_PARITY},
      {key::kAborted, asc::kInitiatorError, PIX_ERR_INITIATORERROR},
      {key::kAborted, asc::kInvalidMessage, PIX_ERR_BADMESSAGE},
      {key::kAborted, asc::kTimeout, PIX_ERR_TIMEOUT},
  };
  for (const Row& row : kTable)
    if (row.key == senseKey && row.ascAscq == ascAscq) return row.code;
  // Not 0 even when the sense data names no error, which keeps SenseVerdict::code negative.
  return PIX_ERR_UNKNOWN;
}

SenseVerdict JudgeSense(const SenseData& sense) {
  // Tested first because a short page still delivered data: with ILI and EOM both set, the caller
  // learns the residue instead of just hearing that paper ran out. If 65536 bytes were asked for
  // and the residue is 1536, 64000 arrived.
  if (sense.ILI.Get()) return {PIX_ERR_SHORTPAGE, true, sense.dwInformationBytes.Get()};
  if (sense.EOM.Get()) return {PIX_ERR_NOPAGE, false, 0};
  return {SenseKeyCode(sense.SenseKey.Get(), sense.wSenseCodeQualifier.Get()), false, 0};
}
