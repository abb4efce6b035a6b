/*
 * Stateless arithmetic on orientations numbered from 1. Differences are taken modulo 4 and moved
 * back to 1..4, and a total orientation packs a page and a feed part into one number. The choice
 * functions build on the same numbering, so their literal lists must change with it.
 */
#include "tags/orientation.h"

#include <cctype>

int32_t FeedFromOrientations(int32_t data, int32_t scan) {
  // The unsigned difference wraps, so the low two bits are right for negative results too: data 1
  // and scan 2 give 4.
  return static_cast<int32_t>((static_cast<uint32_t>(data) - static_cast<uint32_t>(scan)) & 3u) + 1;
}

int32_t ScanForFeed(int32_t data, int32_t feed) {
  // The same formula undoes FeedFromOrientations: data 1 and feed 4 give scan 2 again.
  return static_cast<int32_t>((static_cast<uint32_t>(data) - static_cast<uint32_t>(feed)) & 3u) + 1;
}

int32_t TotalFromParts(int32_t page, int32_t feed) { return (page - 1) * 4 + feed; }

TotalParts PartsOfTotal(int32_t total) {
  // Truncating division, remainder with the sign of the dividend.
  int64_t a = static_cast<int64_t>(total) + 3;
  // Total 6 gives 9, hence page 2 and feed 2. The 64-bit sum cannot overflow for the largest
  // total.
  return {static_cast<int32_t>(a / 4), static_cast<int32_t>(a % 4) + 1};
}

std::vector<int32_t> FeedChoices(int32_t data, const std::vector<int32_t>& scanChoices) {
  unsigned mask = 0;
  // Bit k stands for feed k + 1, so scan choices that lead to the same feed merge into one entry.
  for (int32_t v : scanChoices) mask |= 1u << ((static_cast<uint32_t>(data) - static_cast<uint32_t>(v)) & 3u);
  std::vector<int32_t> list;
  if (mask & 1u) list.push_back(1);
  if (mask & 2u) list.push_back(2);
  if (mask & 8u) list.push_back(4);
  if (mask & 4u) list.push_back(3);
  return list;
}

bool IsDataRotatable(int32_t samplesPerPixel, int32_t bitsPerSample) {
  return !(samplesPerPixel == 1 && (bitsPerSample == 2 || bitsPerSample == 3));
}

std::vector<int32_t> ScanOrientationChoices(bool rotationCapability, bool pageRotatable) {
  if (rotationCapability) return pageRotatable ? std::vector<int32_t>{1, 2, 3, 4} : std::vector<int32_t>{1, 3};
  return pageRotatable ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1};
}

std::vector<int32_t> PageOrientationChoices(bool rotationCapability, bool pageRotatable) {
  return (rotationCapability || pageRotatable) ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1};
}

TotalChoice TotalOrientationChoices(bool dataRotatable, bool rotationCapability, bool pageRotatable) {
  // In page and feed parts, 1, 3, 6 and 8 are page 1 with feeds 1 and 3, and page 2 with feeds 2
  // and 4. The pair 1 and 5 is feed 1 on either page.
  if (dataRotatable && rotationCapability)
    return pageRotatable ? TotalChoice{true, {}} : TotalChoice{false, {1, 3, 6, 8}};
  return pageRotatable ? TotalChoice{false, {1, 5}} : TotalChoice{false, {1}};
}

int32_t DefaultUnitsForPageSize(std::string_view pageSize) {
  // The digit test keeps "Auto-detection" in inches; the cast is needed because isdigit is
  // undefined for negative char values.
  if (pageSize.size() >= 2 && (pageSize[0] == 'A' || pageSize[0] == 'B') &&
      std::isdigit(static_cast<unsigned char>(pageSize[1])))
    return 2;
  return 1;
}

const char* UnitsText(int32_t units) {
  switch (units) {
    case 0: return "Pixels";
    case 1: return "Inches";
    case 2: return "Centimeters";
    case 3: return "Points";
    default: return "unknown";
  }
}

const char* OrientationText(int32_t orientation) {
  switch (orientation) {
    case 1: return "Portrait";
    case 2: return "Landscape";
    case 3: return "180-Degrees";
    case 4: return "270-Degrees";
    default: return nullptr;
  }
}

const char* FeedOrientationText(int32_t feed) {
  switch (feed) {
    case 1: return "Top edge first";
    case 2: return "Left edge first";
    case 3: return "Bottom edge first";
    case 4: return "Right edge first";
    default: return nullptr;
  }
}
