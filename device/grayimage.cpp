/*
 * Keeps a private grey copy of each side and hands out windows onto it without copying pixels.
 * Alloc fills a side and Free hides it; GetImage copies the stored record and changes only its
 * region. The result therefore shares the stored image pointer and line step, and the pointer is
 * not moved to the region's corner. It must not be used once that side is allocated or freed
 * again.
 */
#include "device/grayimage.h"

#include <algorithm>
#include <cstring>

#include "isis/sdkisis.h"

int32_t CGrayImage::Alloc(bool bFront, const uint8_t* data, int32_t sync, int32_t width, int32_t height, int32_t spp,
                          int32_t bpp, int32_t layout) {
  // Done before the checks, so a rejected call also empties the side.
  Free(bFront);
  if (!data || sync <= 0 || width <= 0 || height <= 0) return PIX_ERR_PARAM;
  vzdev::OwnedImageRecord& side = m_side[Index(bFront)];
  const size_t size = size_t(sync) * size_t(height);
  // Every byte is copied below, so the kept block needs no clearing.
  if (!side.Reuse(size)) return PIX_ERR_MEMORY;
  vzdev::ImageRecord& r = side.record();
  r.x_pos = 0;
  r.y_pos = 0;
  r.width = width;
  r.height = height;
  r.sync = sync;
  r.bpp = bpp;
  r.spp = spp;
  r.layout = layout;
  std::memcpy(r.image, data, size);
  return 0;
}

// The side's memory stays for the next page's copy.
void CGrayImage::Free(bool bFront) { m_side[Index(bFront)].Hide(); }

uint64_t CGrayImage::GetSize(bool bFront) const {
  const vzdev::ImageRecord& r = m_side[Index(bFront)].record();
  if (!r.image) return 0;
  const uint64_t line = r.layout != 0 ? uint64_t(r.sync) * uint32_t(r.spp) : uint64_t(r.sync);
  return line * uint32_t(r.height);
}

vzdev::ImageRecord* CGrayImage::GetImage(bool bFront, const vzdev::ImageRecord* pRequest,
                                         vzdev::ImageRecord* pResult) const {
  const vzdev::ImageRecord& stored = m_side[Index(bFront)].record();
  if (!stored.image || !pRequest || !pResult) return nullptr;
  // A request that starts outside the stored page has nothing to give.
  if (pRequest->x_pos < 0 || pRequest->y_pos < 0 || pRequest->x_pos >= stored.width || pRequest->y_pos >= stored.height)
    return nullptr;
  *pResult = stored;
  pResult->x_pos = pRequest->x_pos;
  pResult->y_pos = pRequest->y_pos;
  // With 1000 stored and x_pos 900, a request for 200 gives 100, and a negative width gives 0.
  pResult->width = std::clamp(pRequest->width, 0, stored.width - pRequest->x_pos);
  pResult->height = std::clamp(pRequest->height, 0, stored.height - pRequest->y_pos);
  return pResult;
}
