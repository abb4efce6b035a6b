/*
 * Composes the image type from its part tags, narrows what each part may be, and translates the
 * stored parts into what the scanner is asked for. Reading Mode composes the parts and setting it
 * splits the value among them. The choices lean on each other: bits follow samples, and
 * photometric follows samples, bits and compression, with dialog flags, ModeLimit and the
 * capabilities narrowing them. The DriverGetLong methods work from stored values and scan a
 * palette image in colour. The device classes at the end store a value first, then refresh page
 * size and mode and tell the panel.
 */
#include "tags/sdktagimg.h"

#include <atomic>
#include <cstdio>

#include "tags/drvset.h"
#include "tags/imagetype.h"
#include "tags/reentryguard.h"

namespace {
constexpr unsigned long kDialogBitonal = 0x1;
constexpr unsigned long kDialogLimited = 0x10;
constexpr unsigned long kDialogPalettes = 0x40;

std::vector<long> Longs(const std::vector<int32_t>& v) { return std::vector<long>(v.begin(), v.end()); }
// An empty list becomes the single value 1, and one entry becomes a plain value instead of a list,
// so the tag has a choice whatever the capabilities hold.
void ListOrValue(SDKChoicePtrC& h, std::vector<long> list) {
  if (list.empty()) list.push_back(1);
  if (list.size() == 1)
    SetLongValue(h, list[0]);
  else
    SetLongList(h, std::move(list));
}
}  // namespace

// ModeLimit's set bits are the image types taken away. With a mask of 0x7 and a limit of 0x2, m is
// 0x5 and the result is true; a limit of 0, or one with bits only outside the mask, gives m equal
// to the mask and false. Without the tag m is left untouched, so callers set it beforehand.
bool SDKImageTypeLinksC::Restriction(SDKCatalogHostC& host, SDKTagLinkC& limit, SDKTagBaseC* from, uint32_t& m) {
  SDKTagBaseC* t = limit.Get(from);
  if (!t) return false;
  const uint32_t mask = static_cast<uint32_t>(host.Caps().imageTypeMask);
  m = ~static_cast<uint32_t>(t->GetLong(0)) & mask;
  return m != mask;
}

// ---- Mode ------------------------------------------------------------------------

long SDKTagModeC::GetLong(long index) {
  const long s = m_spp.Need(this).GetLong(index);
  const long b = m_bps.Need(this).GetLong(index);
  const long p = SDKTagLong0(m_pm, this, 0);
  std::optional<int32_t> method;
  if (SDKTagBaseC* crm = m_crm.Get(this)) method = static_cast<int32_t>(crm->GetLong(0));
  // Scan bits matter to the composed value only for a palette image (photometric 3); otherwise 0
  // is passed.
  const long scanBits = p == 3 ? SDKTagLong0(m_sbpp, this, 0) : 0;
  return imagetype::Compose(static_cast<int32_t>(s), static_cast<int32_t>(b), static_cast<int32_t>(p), method,
                            static_cast<int32_t>(scanBits));
}

void SDKTagModeC::SetLong(long index, long v) {
  const imagetype::Parts parts = imagetype::Decompose(static_cast<int32_t>(v));
  // Keep this order: BitsPerSample works out its choice from the sample count, and PhotoMetric
  // works out its own from both.
  m_spp.Need(this).SetLong(index, parts.samplesPerPixel);
  m_bps.Need(this).SetLong(index, parts.bitsPerSample);
  m_pm.Need(this).SetLong(0, parts.photometric);
  if (parts.scanBitsPerPixel)
    if (SDKTagBaseC* sb = m_sbpp.Get(this)) sb->SetLong(0, *parts.scanBitsPerPixel);
  // Comes after PhotoMetric, since ColorReductMethod is available only while that is 3.
  if (SDKTagBaseC* crm = m_crm.Get(this)) crm->SetLong(0, parts.reductionMethod);
}

