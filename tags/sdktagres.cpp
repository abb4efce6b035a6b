#include "tags/sdktagres.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "sdklib/sdkmeasure.h"
#include "tags/deviceselect.h"
#include "tags/reentryguard.h"
#include "tags/sdktagunit.h"

long SDKImageType(SDKTagBaseC* from) {
  SDKTagTableC* t = from->GetTagTable();
  auto value = [&](const char* name, long fallback) {
    SDKTagBaseC* tag = t ? t->FindTagByNameNE(name) : nullptr;
    return tag ? tag->GetLong(0) : fallback;
  };
  return SDKCatalogHostC::Of(from).Caps().ImageKind(value("SamplesPerPixel", 1), value("BitsPerSample", 1),
                                                    value("PhotoMetric", 0));
}

namespace {

// The choice of one resolution record; false for a record that is neither a
// range nor a list.
bool ResolutionChoice(const SDKResolutionRecord& r, SDKChoicePtrC& h) {
  if (r.kind == 0 && r.values.size() >= 4) {
    h.Set(std::make_unique<SDKChoiceRangeC>(r.values[1], r.values[2], r.values[3], r.values[0], 1));
    return true;
  }
  if (r.kind == 1 && !r.values.empty()) {
    std::vector<SDKRationalC> list(r.values.begin() + 1, r.values.end());
    if (list.empty()) list.push_back(r.values[0]);
    h.Set(std::make_unique<SDKOwnedRationalListC>(std::move(list), r.values[0]));
    return true;
  }
  return false;
}

bool UseOldAffects(SDKTagLinkC& link, SDKTagBaseC* from) {
  SDKTagBaseC* t = link.Get(from);
  return t && t->GetLong(0) != 0;
}

}  // namespace

// ---- XResolution ---------------------------------------------------------------

void SDKTagXResolutionC::GetChoice(SDKChoicePtrC& h) {
  const long t = SDKImageType(this);
  if (!ResolutionChoice(SDKCatalogHostC::Of(this).Caps().resolutions[t], h)) sdktagerr::Raise(PIX_ERR_SOFTWARE);
}

void SDKTagXResolutionC::SetRational(long index, const SDKRationalC& value) {
  if (m_bReentered) return;
  m_bReentered = true;
  try {
    SetStoredRational(index, value);
    if (SDKTagBaseC* y = m_y.Get(this)) y->SetRational(index, value);
    if (UseOldAffects(m_useOld, this)) SDKDefaultInchTags(this);
  } catch (...) {
    m_bReentered = false;
    throw;
  }
  m_bReentered = false;
}

std::string SDKTagXResolutionC::GetChoiceText(long index, unsigned long) {
  SDKChoicePtrC c;
  GetChoice(c);
  char buf[48];
  std::snprintf(buf, sizeof buf, Translate("%d dpi").c_str(),
                static_cast<int>(static_cast<long>(c->GetRational(index))));
  return buf;
}

void SDKTagXResolutionC::RestoreValue() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const SDKRationalC before = GetRational(0);
  auto log = [&](int step) {
    if (!host.LogOn()) return;
    char buf[160];
    std::snprintf(buf, sizeof buf, "XResolution.RestoreValue.%d; Resolution = %d, ImageWidth = %d, ImageLength = %d",
                  step, static_cast<int>(GetRationalAsLong()), static_cast<int>(SDKTagLong0(m_width, this)),
                  static_cast<int>(SDKTagLong0(m_length, this)));
    host.LogText(buf);
  };
  log(1);
  SDKTagRationalC::RestoreValue();
  log(2);
  if (GetRational(0) != before) {
    host.GetPageSize();
    host.SetMinimumWidthAndLength();
    host.SendSettingToPanel(0, 0x600001, 0);
  }
}

