/*
 * Decides when the custom filter tags are usable and keeps the filter switch and its settings
 * dialog from calling each other endlessly. Both availability tests feed the same capability keys
 * and image depth into one shared rule, so the two tags appear together. Switching the filter on
 * may be redirected to the dialog tag, whose running flag lets the write that follows be stored.
 */
#include "tags/sdktagfilt.h"

vz::tags::FilterOptionKeys SDKFilterOptionKeys(SDKTagBaseC* from) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(from).Caps();
  vz::tags::FilterOptionKeys keys;
  // These two become plain 0 or 1; the others keep their full numeric value.
  keys.rotation = caps.rotationCapability ? 1 : 0;
  keys.softwareRotation = static_cast<std::int32_t>(caps.softwareRotation);
  keys.customFilters = static_cast<std::int32_t>(caps.softwareFeatures);
  keys.allFeatures = caps.softwareThresholding ? 1 : 0;
  return keys;
}

bool SDKTagFilterEnabledC::IsAvailable() {
  return vz::tags::CustomFilterAvailable(SDKFilterOptionKeys(this),
                                         static_cast<std::int32_t>(SDKTagLong0(m_bps, this, 1)),
                                         static_cast<std::int32_t>(SDKTagLong0(m_spp, this, 1)));
}

void SDKTagFilterEnabledC::SetLong(long index, long value) {
  SDKTagBaseC* parameters = m_parameters.Get(this);
  // A missing settings tag counts as length 1.
  const long length = parameters ? parameters->GetLength() : 1;
  const bool ignoreAvailable = GetTagTable() && GetTagTable()->m_bIgnoreAvailable;
  SDKTagBaseC* configure = m_configure.Get(this);
  auto* run = dynamic_cast<SDKTagFilterConfigureDlgC*>(configure);
  if (configure && !(run && run->IsRunning()) &&
      vz::tags::FilterEnableRunsConfiguration(static_cast<std::int32_t>(value), static_cast<std::int32_t>(length),
                                              ignoreAvailable)) {
    // Nothing is stored on this path.
    configure->SetLong(0, 1);
    return;
  }
  SetStoredLong(index, value);
}

bool SDKTagFilterConfigureDlgC::IsAvailable() {
  return vz::tags::CustomFilterAvailable(SDKFilterOptionKeys(this),
                                         static_cast<std::int32_t>(SDKTagLong0(m_bps, this, 1)),
                                         static_cast<std::int32_t>(SDKTagLong0(m_spp, this, 1)));
}

void SDKTagFilterConfigureDlgC::SetLong(long, long value) {
  if (value != 1) return;
  // A run already on its way (the result being stored) is not started again.
  bool expected = false;
  // Test and set in one atomic step, so two threads cannot both start a run.
  if (!m_running.compare_exchange_strong(expected, true)) return;
  struct Done {
    std::atomic<bool>& flag;
    // Clears the flag on every way out, an exception included.
    ~Done() { flag = false; }
  } done{m_running};
  SDKCatalogHostC::Of(this).RunFilterConfiguration();
}