void SDKTagModeC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const SDKCapabilitiesC& caps = host.Caps();
  uint32_t m = 0;
  const bool restricted = Restriction(host, m_limit, this, m);
  std::vector<long> list;
  // The first matching case wins, so the bitonal flag overrides the limited one, and both override
  // ModeLimit.
  if (DialogFlag(host, kDialogBitonal)) {
    list.push_back(caps.imageTypes.empty() ? imagetype::kBlackAndWhite : caps.imageTypes.front());
  } else if (DialogFlag(host, kDialogLimited)) {
    list = caps.limitedImageTypes;
  } else if (!restricted && (!host.IsDialogActive() || DialogFlag(host, kDialogPalettes))) {
    list = caps.imageTypes;
  } else if (restricted) {
    std::vector<int32_t> types(caps.imageTypes.begin(), caps.imageTypes.end());
    list = Longs(imagetype::RestrictModes(types, m));
  } else {
    // A dialog without the palette flag loses the palette types, which have to stand last in
    // imageTypes: of 7 types with 2 palette types, the first 5 remain. The min keeps the end from
    // moving before the beginning when the count exceeds the list.
    list.assign(
        caps.imageTypes.begin(),
        caps.imageTypes.end() - std::min<long>(caps.paletteTypeCount, static_cast<long>(caps.imageTypes.size())));
  }
  if (list.empty()) list.push_back(imagetype::kBlackAndWhite);
  SetLongList(h, std::move(list));
}

std::string SDKTagModeC::GetChoiceText(long index, unsigned long) {
  SDKChoicePtrC c;
  GetChoice(c);
  const imagetype::Text t = imagetype::Describe(static_cast<int32_t>(c->GetLong(index)));
  char buf[96];
  // Both numbers are passed whatever the format uses, as printf ignores surplus arguments; a text
  // over 95 characters is cut.
  std::snprintf(buf, sizeof buf, Translate(t.format).c_str(), t.first, t.second);
  return buf;
}

// Runs one operation on the parts in the order SetLong sets them; ColorReductMethod may be absent
// and is then passed over.
template <class F>
void SDKTagModeC::ForEachPart(F f) {
  f(m_spp.Need(this));
  f(m_bps.Need(this));
  f(m_pm.Need(this));
  if (SDKTagBaseC* crm = m_crm.Get(this)) f(*crm);
}

void SDKTagModeC::SetDefault() {
  ForEachPart([](SDKTagBaseC& t) { t.SetDefault(); });
}
void SDKTagModeC::SaveValue() {
  ForEachPart([](SDKTagBaseC& t) { t.SaveValue(); });
}
void SDKTagModeC::RestoreValue() {
  ForEachPart([](SDKTagBaseC& t) { t.RestoreValue(); });
}
void SDKTagModeC::FlushValue() {
  ForEachPart([](SDKTagBaseC& t) { t.FlushValue(); });
}

// ---- SamplesPerPixel ------------------------------------------------------------

void SDKTagSamplesPerPixelC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const SDKCapabilitiesC& caps = host.Caps();
  uint32_t m = 0;
  // bitsPerSample[1] holds the depths for more than one sample. When it is empty, a limited dialog
  // is left with one sample; otherwise that flag narrows nothing here.
  if ((caps.bitsPerSample[1].empty() && DialogFlag(host, kDialogLimited)) || DialogFlag(host, kDialogBitonal))
    SetLongValue(h, 1);
  else if (Restriction(host, m_limit, this, m))
    ListOrValue(h, Longs(imagetype::RestrictSamples(m)));
  else
    ListOrValue(h, caps.samplesPerPixel);
}

long SDKTagSamplesPerPixelC::DriverGetLong(long index) {
  const long v = SDKTagLongC::GetLongCheck(index, true);
  SDKTagBaseC* pm = m_pm.Get(this);
  SDKTagBaseC* bps = m_bps.Get(this);
  if (pm && bps && pm->GetStoredLong(0) == 3 && v == 1) {
    const long b = bps->GetStoredLong(0);
    if (b == 4 || b == 8) return 3;  // a palette image is scanned in colour
  }
  return v;
}

// ---- BitsPerSample ----------------------------------------------------------------

void SDKTagBitsPerSampleC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const SDKCapabilitiesC& caps = host.Caps();
  if (DialogFlag(host, kDialogBitonal)) {
    SetLongValue(h, 1);
    return;
  }
  // Index 0 selects the depths for one sample, index 1 those for more.
  const int k = SDKTagLong0(m_spp, this, 1) == 1 ? 0 : 1;
  uint32_t m = 0;
  if (DialogFlag(host, kDialogLimited))
    ListOrValue(h, caps.limitedBitsPerSample[k]);
  else if (Restriction(host, m_limit, this, m))
    ListOrValue(h, Longs(imagetype::RestrictBits(m, k == 1)));
  else
    ListOrValue(h, caps.bitsPerSample[k]);
}

