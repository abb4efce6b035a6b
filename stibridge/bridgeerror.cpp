/*
 * Turns a failed command into a thrown Error, left zero wherever no bytes are given.
 */
#include <algorithm>
#include <cstring>

#include "stibridge/scsiif.h"

void ThrowNotLoaded() { throw Error{}; }

void ThrowCommandError(const uint8_t* cdb, uint32_t cdbLength, const uint8_t* sense) {
  Error e{};
  // A longer command is cut to fit abCdb, and ucCdbLength records the cut length.
  const uint32_t n = std::min<uint32_t>(cdbLength, sizeof e.abCdb);
  if (cdb) std::memcpy(e.abCdb, cdb, n);
  e.ucCdbLength = uint8_t(n);
  if (sense) std::memcpy(e.abSense, sense, sizeof e.abSense);
  throw e;
}
