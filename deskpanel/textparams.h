// The text-enhancement engine's parameter sets as the panel's preview reads
// them: the driver's own profile table and conversion, under the panel's
// rule for what a stored value may be. Neither the panel nor the driver
// creates the keys when reading; a missing key or value keeps the set's
// defaults, so the driver always has a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/TextEnhanced.h"

namespace vz::panel {

// A registry value as stored: whether it is a string, its data size in
// bytes (terminator included) and its text.
struct StoredValue {
  bool isString = false;
  std::size_t bytes = 0;
  std::string text;
};
using StoredValueReader = std::function<std::optional<StoredValue>(const std::string& key, const char* name)>;

// The largest value the panel takes, terminator included.
inline constexpr std::size_t kParameterValueBytes = 260;

// Applies the panel's rule: a value that is not a string or is longer than
// 260 bytes keeps its default.
vzdev::RegistryTextReader PanelTextReader(StoredValueReader read);

// The set for one side's image: the front by dropout colour and colour
// emphasis (as the driver chooses it, so the preview matches the pages),
// the back its own set. `subkey` receives the set's subkey.
vzdev::EngineParameters PanelParameterSet(const StoredValueReader& read, bool front, std::int32_t dropOut,
                                          std::int32_t colourEmphasis, std::string* subkey = nullptr);

// What the parameter dialog shows: Param8 and Param9 of the "Front" set as
// stored, else the set's defaults.
struct FrontFieldTexts {
  std::string param8 = "1.5";
  std::string param9 = "21.0";
};
FrontFieldTexts LoadFrontFieldTexts(const StoredValueReader& read);

// The key the dialog stores into.
std::string FrontParameterKey();

}  // namespace vz::panel