long SDKTagBitsPerSampleC::DriverGetLong(long index) {
  const long v = SDKTagLongC::GetLongCheck(index, true);
  SDKTagBaseC* pm = m_pm.Get(this);
  SDKTagBaseC* spp = m_spp.Get(this);
  const long p = pm ? pm->GetStoredLong(0) : 0;
  const long s = spp ? spp->GetStoredLong(0) : 1;
  // The scan bits cover three colour samples, so 12 gives 4 bits each, 6 gives 2 and 3 gives 1.
  // Without ScanBitsPerPixel a 4-bit palette is scanned at 1 bit per sample and other depths stay
  // as stored.
  if (p == 3 && s == 1) {
    if (SDKTagBaseC* sb = m_sbpp.Get(this)) return sb->GetStoredLong(0) / 3;
    return v == 4 ? 1 : v;
  }
  // With emulation on, 4-bit gray is scanned at 8 bits.
  if (s == 1 && v == 4 && SDKCatalogHostC::Of(this).Caps().gray4Emulation) return 8;
  return v;
}

// ---- PhotoMetric ----------------------------------------------------------------------

void SDKTagPhotoMetricC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const SDKCapabilitiesC& caps = host.Caps();
  const long s = SDKTagLong0(m_spp, this, 1);
  const long b = SDKTagLong0(m_bps, this, 1);
  const long comp = SDKTagLong0(m_comp, this, 1);
  uint32_t m = 0;
  const bool restricted = Restriction(host, m_limit, this, m);
  if (s == 3) return SetLongValue(h, 2);
  // Has to precede the general test for compression 34661 (JBIG) below, which would give 1 to
  // bitonal images even where jbigBitonal is off.
  if (b == 1) return SetLongValue(h, (caps.jbigBitonal && comp == 34661) ? 1 : 0);
  if (s == 1 && caps.jpegGray && comp == 6) return SetLongValue(h, 1);
  if (comp == 34661) return SetLongValue(h, 1);
  if (caps.colourReduction != 0 && !restricted && (!host.IsDialogActive() || DialogFlag(host, kDialogPalettes)) &&
      ((caps.palette4 && b == 4) || (caps.palette8 && b == 8)))
    return SetLongList(h, {0, 3}, 0);
  if (s == 1 && b == 4 && caps.jbigGray) return SetLongValue(h, 0);
  if (restricted) {
    std::vector<long> list;
    // The low 16 bits of m stand for gray types and the top four for palette types. With m =
    // 0x10000100, 8 bits and jpegGray, the list is 0, 1, 3.
    if (m & 0x0000FFFFu) {
      list.push_back(0);
      if (b == 8 && caps.jpegGray) list.push_back(1);
    }
    if (m & 0xF0000000u) list.push_back(3);
    if (list.empty()) list.push_back(0);
    return SetLongList(h, std::move(list));
  }
  SetLongValue(h, 0);
}

// Picks from the capabilities' three values: 0 for bitonal, 1 for gray, 2 for colour. A palette
// image takes the colour one, in line with its three scanned samples.
long SDKTagPhotoMetricC::DriverGetLong(long index) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  SDKTagBaseC* spp = m_spp.Get(this);
  SDKTagBaseC* bps = m_bps.Get(this);
  if (spp && spp->GetStoredLong(0) == 3) return caps.photometric[2];
  if (bps && bps->GetStoredLong(0) <= 1) return caps.photometric[0];
  if ((caps.palette4 || caps.palette8) && GetStoredLong(index) == 3) return caps.photometric[2];
  return caps.photometric[1];
}

// ---- ScanBitsPerPixel, ColorReductMethod, ColorMap ---------------------------------

void SDKTagScanBitsPerPixelC::GetChoice(SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  const long s = SDKTagLong0(m_spp, this, 1), b = SDKTagLong0(m_bps, this, 1), p = SDKTagLong0(m_pm, this, 0);
  // An 8-bit palette image can come from a 6-bit or a 12-bit scan; the last entry is the default,
  // so 12 wins when both are offered.
  if (s == 1 && b == 8 && p == 3) {
    std::vector<long> list;
    if (caps.palette6Colour) list.push_back(6);
    for (long v : caps.bitsPerSample[1])
      if (v == 4) list.push_back(12);
    // Without any fixed-palette source the 12-bit scan stands as the default.
    if (list.empty()) list.push_back(12);
    // Read before the call: arguments are evaluated in no fixed order, so the list could already
    // be moved from.
    const long def = list.back();
    return SetLongList(h, std::move(list), def);
  }
  if (s == 1 && b == 4 && p == 3) return SetLongValue(h, 3);
  SetLongValue(h, b * s);
}

