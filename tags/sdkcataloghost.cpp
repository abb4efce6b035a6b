/*
 * Connects a tag to the host behind its table and answers questions about defaults and scan
 * geometry. A geometry call reads the current tags into one set of inputs, kept per thread while a
 * batch runs, and passes it to the capability data for the calculation. The links and lists
 * further down serve the tag code: a link remembers a tag after its first successful lookup, and
 * the lists own or share the entries they hand out.
 */
#include "tags/sdkcataloghost.h"

#include <algorithm>
#include <type_traits>

#include "sdklib/sdkkeptvalues.h"
#include "sdklib/sdkmeasure.h"
#include "tags/preference.h"

namespace {
std::atomic<SDKCatalogHostC::Resolver> g_resolver{nullptr};
}

SDKCatalogHostC& SDKCatalogHostC::Of(SDKTagBaseC* tag) {
  SDKTagTableC* table = tag ? tag->GetTagTable() : nullptr;
  SDKCatalogHostC* host = dynamic_cast<SDKCatalogHostC*>(table);
  // The table itself wins if it is a host; the resolver is asked only when it is not. A null tag,
  // or one without a table, skips the resolver and raises.
  if (!host && table) {
    if (Resolver r = g_resolver.load()) host = r(table);
  }
  if (!host) sdktagerr::Raise(PIX_ERR_SOFTWARE);
  return *host;
}

void SDKCatalogHostC::SetResolver(Resolver resolver) { g_resolver.store(resolver); }

std::string SDKCatalogHostC::FindDefaultText(long model, long key, const char* fallback) {
  const SDKDefaultRow* table = DefaultTable();
  if (!table) return fallback ? fallback : "";
  SDKDefaultValuesC dv(const_cast<SDKDefaultRow*>(table), model);
  const char* t = dv.GetAscii(key, fallback);
  // A null result becomes an empty text, because a std::string must not be built from a null
  // pointer.
  return t ? t : "";
}

long SDKCatalogHostC::FindDefaultLong(long model, long key, long fallback) {
  const SDKDefaultRow* table = DefaultTable();
  if (!table) return fallback;
  return SDKDefaultValuesC(const_cast<SDKDefaultRow*>(table), model).GetLong(key, fallback);
}

std::string SDKCatalogHostC::DefaultPageSizeText() { return Caps().defaultPageSize.text; }

namespace {
// The inputs read on this thread, per form and window. The area tags read
// the inputs again to answer one value, so one page asks for them hundreds
// of times; while a batch runs they are kept until a stored value changes.
struct GeometryKey {
  const SDKTagTableC* table = nullptr;
  SDKTagTableC::ValueStamp stamp;
  bool ignoreAvailable = false;
  bool scanThread = false;
  bool operator==(const GeometryKey&) const = default;
};
using GeometryMemo = SDKKeptValuesC<GeometryKey, SDKGeometryInputs, 4>;
// Plain values only: a thread-local with a destructor would pin the DLL.
static_assert(std::is_trivially_destructible_v<GeometryMemo>);
// Slot 0 holds inputs read without the scan area, slot 1 those with it. Mixing them would let an
// area request receive positions and sizes that were never read.
thread_local GeometryMemo t_geometryMemo[2];
}  // namespace

SDKGeometryInputs SDKCatalogHostC::GeometryInputs(SDKTagTableC& t, bool withArea) {
  // Taken before the reads: a change made while they run makes the next
  // call read again.
  const GeometryKey key{&t, t.CurrentValueStamp(), t.m_bIgnoreAvailable, t.IsScanThread()};
  GeometryMemo& memo = t_geometryMemo[withArea ? 1 : 0];
  const bool keep = t.IsScanning();
  if (keep) {
    if (const SDKGeometryInputs* kept = memo.Find(key)) return *kept;
  }
  SDKGeometryInputs in = ReadGeometryInputs(t, withArea);
  // A call outside a batch empties the slot, so what an earlier batch left there is not found by a
  // later one.
  if (keep)
    memo.Keep(key, in);
  else
    memo.Clear();
  return in;
}

