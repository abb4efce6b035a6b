// Common frame of our stand-in ISIS image-processing drivers (PIXROT,
// G42RUN, RUN2RAS, PIXIP): one instance per opened driver, a link to the
// next driver of the chain, the stack, page and zone levels passed along,
// and hooks for tags, data and the end of a zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isis/sdkisis.h"

namespace vz::isisfilter {

// Image tags the drivers read and rewrite.
inline constexpr uint16_t TAG_IMAGEWIDTH = 256;
inline constexpr uint16_t TAG_IMAGELENGTH = 257;
inline constexpr uint16_t TAG_BITSPERSAMPLE = 258;
inline constexpr uint16_t TAG_COMPRESSION = 259;
inline constexpr uint16_t TAG_ORIENTATION = 274;
inline constexpr uint16_t TAG_SAMPLESPERPIXEL = 277;
inline constexpr uint16_t TAG_XRESOLUTION = 282;
inline constexpr uint16_t TAG_YRESOLUTION = 283;
inline constexpr uint16_t TAG_ROTATION = 0x133A;
inline constexpr uint16_t TAG_IPIXIPFILTERLIST = 0x140F;

inline constexpr int32_t COMPRESSION_NONE = 1;
inline constexpr int32_t COMPRESSION_G4 = 4;
// The run-length form between G42RUN and RUN2RAS; private to this pair.
inline constexpr int32_t COMPRESSION_RUNS = 0x7F04;

// Data goes to the next driver in pieces that fit the 16-bit byte count.
inline constexpr std::size_t kSendPiece = 32768;

class FilterDriver {
 public:
  virtual ~FilterDriver() = default;
  int32_t Handle(uint32_t message, uintptr_t lParam1, void* lParam2);

 protected:
  virtual void OnStart(uintptr_t parameter) {}
  virtual void OnZoneStart() {}
  // Return true when the tag is taken here (not passed on now).
  virtual bool OnTagLong(uint16_t tag, intptr_t value) { return false; }
  virtual bool OnTagRational(uint16_t tag, int32_t numerator, int32_t denominator) { return false; }
  // Default: pass the data on unchanged.
  virtual int32_t OnData(const uint8_t* data, std::size_t count) { return SendData(data, count); }
  // Runs before the end of the zone is passed on: flush what is held.
  virtual int32_t OnZoneEnd() { return 0; }

  int32_t SendNext(uint32_t message, uintptr_t lParam1, void* lParam2) const;
  int32_t SendTagLong(uint16_t tag, intptr_t value) const;
  int32_t SendTagRational(uint16_t tag, int32_t numerator, int32_t denominator) const;
  int32_t SendData(const uint8_t* data, std::size_t count) const;

 private:
  SDKDriverLink m_next{};
};

// The PixMain body of a driver of class T.
template <class T>
int32_t FilterPixMain(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2) {
  message &= 0xFFFF;
  if (message == PIX_DRV_NDRIVER) {
    auto* link = static_cast<SDKDriverLink*>(lParam2);
    if (!link) return PIX_ERR_PARAM;
    link->hDriver = reinterpret_cast<uintptr_t>(new T);
    return 0;
  }
  auto* driver = reinterpret_cast<T*>(hDriver);
  if (!driver) return 0;
  const int32_t result = driver->Handle(message, lParam1, lParam2);
  if (message == PIX_DRV_EDRIVER) delete driver;
  return result;
}

}  // namespace vz::isisfilter
