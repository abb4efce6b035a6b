// Per-model feature table of the VZ-5280CII: the default-value table that
// the driver hands the framework through GetDefaultTagTable. Everything the
// framework builds per model (image types, resolutions, page sizes, limits,
// tone ranges, feeder capabilities, INQUIRY identity) is read from here.
#pragma once

#include <cstdint>

#include "sdklib/sdkdefv.h"

// The model number whose group the table holds.
inline constexpr int32_t kVZ5280ModelNumber = 150;
// The older model (VZ-5280C): its group holds the same values, with its own INQUIRY identity.
inline constexpr int32_t kVZ5280OlderModelNumber = 151;

// Feature-table keys that other code names.
namespace FeatureKey {
inline constexpr int32_t FeederCapabilities = 11100;
inline constexpr int32_t InquiryLength = 12000;
inline constexpr int32_t InquiryData = 12001;
inline constexpr int32_t InquiryMask = 12002;
inline constexpr int32_t OpenTimeout = 12003;
inline constexpr int32_t WorkTimeout = 12004;
}  // namespace FeatureKey

// The one static table of the driver module: the group of model 150 (group
// row, value rows, identity), the group of model 151 alike and the end row.
// Lives for the life of the module.
const SDKDefaultRow* GetVZ5280FeatureTable();