SDKGeometryInputs SDKCatalogHostC::ReadGeometryInputs(SDKTagTableC& t, bool withArea) {
  SDKGeometryInputs in;
  // A tag the driver lacks gives the fallback: orientation 1, 1 bit per sample, resolution 200,
  // and a default rational for the area.
  auto rational = [&](const char* name, SDKRationalC fallback) {
    SDKTagBaseC* tag = t.FindTagByNameNE(name);
    return tag ? tag->GetRational(0) : fallback;
  };
  auto longValue = [&](const char* name, long fallback) {
    SDKTagBaseC* tag = t.FindTagByNameNE(name);
    return tag ? tag->GetLong(0) : fallback;
  };
  in.scanOrientation = longValue("ScanOrientation", 1);
  in.dataOrientation = longValue("DataOrientation", 1);
  in.bitsPerSample = longValue("BitsPerSample", 1);
  in.xResolution = rational("XResolution", SDKRationalC(200));
  in.yResolution = rational("YResolution", SDKRationalC(200));
  if (withArea) {
    in.xPosition = rational("XPositionInch", SDKRationalC());
    in.yPosition = rational("YPositionInch", SDKRationalC());
    in.imageWidth = rational("ImageWidthInch", SDKRationalC());
    in.imageLength = rational("ImageLengthInch", SDKRationalC());
  }
  if (SDKTagBaseC* page = t.FindTagByNameNE("PageSize")) {
    SDKChoicePtrC c;
    page->GetChoice(c);
    if (c) {
      long extra = 0;
      std::string text = page->GetAscii();
      // The matching entry's value is the packed width, and its second number, returned through
      // extra, is the packed length. Without a choice list both fields keep their initial values.
      in.pageWidthPacked = c->FindAscii(text.c_str(), &extra);
      in.pageLengthPacked = extra;
    }
  }
  return in;
}

void SDKCatalogHostC::GetAreaLimits(SDKTagBaseC* from, long axis, SDKRationalC* min, SDKRationalC* max) {
  // from must be registered in a table: the table pointer is dereferenced unchecked here and in
  // the three calls below.
  Caps().GetAreaLimits(axis, GeometryInputs(*from->GetTagTable(), false), min, max);
}

void SDKCatalogHostC::GetPixelGrid(SDKTagBaseC* from, long axis, long* minExt, long* maxExt, long* extentStep,
                                   long* positionStep) {
  Caps().GetPixelGrid(axis, GeometryInputs(*from->GetTagTable(), false), minExt, maxExt, extentStep, positionStep);
}

long SDKCatalogHostC::GetPixelGeometry(SDKTagBaseC* from, long axis, bool extent) {
  return Caps().GetPixelGeometry(axis, extent, GeometryInputs(*from->GetTagTable(), true));
}

long SDKCatalogHostC::GetDevicePixelGeometry(SDKTagBaseC* from, long axis, bool extent) {
  return Caps().GetDevicePixelGeometry(axis, extent, GeometryInputs(*from->GetTagTable(), true));
}

SDKTagBaseC* SDKTagLinkC::Get(SDKTagBaseC* from) {
  SDKTagBaseC* t = m_tag.load(std::memory_order_acquire);
  // Once a tag is kept, from is no longer looked at, so one link object must serve one driver
  // only. A failed lookup is not kept and is repeated at the next call.
  if (t) return t;
  SDKTagTableC* table = from ? from->GetTagTable() : nullptr;
  if (!table) return nullptr;
  t = table->FindTagByNameNE(m_name);
  if (t) m_tag.store(t, std::memory_order_release);
  return t;
}

SDKTagBaseC& SDKTagLinkC::Need(SDKTagBaseC* from) {
  SDKTagBaseC* t = Get(from);
  if (!t) sdktagerr::Raise(sdktagerr::kNoTag);
  return *t;
}

std::shared_ptr<const std::vector<SDKChoiceTextEntry>> SDKSharedEntriesC::Get(
    const std::vector<SDKChoiceTextEntry>& source) {
  auto same = [](const SDKChoiceTextEntry& x, const SDKChoiceTextEntry& y) {
    return x.value == y.value && x.extra == y.extra && x.text == y.text;
  };
  std::lock_guard guard(m_lock);
  // Compared by content, so an equal source gets the copy already kept. A replaced copy lives on
  // as long as a list still holds its pointer.
  if (!m_kept || !std::equal(m_kept->begin(), m_kept->end(), source.begin(), source.end(), same))
    m_kept = std::make_shared<const std::vector<SDKChoiceTextEntry>>(source);
  return m_kept;
}

SDKLongC SDKOwnedLongListC::GetLong(long index) const {
  if (m_values.empty()) return m_default;
  return m_values[static_cast<size_t>(SDKChoiceC::Position(index, GetCount()))];
}

SDKRationalC SDKOwnedRationalListC::GetRational(long index) const {
  if (m_values.empty()) return m_default;
  return m_values[static_cast<size_t>(SDKChoiceC::Position(index, GetCount()))];
}

long SDKTagLong0(SDKTagLinkC& link, SDKTagBaseC* from, long fallback) {
  SDKTagBaseC* t = link.Get(from);
  // The fallback stands in for a missing tag only; a tag whose value is 0 still gives 0.
  return t ? t->GetLong(0) : fallback;
}

std::unique_ptr<SDKPreferenceStoreC> SDKCatalogHostC::MakePreferenceStore() {
#ifdef _WIN32
  return SDKMakeRegistryPreferenceStore();
#else
  // There is no store off Windows, so callers must be ready for a null pointer.
  return nullptr;
#endif
}
