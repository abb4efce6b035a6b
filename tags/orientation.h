// Orientation arithmetic shared by the orientation tags: how the feed,
// page and total orientations derive from the scan and data orientations,
// and which orientation values are offered for a page and an image type.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Feed orientation (1..4) of a page scanned in `scan` and delivered in `data`.
int32_t FeedFromOrientations(int32_t data, int32_t scan);
// The scan orientation that gives feed orientation `feed` for `data`.
int32_t ScanForFeed(int32_t data, int32_t feed);

// Total orientation (1..8) and its parts.
int32_t TotalFromParts(int32_t page, int32_t feed);
struct TotalParts {
  int32_t page;
  int32_t feed;
};
TotalParts PartsOfTotal(int32_t total);

// Feed orientations reachable with the given scan-orientation choices, in the
// order 1, 2, 4, 3 (one entry per scan-orientation choice).
std::vector<int32_t> FeedChoices(int32_t data, const std::vector<int32_t>& scanChoices);

// 1-bit and 8-bit samples and colour turn; 2- and 3-bit grey does not.
bool IsDataRotatable(int32_t samplesPerPixel, int32_t bitsPerSample);

// Choice sets; an empty `fixed` means the list or range is given.
std::vector<int32_t> ScanOrientationChoices(bool rotationCapability, bool pageRotatable);
std::vector<int32_t> PageOrientationChoices(bool rotationCapability, bool pageRotatable);
// Total orientation: a range 1..8 when `range` is set, else the list.
struct TotalChoice {
  bool range;
  std::vector<int32_t> list;
};
TotalChoice TotalOrientationChoices(bool dataRotatable, bool rotationCapability, bool pageRotatable);

// The default unit for a default page size: centimetres for an A or B
// paper size ("A4 - ...", "B5 (JIS) - ..."), inches otherwise.
int32_t DefaultUnitsForPageSize(std::string_view pageSize);

// English value texts. UnitsText is never null; the orientation texts are
// null outside 1..4, where the caller shows the number instead.
const char* UnitsText(int32_t units);
const char* OrientationText(int32_t orientation);  // nullptr outside 1..4
const char* FeedOrientationText(int32_t feed);     // nullptr outside 1..4
