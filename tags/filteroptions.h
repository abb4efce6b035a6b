// Value rules of the filter and image-processing option tags: which
// software features the driver offers, when the custom filter switches are
// available, and the bar-code type list written from a reader's type mask.
#pragma once

#include <cstdint>
#include <vector>

namespace vz::tags {

// Capability keys of the default-value table that decide these tags.
struct FilterOptionKeys {
  std::int32_t rotation = 1;          // key 13000: rotation capability (flag: not 0)
  std::int32_t softwareRotation = 1;  // key 13001
  std::int32_t customFilters = 0;     // key 13100: bit 0 custom filters offered
  std::int32_t allFeatures = 0;       // key 13400 (flag: not 0)
};

// The one value of SoftwareFeatures: 3 when key 13400 is set; otherwise bit 1
// for custom filters and bit 0 for software thresholding (rotation
// capability and the software-rotation switch at 1).
std::int32_t SoftwareFeaturesValue(const FilterOptionKeys& keys);

// FilterEnabled and FilterConfigureDlg: custom filters offered and a black
// and white image.
bool CustomFilterAvailable(const FilterOptionKeys& keys, std::int32_t bitsPerSample, std::int32_t samplesPerPixel);

// The FilterEnabled setter runs the configuration instead of storing 1
// while the settings text is short (its tag length, text + 1, at most 55)
// and availability is not being ignored.
bool FilterEnableRunsConfiguration(std::int32_t value, std::int32_t parametersLength, bool ignoreAvailable);

// TAG_BAR_TYPE rewritten from a bar-code reader's type mask: the types of
// the mask bits in table order from element 0, 8 appended when it was among
// the old values, the rest 0 up to the default length. A mask of all eleven
// types counts as none when nobarcodeschecked is set.
std::vector<std::int32_t> BarTypeList(std::uint32_t mask, const std::vector<std::int32_t>& oldValues,
                                      std::size_t defaultLength, bool noBarcodesChecked);

}  // namespace vz::tags