void CXResolutionTag::UserSetRational(long index, const SDKRationalC& value) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // One keeping of the scan area at a time on a thread; other drivers on
  // other threads are not held up.
  static thread_local std::atomic<bool> busy{false};
  if (value != GetRational(index == -1 ? 0 : index)) host.ResetPreferenceSelection();
  {
    SDKReentryGuardC guard(busy);  // released before the page size is read again
    if (guard.Entered()) {
      SDKTagTableC* table = GetTagTable();
      auto logArea = [&](const char* step) {
        if (!host.LogOn() || !table) return;
        auto pixels = [&](const char* name) {
          SDKTagBaseC* t = table->FindTagByNameNE(name);
          return t ? static_cast<int>(t->GetLong(0)) : 0;
        };
        char line[128];
        std::snprintf(line, sizeof line, "XResolution.SetRational(%d, %d)%s; ImageWidth = %d, ImageLength = %d",
                      static_cast<int>(index), static_cast<int>(value.Num() / (value.Den() ? value.Den() : 1)), step,
                      pixels("ImageWidth"), pixels("ImageLength"));
        host.LogText(line);
      };
      logArea(".1");
      static const char* const names[] = {"XPositionInch", "YPositionInch", "ImageWidthInch", "ImageLengthInch"};
      SDKTagBaseC* area[4] = {};
      SDKRationalC kept[4];
      {
        SDKTagReadPassC reads(*table);  // the four reads share the choices their checks work out
        for (int i = 0; i < 4; ++i)
          if ((area[i] = table->FindTagByNameNE(names[i]))) kept[i] = area[i]->GetRational(0);
      }
      if (index == -1) {
        SDKTagXResolutionC::SetRational(0, value);
      } else if (value != GetRational(index)) {
        SDKTagXResolutionC::SetRational(index, value);
      } else if (host.LogOn()) {
        host.LogText("skip SetRational");
      }
      host.SetMinimumWidthAndLength();
      for (int i = 0; i < 4; ++i)
        if (area[i]) area[i]->SetRationalAll(kept[i]);
      logArea(".2");
    }
  }
  host.GetPageSize();
  host.SendSettingToPanel(0, 0x600001, 0);
}

// ---- YResolution ---------------------------------------------------------------

bool SDKTagYResolutionC::FollowsX() {
  const long t = SDKImageType(this);
  const long kind = SDKCatalogHostC::Of(this).Caps().resolutions[3 + t].kind;
  return kind != 0 && kind != 1;
}

void SDKTagYResolutionC::GetChoice(SDKChoicePtrC& h) {
  const long t = SDKImageType(this);
  if (!ResolutionChoice(SDKCatalogHostC::Of(this).Caps().resolutions[3 + t], h)) m_x.Need(this).GetChoice(h);
}

SDKRationalC SDKTagYResolutionC::GetRational(long index) {
  if (FollowsX()) return m_x.Need(this).GetRational(index);
  return GetStoredRational(index);
}

void SDKTagYResolutionC::SetRational(long index, const SDKRationalC& value) {
  SetStoredRational(index, value);
  if (FollowsX())
    m_x.Need(this).SetRational(index, value);
  else if (UseOldAffects(m_useOld, this))
    SDKDefaultInchTags(this);
}

// ---- PageSize -------------------------------------------------------------------

void SDKTagPageSizeC::Initialize() {
  SDKTagAsciiC::Initialize();
  SDKCatalogHostC::Of(this).RebuildPageSizeList();
}

namespace {
void PageSizeChoice(SDKCatalogHostC& host, SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = host.Caps();
  // The geometry tags ask for this list many times for every value they
  // check, on the scan thread too.
  static SDKSharedEntriesC entries;
  h.Set(std::make_unique<SDKOwnedAsciiListC>(entries.Get(caps.pageSizes), caps.defaultPageSize));
}

// The entry of the page-size list named by a text, without regard to case.
const SDKChoiceTextEntry* FindPageSize(const SDKCapabilitiesC& caps, const std::string& text) {
  for (const SDKChoiceTextEntry& entry : caps.pageSizes)
    if (EqualsNoCase(entry.text, text)) return &entry;
  return nullptr;
}
}  // namespace

void SDKTagPageSizeC::GetChoice(SDKChoicePtrC& h) { PageSizeChoice(SDKCatalogHostC::Of(this), h); }

