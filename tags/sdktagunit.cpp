/*
 * Keeps the unit tag, the orientation tags and coordinate snapping consistent with one another.
 * ScanOrientation and DataOrientation hold stored values; page, feed and total are computed from
 * them on reading and split back into them on writing. A total passes through page and feed, which
 * write the two stored tags, and those writes put the scan area back to its defaults. The choices
 * offered follow from the host's capabilities, the current page size and the samples and bits per
 * pixel.
 */
#include "tags/sdktagunit.h"

#include <cstdio>

#include "tags/orientation.h"

// Does nothing without a tag or a table and skips a name the table lacks, so the orientation
// setters can call it unconditionally.
void SDKDefaultInchTags(SDKTagBaseC* from) {
  SDKTagTableC* table = from ? from->GetTagTable() : nullptr;
  if (!table) return;
  for (const char* name : {"XPositionInch", "YPositionInch", "ImageWidthInch", "ImageLengthInch"})
    if (SDKTagBaseC* t = table->FindTagByNameNE(name)) t->SetDefault();
}

// ---- Units -------------------------------------------------------------

void SDKTagUnitsC::SetDefaultOne() {
  SetLength(1);
  // The default unit follows the host's default page size text and is not a fixed number.
  SetLong(0, DefaultUnitsForPageSize(SDKCatalogHostC::Of(this).DefaultPageSizeText()));
}

std::string SDKTagUnitsC::GetChoiceText(long index, unsigned long) {
  return Translate(UnitsText(static_cast<int32_t>(SDKChoiceValue(*this, index))));
}

void CUnitsTag::SetLong(long index, long value) {
  // The comparison has to come before the store; afterwards GetLong would already give the new
  // value and the preference would stay selected.
  if (value != GetLong(index)) SDKCatalogHostC::Of(this).ResetPreferenceSelection();
  SDKTagUnitsC::SetLong(index, value);
}

// ---- orientation facts ---------------------------------------------------

bool SDKOrientationBaseC::RotationCapability() { return SDKCatalogHostC::Of(this).Caps().rotationCapability; }

bool SDKOrientationBaseC::PageRotatable() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  SDKTagBaseC* page = GetTagTable() ? GetTagTable()->FindTagByNameNE("PageSize") : nullptr;
  if (!page || !page->Available()) return false;
  SDKChoicePtrC c;
  page->GetChoice(c);
  long length = 0;
  // The page is judged by the number FindAscii delivers for its current text; without a choice
  // list that number stays 0.
  if (c) c->FindAscii(page->GetAscii().c_str(), &length);
  return host.Caps().IsPageRotatable(true, length);
}

bool SDKOrientationBaseC::DataRotatable() {
  return IsDataRotatable(static_cast<int32_t>(SDKTagLong0(m_samples, this, 1)),
                         static_cast<int32_t>(SDKTagLong0(m_bits, this, 1)));
}

std::string SDKOrientationBaseC::OrientationChoiceText(long value) {
  const char* english = OrientationText(static_cast<int32_t>(value));
  // A value without a name is shown as its number, not as an empty text.
  if (english) return Translate(english);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", value);
  return buf;
}

// ---- ScanOrientation -------------------------------------------------------

void SDKTagScanOrientationC::GetChoice(SDKChoicePtrC& h) {
  auto list = ScanOrientationChoices(RotationCapability(), PageRotatable());
  if (list.size() == 1)
    SetLongValue(h, list[0]);
  else
    SetLongList(h, std::vector<long>(list.begin(), list.end()));
}

void SDKTagScanOrientationC::SetLong(long index, long value) {
  SetStoredLong(index, value);
  // Comes after the store, so a default that depends on the orientation is worked out from the new
  // one.
  SDKDefaultInchTags(this);
}

std::string SDKTagScanOrientationC::GetChoiceText(long index, unsigned long) {
  return OrientationChoiceText(SDKChoiceValue(*this, index));
}

// ---- DataOrientation ---------------------------------------------------------

void SDKTagDataOrientationC::GetChoice(SDKChoicePtrC& h) {
  // Without rotation, or with data that cannot be rotated, the only choice is the current scan
  // orientation.
  if (!RotationCapability() || !DataRotatable())
    SetLongValue(h, SDKTagLong0(m_scan, this, 1));
  else
    SetLongList(h, {1, 2});
}

long SDKTagDataOrientationC::GetLong(long index) {
  if (RotationCapability()) return GetStoredLong(index);
  return SDKTagLong0(m_scan, this, 1);
}

void SDKTagDataOrientationC::SetLong(long index, long value) {
  if (!RotationCapability()) {
    SDKTagBaseC& scan = m_scan.Need(this);
    // Without rotation the two orientations are one, so the scan tag is moved along unless it
    // already has the value.
    if (value != scan.GetLong(index)) scan.SetLong(index, value);
  }
  SetStoredLong(index, value);
  SDKDefaultInchTags(this);
}

