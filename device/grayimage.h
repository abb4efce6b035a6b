// CGrayImage: the 8-bit grey page of each side as it was before it became
// 1-bit, kept so that blank, width and patch-code detection and border
// removal can still work on grey data.
#pragma once

#include <cstdint>

#include "device/imagerecord.h"

class CGrayImage {
 public:
  // Index 0 front, 1 back.
  static int Index(bool bFront) { return bFront ? 0 : 1; }

  // Replaces the side's copy with sync * height bytes of data. 0, or the
  // out-of-memory code with the side left empty. Rejects impossible sizes.
  int32_t Alloc(bool bFront, const uint8_t* data, int32_t sync, int32_t width, int32_t height, int32_t spp, int32_t bpp,
                int32_t layout);
  void Free(bool bFront);
  uint64_t GetSize(bool bFront) const;
  // The stored side with the requested region, clipped to the stored image;
  // null when the side is empty or the request starts outside it.
  vzdev::ImageRecord* GetImage(bool bFront, const vzdev::ImageRecord* pRequest, vzdev::ImageRecord* pResult) const;
  bool IsEmpty(bool bFront) const { return m_side[Index(bFront)].record().image == nullptr; }

 private:
  vzdev::OwnedImageRecord m_side[2];
};