void SDKTagPageSizeC::SetDefaultOne() { SetAscii(SDKCatalogHostC::Of(this).DefaultPageSizeText().c_str()); }

void SDKTagPageSizeC::SetAscii(const char* text) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const std::string t = text ? text : "";
  if (t != GetStoredAscii()) host.ResetPreferenceSelection();
  if (host.LogOn()) host.LogText("PageSize.SetAscii(\"" + t + "\")");
  SetStoredAscii(t.c_str());
  SDKDefaultInchTags(this);
  host.GetPageSize();
  host.SendSettingToPanel(0, 0x600000, 0);
}

void SDKTagPageSizeC::RestoreValue() {
  const std::string before = GetStoredAscii();
  SDKTagAsciiC::RestoreValue();
  if (GetStoredAscii() != before) {
    SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
    host.GetPageSize();
    host.SendSettingToPanel(0, 0x600000, 0);
  }
}

void SDKTagPageSizeC::GetPageDimensions(SDKRationalC* width, SDKRationalC* length, bool byDataOrientation) {
  SDKChoicePtrC c;
  GetChoice(c);
  long l = 0;
  long w = c->FindAscii(GetAscii().c_str(), &l);
  SDKTagBaseC* o = (byDataOrientation ? m_data : m_scan).Get(this);
  if (o && (o->GetLong(0) % 2) == 0) std::swap(w, l);
  if (width) *width = UnpackRational(w);
  if (length) *length = UnpackRational(l);
}

// ---- DefaultPageSize ------------------------------------------------------------

void SDKTagDefaultPageSizeC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // The list follows the driver's own model; the model number itself is the
  // driver start's to set.
  const long model = host.GetModelNumber();
  if (model != m_lBuiltForModel) {
    m_lBuiltForModel = model;
    host.RebuildPageSizeList();
  }
  SDKCapabilitiesC& caps = host.Caps();
  const std::string stored = host.ReadSetting("DefaultPageSize", caps.defaultPageSize.text.c_str(), 128);
  const SDKChoiceTextEntry before = caps.defaultPageSize;
  if (model == -1) {
    // Before the model is known there is no list to check against; the
    // text is fitted when the driver starts.
    caps.defaultPageSize.text = stored;
  } else if (const SDKChoiceTextEntry* entry = FindPageSize(caps, stored)) {
    // The settings file is outside input: a name that the list does not
    // hold leaves the model's default in place.
    caps.defaultPageSize = *entry;
  }
  // PageSize's choice offers this default: values worked out from it are
  // worked out again.
  if (caps.defaultPageSize.text != before.text || caps.defaultPageSize.value != before.value ||
      caps.defaultPageSize.extra != before.extra)
    NoteValueChange();
  PageSizeChoice(host, h);
}

void SDKTagDefaultPageSizeC::FitToModel() {
  SDKChoicePtrC c;
  GetChoice(c);
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  const SDKChoiceTextEntry* entry = FindPageSize(caps, GetStoredAscii());
  SetStoredAscii(entry ? entry->text.c_str() : caps.defaultPageSize.text.c_str());
}

void SDKTagDefaultPageSizeC::SetAscii(const char* text) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const std::string t = text ? text : "";
  const bool written = host.GetModelNumber() != -1;
  if (written) {
    // Only a name of the page-size list goes into the shared settings file,
    // so that an application cannot write other keys or sections into it.
    SDKChoicePtrC c;
    GetChoice(c);
    bool listed = false;
    if (c) c->FindAscii(t.c_str(), nullptr, &listed);
    if (!listed) sdktagerr::Raise(sdktagerr::kParam);
  }
  SetStoredAscii(t.c_str());
  if (written) host.WriteSetting("DefaultPageSize", t.c_str());
}

// ---- ModeLimit device level ----------------------------------------------------

void CModeLimitTag::SetLong(long index, long value) {
  SetStoredLong(index, value);
  SDKCatalogHostC::Of(this).SendSettingToPanel(0, 0x800000, 0);
}