std::string SDKTagDataOrientationC::GetChoiceText(long index, unsigned long) {
  return OrientationChoiceText(SDKChoiceValue(*this, index));
}

// ---- PageOrientation ---------------------------------------------------------

void SDKTagPageOrientationC::GetChoice(SDKChoicePtrC& h) {
  auto list = PageOrientationChoices(RotationCapability(), PageRotatable());
  SetLongList(h, std::vector<long>(list.begin(), list.end()));
}

long SDKTagPageOrientationC::GetLong(long index) { return m_data.Need(this).GetLong(index); }

void SDKTagPageOrientationC::SetLong(long index, long value) {
  m_data.Need(this).SetLong(index, value);
  // Folds the value onto 1 to 4: 6 gives ((6 - 1) & 3) + 1 = 2. This write must come last, because
  // without rotation the DataOrientation write above has just put the unfolded 6 into
  // ScanOrientation.
  m_scan.Need(this).SetLong(0, static_cast<long>((static_cast<uint32_t>(value) - 1u) & 3u) + 1);
}

std::string SDKTagPageOrientationC::GetChoiceText(long index, unsigned long) {
  return OrientationChoiceText(index + 1);
}

// ---- FeedOrientation ---------------------------------------------------------

void SDKTagFeedOrientationC::GetChoice(SDKChoicePtrC& h) {
  if (!DataRotatable()) {
    SetLongValue(h, 1);
    return;
  }
  SDKTagBaseC& scan = m_scan.Need(this);
  SDKChoicePtrC sc;
  scan.GetChoice(sc);
  std::vector<int32_t> scanValues;
  for (long i = 0; sc && i < sc->GetCount(); ++i) scanValues.push_back(static_cast<int32_t>(sc->GetLong(i)));
  auto list = FeedChoices(static_cast<int32_t>(SDKTagLong0(m_data, this, 1)), scanValues);
  SetLongList(h, std::vector<long>(list.begin(), list.end()));
}

long SDKTagFeedOrientationC::GetLong(long) {
  return FeedFromOrientations(static_cast<int32_t>(SDKTagLong0(m_data, this, 1)),
                              static_cast<int32_t>(SDKTagLong0(m_scan, this, 1)));
}

void SDKTagFeedOrientationC::SetLong(long, long value) {
  // Only ScanOrientation changes: the feed is a relation between scan and data, and the data
  // orientation is taken as given.
  m_scan.Need(this).SetLong(
      0, ScanForFeed(static_cast<int32_t>(SDKTagLong0(m_data, this, 1)), static_cast<int32_t>(value)));
}

std::string SDKTagFeedOrientationC::GetChoiceText(long index, unsigned long) {
  const long v = SDKChoiceValue(*this, index);
  const char* english = FeedOrientationText(static_cast<int32_t>(v));
  if (english) return Translate(english);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", v);
  return buf;
}

// ---- TotalOrientation --------------------------------------------------------

void SDKTagTotalOrientationC::GetChoice(SDKChoicePtrC& h) {
  TotalChoice t = TotalOrientationChoices(DataRotatable(), RotationCapability(), PageRotatable());
  if (t.range)
    SetLongRange(h, 1, 8, 1, 1);
  else if (t.list.size() == 1)
    SetLongValue(h, t.list[0]);
  else
    SetLongList(h, std::vector<long>(t.list.begin(), t.list.end()));
}

long SDKTagTotalOrientationC::GetLong(long) {
  SDKTagBaseC& page = m_page.Need(this);
  SDKTagBaseC& feed = m_feed.Need(this);
  return TotalFromParts(static_cast<int32_t>(page.GetLong(0)), static_cast<int32_t>(feed.GetLong(0)));
}

void SDKTagTotalOrientationC::SetLong(long, long value) {
  TotalParts p = PartsOfTotal(static_cast<int32_t>(value));
  // Page goes first because its setter writes both stored tags; the feed setter then works out the
  // final ScanOrientation from the new DataOrientation. In the other order the page write would
  // overwrite the feed.
  m_page.Need(this).SetLong(0, p.page);
  m_feed.Need(this).SetLong(0, p.feed);
}

void SDKTagTotalOrientationC::SaveValue() {
  // Both stored tags are saved, since the total can only be rebuilt from the two together.
  m_data.Need(this).SaveValue();
  m_scan.Need(this).SaveValue();
}
void SDKTagTotalOrientationC::RestoreValue() {
  m_data.Need(this).RestoreValue();
  m_scan.Need(this).RestoreValue();
}
void SDKTagTotalOrientationC::FlushValue() {
  m_data.Need(this).FlushValue();
  m_scan.Need(this).FlushValue();
}
void SDKTagTotalOrientationC::SetDefault() {
  m_data.Need(this).SetDefault();
  m_scan.Need(this).SetDefault();
}

// ---- SnapCoords ----------------------------------------------------------------

bool SDKTagSnapCoordsC::IsAvailable() { return SDKTagLong0(m_units, this, 1) != 0; }
