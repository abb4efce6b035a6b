/*
 * Works out the choices and driver-side values of the compression, Group 3, planar and dither tags
 * from the host's capability data and the current values of related tags. GetChoice supplies the
 * lists, while DriverGetLong may give the scan side a different value for the same setting. A
 * change of dither also calls back into the host, ending with the setting sent to the panel.
 */
#include "tags/sdktagcomp.h"

#include <atomic>

#include "tags/compression.h"
#include "tags/drvset.h"
#include "tags/orientation.h"

namespace {
bool On(SDKTagLinkC& link, SDKTagBaseC* from) { return SDKTagLong0(link, from, 0) != 0; }

compression::Capabilities CompressionCaps(const SDKCapabilitiesC& caps) {
  compression::Capabilities c;
  for (int t = 0; t < 3; ++t) c.lists[t].assign(caps.compressions[t].begin(), caps.compressions[t].end());
  c.group4 = caps.group4;
  c.jpeg = caps.jpeg;
  c.jbigForGray = caps.jbigGray;
  return c;
}
}  // namespace

bool SDKTagCompressionC::OptionOn(SDKTagBaseC* from) {
  return On(m_filter, from) || On(m_patch, from) || On(m_bar, from);
}

bool SDKTagCompressionC::Rotated(SDKTagBaseC* from) {
  // A feed value of 1 counts as unrotated, and an orientation tag the driver lacks is read as 1.
  return FeedFromOrientations(static_cast<int32_t>(SDKTagLong0(m_dataO, from, 1)),
                              static_cast<int32_t>(SDKTagLong0(m_scanO, from, 1))) != 1;
}

void SDKTagCompressionC::GetChoice(SDKChoicePtrC& h) {
  const compression::Image image{static_cast<int32_t>(SDKTagLong0(m_spp, this, 1)),
                                 static_cast<int32_t>(SDKTagLong0(m_bps, this, 1)), OptionOn(this), Rotated(this)};
  auto list = compression::Choices(CompressionCaps(SDKCatalogHostC::Of(this).Caps()), image);
  SetLongList(h, std::vector<long>(list.begin(), list.end()));
}

long SDKTagCompressionC::DriverGetLong(long index) {
  // The scan side's own values of the image type.
  auto stored = [this](SDKTagLinkC& link) {
    SDKTagBaseC* t = link.Get(this);
    return static_cast<int32_t>(t ? t->GetStoredLong(0) : 1);
  };
  const compression::Image image{stored(m_spp), stored(m_bps), OptionOn(this), Rotated(this)};
  // With no option filter and no rotation the tag's own value goes out; otherwise the value is
  // derived from the list allowed for this image.
  if (!image.optionFilterOn && !image.rotated) return SDKTagLongC::GetLongCheck(index, true);
  auto list = compression::Choices(CompressionCaps(SDKCatalogHostC::Of(this).Caps()), image);
  return compression::DriverValue(list, image, 0);
}

uint16_t SDKTagGroup3OptionsC::GetTagNumber() {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  return (caps.group3OneD || caps.group3TwoD) ? TAG_GROUP3OPTIONS : 0;
}

void SDKTagGroup3OptionsC::GetChoice(SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  // A scanner with both forms offers 0 and 1 with default 0; one with only the two-dimensional
  // form offers the single value 1.
  if (caps.group3OneD && caps.group3TwoD)
    SetLongList(h, {0, 1}, 0);
  else
    SetLongValue(h, caps.group3TwoD ? 1 : 0);
}

void SDKTagPlanarConfigurationC::GetChoice(SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  std::vector<long> list(caps.planar.begin(), caps.planar.end());
  // The first entry becomes the list's default; an empty list would have default 0 and no entry to
  // choose.
  if (list.empty()) list.push_back(1);
  SetLongList(h, std::move(list));
}

long SDKTagPlanarConfigurationC::DriverGetLong(long index) {
  const long v = SDKTagLongC::GetLongCheck(index, true);
  // The scanner delivers one line per colour plane; the fix-up stage
  // interleaves them and the application sees chunky data.
  if (v == 1 && !SDKCatalogHostC::Of(this).Caps().chunky) return 5000;
  return v;
}

void SDKTagDitherC::GetChoice(SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  // Asked at every page (the dither's place in its list): one shared copy.
  static SDKSharedEntriesC shared;
  static const std::vector<SDKChoiceTextEntry> none{SDKChoiceTextEntry("None", 1, 0)};
  // There is at least one entry either way, which front() below relies on. shared serves every
  // driver in the process: one with other dither names makes Get replace the copy, while lists
  // already handed out keep theirs.
  auto names = shared.Get(caps.ditherNames.empty() ? none : caps.ditherNames);
  h.Set(std::make_unique<SDKOwnedAsciiListC>(names, names->front()));
}

void RefuseTextEnhancementWithoutLibrary(SDKCatalogHostC& host) {
  if (host.TextEngineLoaded() || host.TableBinarizerLoaded()) return;
  if (host.LogOn()) host.LogText("Text enhancement refused: neither cvlib32.dll nor TableOut_Ex.dll is loaded");
  sdktagerr::Raise(PIX_ERR_NOTEXTENGINE);
}

namespace {
std::atomic<bool> g_ditherBusy{false};
void DitherRefresh(SDKCatalogHostC& host) {
  bool expected = false;
  // A call made while a refresh is running, nested or from another thread, skips its own. The flag
  // is also cleared on an exception; left set, it would block every later refresh.
  if (g_ditherBusy.compare_exchange_strong(expected, true)) {
    try {
      host.SetModeExTag();
    } catch (...) {
      g_ditherBusy = false;
      throw;
    }
    g_ditherBusy = false;
  }
}
}  // namespace

void CDitherTag::SetAscii(const char* text) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const std::string t = text ? text : "";
  // Checked before anything changes, so a refused text leaves the old dither and the preference
  // selection in place. Setting the same text again skips this check but still refreshes and
  // informs the panel.
  if (t != GetStoredAscii() && (t == "Text Enhanced" || t == Translate("Text Enhanced")))
    RefuseTextEnhancementWithoutLibrary(host);
  if (t != GetStoredAscii()) host.ResetPreferenceSelection();
  SetStoredAscii(t.c_str());
  DitherRefresh(host);
  host.SendSettingToPanel(0, DRVSET_DITHER, 0);
}

void CDitherTag::RestoreValue() {
  const std::string before = GetStoredAscii();
  SDKTagDitherC::RestoreValue();
  // An unchanged text causes no refresh. The reaction to a changed one, unlike that in SetAscii,
  // includes neither the library check nor the reset of the preference selection.
  if (GetStoredAscii() != before) {
    SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
    DitherRefresh(host);
    host.SendSettingToPanel(0, DRVSET_DITHER, 0);
  }
}
