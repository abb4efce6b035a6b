// How a finished command's status becomes an error code: the ASPI request
// status, the Still Image status block, and the scanner's sense data.
// 0 means good; every other answer is a negative ISIS code to throw.
#pragma once

#include <cstdint>

class SenseData;

// ASPI: request status, adapter status, target status.
int32_t AspiCompletionCode(uint8_t srbStatus, uint8_t adapterStatus, uint8_t targetStatus);

// Still Image status block's status word.
int32_t StiCompletionCode(uint32_t status);

// Sense key and additional sense code/qualifier (ASC high byte, ASCQ low).
int32_t SenseKeyCode(uint8_t senseKey, uint16_t ascAscq);

// The verdict on a CHECK CONDITION from its sense data. ILI (the scanner sent
// less than asked: the end of a page) beats EOM (no paper), which beats the
// sense key table.
struct SenseVerdict {
  int32_t code;        // always negative
  bool shortTransfer;  // ILI: code is -4700 and residue is valid
  uint32_t residue;    // bytes not transferred (information field)
};
SenseVerdict JudgeSense(const SenseData& sense);