void SDKTagColorReductMethodC::GetChoice(SDKChoicePtrC& h) {
  if (SDKCatalogHostC::Of(this).Caps().colourReduction & 2)
    SetLongRange(h, 2, 3, 1, 3);
  else
    SetLongValue(h, 3);
}

bool SDKTagColorReductMethodC::IsAvailable() {
  return (SDKCatalogHostC::Of(this).Caps().colourReduction & 1) && SDKTagLong0(m_pm, this, 0) == 3;
}

void SDKTagColorMapC::GetChoice(SDKChoicePtrC& h) {
  // Three colours per palette entry: 16 entries make 48 values, 256 make 768.
  SetLongRange(h, 0, 65535, 1, 0, SDKTagLong0(m_bps, this, 1) == 4 ? 48 : 768);
}

long SDKTagColorMapC::GetLong(long index) {
  return imagetype::ColorMapEntry(static_cast<int32_t>(index), static_cast<int32_t>(SDKTagLong0(m_bps, this, 1)));
}

// ---- device levels -----------------------------------------------------------------

namespace {

// The device driver's refresh after an image-type change; a nested change
// (the refresh itself sets these tags) skips it.
void RefreshImageType(SDKCatalogHostC& host) {
  // One flag per thread serves both device tags, so a change of either one inside the other's
  // refresh is skipped as well.
  static thread_local std::atomic<bool> busy{false};
  SDKReentryGuardC guard(busy);
  if (!guard.Entered()) return;
  host.GetPageSize();
  host.SetModeExTag();
}

}  // namespace

void CSamplesPerPixelTag::GetChoice(SDKChoicePtrC& h) {
  const long model = SDKCatalogHostC::Of(this).GetModelNumber();
  if (model == 150 || model == 151)
    SetLongList(h, {1, 3}, 1);
  else
    SetLongList(h, {1}, 1);
}

void CSamplesPerPixelTag::SetLong(long index, long v) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // Compared before the store below, which would make the two values equal.
  const bool changed = v != GetStoredLong(index);
  if (changed) host.ResetPreferenceSelection();
  SetStoredLong(index, v);
  if (host.LogOn()) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "SamplesPerPixel.SetLong(%ld), Resolution=%ld", v,
                  m_xres.Get(this) ? m_xres.Get(this)->GetRationalAsLong() : 0L);
    host.LogText(buf);
  }
  RefreshImageType(host);
  host.SendSettingToPanel(0, DRVSET_SAMPLESPERPIXEL, 0);
  if (changed) {
    // Hold resolution and bits against the choices of the new image type.
    if (SDKTagBaseC* x = m_xres.Get(this)) x->SetRational(-1, x->GetRational(0));
    if (SDKTagBaseC* b = m_bps.Get(this)) b->SetLongAll(b->GetLong(0));
  }
}

void CSamplesPerPixelTag::RestoreValue() {
  const long before = GetStoredLong(0);
  SDKTagSamplesPerPixelC::RestoreValue();
  // A restore that leaves the value as it was causes no refresh and no panel message.
  if (GetStoredLong(0) != before) {
    SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
    RefreshImageType(host);
    host.SendSettingToPanel(0, DRVSET_SAMPLESPERPIXEL, 0);
  }
}

void CBitsPerSampleTag::SetLong(long index, long v) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  if (v != GetStoredLong(index)) host.ResetPreferenceSelection();
  SetStoredLong(index, v);
  if (host.LogOn()) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "BitsPerSample.SetLong(%ld), Resolution = %ld", v,
                  m_xres.Get(this) ? m_xres.Get(this)->GetRationalAsLong() : 0L);
    host.LogText(buf);
  }
  // Runs for an unchanged value too; only the preference selection depends on a difference.
  RefreshImageType(host);
  host.SendSettingToPanel(0, DRVSET_BITSPERSAMPLE, 0);
}

void CBitsPerSampleTag::RestoreValue() {
  const long before = GetStoredLong(0);
  SDKTagBitsPerSampleC::RestoreValue();
  if (GetStoredLong(0) != before) {
    SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
    RefreshImageType(host);
    host.SendSettingToPanel(0, DRVSET_BITSPERSAMPLE, 0);
  }
}
