/*
 * Drives manual feeding, its timeout and the rescan trigger from bits in the capability feature
 * word. That word decides whether a tag has a number, which values it offers and what it answers
 * when disabled, so the bit tests in these methods must stay in step. The device level of manual
 * feed compares the value before and after a write or restore, and moves the scanner stage only on
 * a real change.
 */
#include "tags/sdktagfctl.h"

#include "tags/drvset.h"
#include "tags/sdktagsel.h"
#include "tags/valuetexts.h"

namespace {
constexpr long kManualFeedBit = 0x1000;
constexpr long kManualTimeoutBit = 0x10000;
}  // namespace

void SDKTagRescanC::SetLong(long, long value) {
  // Only 1 acts as the trigger; other values are dropped, and nothing is stored in any case.
  if (value != 1) return;
  SDKCatalogHostC::Of(this).RescanDevices();
  // The list is reset after the rescan has returned. If the tag is absent or has another type, the
  // cast gives null and the reset is skipped.
  if (auto* config = dynamic_cast<SDKTagConfig_1C*>(GetTagTable()->FindTagByNameNE("Config_1")))
    config->ResetDeviceList();
}

uint16_t SDKTagManualFeedC::GetTagNumber() {
  return (SDKCatalogHostC::Of(this).Caps().featureWord & kManualFeedBit) ? TAG_MANUALFEED : 0;
}

void SDKTagManualFeedC::GetChoice(SDKChoicePtrC& h) {
  const long w = SDKCatalogHostC::Of(this).Caps().featureWord;
  if (!(w & kManualFeedBit)) return SetLongValue(h, 0);
  // Zero is offered whenever the feed bit is set; further bits add their values. A word of 0x5000
  // gives {0, 2}.
  std::vector<long> list{0};
  if (w & 0x2000) list.push_back(1);
  if (w & 0x4000) list.push_back(2);
  if (w & 0x8000) list.push_back(3);
  SetLongList(h, std::move(list), 0);
}

std::string SDKTagManualFeedC::GetChoiceText(long index, unsigned long) {
  return Translate(ManualFeedText(static_cast<int32_t>(SDKChoiceValue(*this, index))));
}

uint16_t SDKTagManualTimeoutC::GetTagNumber() {
  const long w = SDKCatalogHostC::Of(this).Caps().featureWord;
  // Both bits are required: 0x11000 yields the tag number, 0x10000 alone yields 0.
  return ((w & kManualFeedBit) && (w & kManualTimeoutBit)) ? TAG_MANUALTIMEOUT : 0;
}

bool SDKTagManualTimeoutC::IsAvailable() {
  SDKTagBaseC* feed = m_manualFeed.Get(this);
  return feed && feed->GetLong(0) != 0;
}

void SDKTagManualTimeoutC::GetChoice(SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  if ((caps.featureWord & kManualFeedBit) && (caps.featureWord & kManualTimeoutBit))
    SetLongRange(h, caps.manualTimeoutMin, caps.manualTimeoutMax, 1, caps.manualTimeoutDefault);
  else
    SetLongValue(h, 0);
}

long SDKTagManualTimeoutC::GetDisabledValue() {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  return ((caps.featureWord & kManualFeedBit) && (caps.featureWord & kManualTimeoutBit)) ? caps.manualTimeoutDefault
                                                                                         : 0;
}

std::string SDKTagDetectJobSepC::GetChoiceText(long index, unsigned long) {
  return Translate(DetectJobSepText(static_cast<int32_t>(SDKChoiceValue(*this, index))));
}

std::string CManualFeedTag::GetChoiceText(long index, unsigned long) {
  return Translate(ManualFeedDeviceText(static_cast<int32_t>(SDKChoiceValue(*this, index))));
}

void CManualFeedTag::SetLong(long index, long value) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const long before = GetLong(index);
  if (value != before) host.ResetPreferenceSelection();
  SetStoredLong(index, value);
  // Read back instead of trusting the argument: a disabled tag answers from its disabled value,
  // not from what was just stored.
  const long now = GetLong(index);
  // Only 1 switches the stage on, so a change from 1 to 2 switches it off.
  if (now != before) host.SetScannerStage(now == 1, false);
  host.SendSettingToPanel(0, DRVSET_MANUALFEED, 0);
}

void CManualFeedTag::RestoreValue() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const long before = GetLong(0);
  SDKTagManualFeedC::RestoreValue();
  const long now = GetLong(0);
  // Unlike SetLong, an unchanged restore sends nothing to the panel.
  if (now != before) {
    host.SetScannerStage(now == 1, false);
    host.SendSettingToPanel(0, DRVSET_MANUALFEED, 0);
  }
}
