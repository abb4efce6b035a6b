/*
 * Puts the panel's acceptance rule between a raw value reader and the driver's parameter code.
 * PanelTextReader wraps the raw reader, and both the full parameter set and the dialog's two
 * fields read through that wrapper, so they accept and refuse the same stored values.
 */
#include "deskpanel/textparams.h"

#include <utility>

namespace vz::panel {

vzdev::RegistryTextReader PanelTextReader(StoredValueReader read) {
  return [read = std::move(read)](const std::string& key, const char* name, std::string& text) {
    // An empty reader counts as one that finds nothing, so callers may pass none and get defaults.
    if (!read) return false;
    const std::optional<StoredValue> v = read(key, name);
    if (!v || !v->isString || v->bytes > kParameterValueBytes) return false;
    text = v->text;
    return true;
  };
}

vzdev::EngineParameters PanelParameterSet(const StoredValueReader& read, bool front, std::int32_t dropOut,
                                          std::int32_t colourEmphasis, std::string* subkey) {
  return vzdev::ReadEngineParameters(PanelTextReader(read), front, dropOut, colourEmphasis, subkey);
}

std::string FrontParameterKey() { return std::string(vzdev::kEngineParameterKey) + "\\Front"; }

FrontFieldTexts LoadFrontFieldTexts(const StoredValueReader& read) {
  FrontFieldTexts f;
  const vzdev::RegistryTextReader text = PanelTextReader(read);
  const std::string key = FrontParameterKey();
  std::string v;
  // A refused read leaves the field's initial text, so each field falls back on its own.
  if (text(key, "Param8", v)) f.param8 = v;
  if (text(key, "Param9", v)) f.param9 = v;
  return f;
}

}  // namespace vz::panel
