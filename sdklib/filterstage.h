// The image-processing filter stage: the chain description, the states of
// the filter thread between the scan side's queue and m_qDriver, and the
// data pieces of the in-library end driver (FiltMini). Portable: the ISIS
// chain behind it is reached through SDKFilterChainPort.
#pragma once

#include <cstdint>
#include <functional>

#include "sdklib/sdkqueue.h"

// A zone's data goes to the chain in sends of at most this many bytes.
inline constexpr std::uint32_t SDK_FILTER_ZONE_SEND = 16384;

// The chain description for the current settings, or null when no filter
// stage is needed: rotation needed, any image-processing filter switched on,
// and the device-side compression being G4.
const char* SDKFilterListFor(bool rotate, bool filtersOn, bool compressionG4);

// The filter chain as the filter thread drives it.
class SDKFilterChainPort {
 public:
  virtual ~SDKFilterChainPort() = default;
  // A zone on the chain, its tags, its data (at most 16384 bytes per call)
  // and its end; each answers 0 or a negative code.
  virtual std::int32_t StartZone() = 0;
  virtual std::int32_t ZoneTagLong(std::uint16_t tag, std::intptr_t value) = 0;
  virtual std::int32_t ZoneTagAscii(std::uint16_t tag, const char* text) = 0;
  virtual std::int32_t ZoneTagRational(std::uint16_t tag, std::int32_t numerator, std::int32_t denominator) = 0;
  virtual std::int32_t ZoneData(const std::uint8_t* data, std::uint16_t count) = 0;
  virtual std::int32_t EndZone() = 0;
  // Tags between windows go to the chain itself.
  virtual std::int32_t ChainTagLong(std::uint16_t tag, std::intptr_t value) = 0;
  virtual std::int32_t ChainTagAscii(std::uint16_t tag, const char* text) = 0;
  virtual std::int32_t ChainTagRational(std::uint16_t tag, std::int32_t numerator, std::int32_t denominator) = 0;
  virtual std::int32_t NextPage() = 0;
};

struct SDKFilterStageIO {
  SDKQueueC& input;   // the queue the page start chose for the filter thread
  SDKQueueC& output;  // m_qDriver
  SDKFilterChainPort& chain;
  // Stops the scan and deletes the input's messages up to the end of the
  // batch, so that the scan thread never stays blocked on a queue that
  // nobody reads any more.
  std::function<void()> clearInput;
};

// Runs the filter thread's message states from the start state until the
// scan's final message, which it answers: the error or scan-done message
// taken from the input, or a new error message when the chain failed or an
// unexpected message arrived (the input is then cleared). The caller ends
// an open zone, closes the chain and puts the final message into the output.
SDKMsgPtr SDKRunFilterStates(SDKFilterStageIO& io);

// The pass-through stages of a device-specific filter and a post filter:
// every window, tag, data and window-done message goes on to the output
// unchanged, until the error or scan-done message that ends the scan, which
// goes on too. A message out of place ends the stage with an error message
// -4433 on the output, after clearInput, so that neither side waits forever.
// who names the stage in its trace lines ("Extra thread", "Post thread").
void SDKRunPassThrough(SDKQueueC& input, SDKQueueC& output, const char* who, const std::function<void()>& clearInput);

// FiltMini's PIX_DRV_DATA: copies the bytes into data messages of at most
// 4096 bytes each and puts them in order.
void SDKFiltMiniPutData(SDKQueueC& output, const void* data, std::uint32_t count);
