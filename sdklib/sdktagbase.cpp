// The tag contract's defaults, the stored accessors and the checking
// operations of the three type classes.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "isis/sdkprint.h"
#include "sdklib/sdkkeptvalues.h"
#include "sdklib/sdktags.h"

using sdktagerr::kParam;
using sdktagerr::Raise;

namespace {
void Bad(const char* text) { SDKDebugPrint(SDK_DEBUG_UNKNOWN, "%s", text); }

// Stores made on this thread that found the value already there. A plain
// counter: a thread-local with a destructor would pin the driver's DLL.
thread_local uint64_t t_unchangedStores = 0;

// A checking write tells the table once it is done, however it ends: a tag
// may keep state of its own besides its stored values, and what a read pass
// worked out from the tags must be asked again. Left out only when the
// write ended normally, stored nothing but values already there and nothing
// else moved the table meanwhile: the application writes the same page
// settings again at every page, and the values kept from many tags (the
// scan area) would be worked out again each time. The setter itself runs
// as always. What the scan thread keeps is left alone too when the tag's
// write changes nothing but stored values and none of them reached the scan
// thread's copy: the application sets its page values between the scan
// thread's pages.
class WrittenScopeC {
 public:
  explicit WrittenScopeC(SDKTagBaseC* tag)
      : m_pTag(tag),
        m_generation(tag->GetTagTable() ? tag->GetTagTable()->ValueGeneration() : 0),
        m_scanGeneration(tag->GetTagTable() ? tag->GetTagTable()->ScanValueGeneration() : 0),
        m_unchangedStores(t_unchangedStores),
        m_exceptions(std::uncaught_exceptions()) {}
  ~WrittenScopeC() {
    const SDKTagTableC* table = m_pTag->GetTagTable();
    const bool normalEnd = table && std::uncaught_exceptions() == m_exceptions;
    if (normalEnd && t_unchangedStores != m_unchangedStores && table->ValueGeneration() == m_generation) return;
    if (normalEnd && table->ScanValueGeneration() == m_scanGeneration && m_pTag->WritesOnlyStoredValues())
      m_pTag->NoteAppSideValueChange();
    else
      m_pTag->NoteValueChange();
  }
  WrittenScopeC(const WrittenScopeC&) = delete;
  WrittenScopeC& operator=(const WrittenScopeC&) = delete;

 private:
  SDKTagBaseC* m_pTag;
  uint64_t m_generation;
  uint64_t m_scanGeneration;
  uint64_t m_unchangedStores;
  int m_exceptions;
};
}  // namespace

// ---- values kept on the scan thread ----------------------------------------

namespace {
// What a driver value read on the scan thread is worked out under: the
// values as the scan thread reads them and the window they show, the
// availability switch, the choices' context and the element read.
struct ScanReadKey {
  SDKTagTableC::ValueStamp stamp;
  SDKTagTableC::ChoiceContext context;
  long index = 0;
  bool ignoreAvailable = false;
  bool operator==(const ScanReadKey&) const = default;
};
// One value per window the page switches between (front, back, both) and a
// spare for the index of a list tag.
constexpr size_t kScanKeptPerTag = 4;
}  // namespace

struct SDKScanKeptValuesC {
  SDKKeptValuesC<ScanReadKey, long, kScanKeptPerTag> longs;
  SDKKeptValuesC<ScanReadKey, SDKRationalC, kScanKeptPerTag> rationals;
  SDKKeptValuesC<ScanReadKey, std::string, kScanKeptPerTag> texts;
  auto& Of(long*) { return longs; }
  auto& Of(SDKRationalC*) { return rationals; }
  auto& Of(std::string*) { return texts; }
};

void SDKTagBaseC::ScanKeptDeleter::operator()(SDKScanKeptValuesC* kept) const { delete kept; }

template <class T, class Get>
T SDKTagBaseC::KeptScanValue(long index, Get get) {
  if (!m_pHost || !ScanValueFromTagsOnly()) return get();
  // Taken before the value is worked out: a change made meanwhile makes the
  // next read's key differ.
  const ScanReadKey key{m_pHost->StoredValueStamp(), m_pHost->CurrentChoiceContext(), index,
                        m_pHost->m_bIgnoreAvailable};
  if (!m_pScanKept) m_pScanKept.reset(new SDKScanKeptValuesC);
  auto& kept = m_pScanKept->Of(static_cast<T*>(nullptr));
  if (const T* value = kept.Find(key)) return *value;
  T value = get();
  kept.Keep(key, value);
  return value;
}

long SDKTagBaseC::ScanThreadLong(long index) {
  return KeptScanValue<long>(index, [&] { return DriverGetLong(index); });
}
SDKRationalC SDKTagBaseC::ScanThreadRational(long index) {
  return KeptScanValue<SDKRationalC>(index, [&] { return DriverGetRational(index); });
}
std::string SDKTagBaseC::ScanThreadAscii() {
  return KeptScanValue<std::string>(0, [&] { return DriverGetAscii(); });
}

// ---- driver services ------------------------------------------------------

bool SDKTagBaseC::OnScanSide() const { return m_pHost && m_pHost->IsScanThread() && m_pHost->IsScanning(); }
bool SDKTagBaseC::ScanThreadRead() const { return m_pHost && m_pHost->IsScanThread(); }
bool SDKTagBaseC::Available() {
  SDKTagReadPassC* pass = SDKTagReadPassC::For(*this);
  return pass ? pass->Available(*this) : IsAvailable();
}
bool SDKTagBaseC::IgnoreAvailable() const { return m_pHost && m_pHost->m_bIgnoreAvailable; }
SDKTagBaseC* SDKTagBaseC::WindowTag() const { return m_pHost ? m_pHost->GetWindowTag() : nullptr; }
std::string SDKTagBaseC::Translate(const char* text) const {
  if (!text) return std::string();
  return m_pHost ? m_pHost->Translate(text) : std::string(text);
}

// ---- defaults of the contract ---------------------------------------------

void SDKTagBaseC::Initialize() { Bad("bad; called SDKTagC Initialize\n"); }
SDKDriverBaseC* SDKTagBaseC::GetDriver() {
  if (m_pHost) return m_pHost->GetDriverObject();
  Bad("bad; called SDKTagC GetDriver();\n");
  return nullptr;
}
long SDKTagBaseC::GetType() {
  Bad("bad; called SDKTagC GetType\n");
  return sdktype::kLong;
}
bool SDKTagBaseC::IsLockedInWindow() {
  SDKTagBaseC* w = WindowTag();
  return !m_bWindowIndexed && w && w->GetLong(0) != 0;
}
void SDKTagBaseC::GetChoice(SDKChoicePtrC&) { Bad("bad; called SDKTagC::GetChoice"); }
void SDKTagBaseC::GetDisabledChoice(SDKChoicePtrC&) { Bad("bad; called SDKTagBAaseC::GetDisabledChoice\n"); }

long SDKTagBaseC::GetLong(long) {
  Bad("bad; called SDKTagC GetLong\n");
  return 1;
}
void SDKTagBaseC::SetLong(long, long) { Bad("bad; called SDKTagC SetLong\n"); }
long SDKTagBaseC::GetLongCheck(long, bool) {
  Bad("bad; called SDKTagC GetLongCheck\n");
  return 1;
}
void SDKTagBaseC::SetLongCheck(long, long) { Bad("bad; called SDKTagC SetLongCheck\n"); }
long SDKTagBaseC::GetLongDefault(long index) {
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return 0;
  return c->GetLongDefault(index & 0xFFFF);
}
long SDKTagBaseC::DriverGetLong(long) {
  Bad("bad; called SDKTagBaseC::DriverGetLong");
  return 0;
}

std::string SDKTagBaseC::GetAscii() {
  Bad("bad; called SDKTagBaseC GetAscii\n");
  return "bad";
}
void SDKTagBaseC::SetAscii(const char*) { Bad("bad; called SDKTagBase SetAscii\n"); }
std::string SDKTagBaseC::GetAsciiCheck(bool) {
  Bad("bad; called SDKTagBaseC GetAsciiCheck\n");
  return "bad";
}
void SDKTagBaseC::SetAsciiCheck(const char*) { Bad("bad; called SDKTagBase SetAsciiCheck\n"); }
std::string SDKTagBaseC::GetAsciiDefault() {
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return std::string();
  return c->GetAsciiDefault();
}
void SDKTagBaseC::UserSetAscii(const char*) { Bad("bad; called SKDTagBase::UserSetAscii\n"); }
std::string SDKTagBaseC::UserGetAscii() {
  Bad("bad; called SDKTagBaseC::UserGetAscii\n");
  return "bad";
}
std::string SDKTagBaseC::DriverGetAscii() {
  Bad("bad; called SDKTagBaseC::DriverGetAscii\n");
  return "bad";
}

SDKRationalC SDKTagBaseC::GetRational(long) {
  Bad("bad; called SDKTagC GetRational\n");
  return SDKRationalC(1);
}
void SDKTagBaseC::SetRational(long, const SDKRationalC&) { Bad("bad; called SDKTagC SetRational\n"); }
SDKRationalC SDKTagBaseC::GetRationalCheck(long, bool) {
  Bad("bad; called SDKTagC GetRational\n");
  return SDKRationalC(1);
}
void SDKTagBaseC::SetRationalCheck(long, const SDKRationalC&) { Bad("bad; called SDKTagC SetRational\n"); }
SDKRationalC SDKTagBaseC::GetRationalDefault(long index) {
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return SDKRationalC();
  return c->GetRationalDefault(index & 0xFFFF);
}
void SDKTagBaseC::UserSetRational(long, const SDKRationalC&) { Bad("bad; called SKDTagBase::UserSetRational\n"); }
SDKRationalC SDKTagBaseC::UserGetRational(long) {
  Bad("bad; called SDKTagBaseC::UserGetRational\n");
  return SDKRationalC();
}
SDKRationalC SDKTagBaseC::DriverGetRational(long) {
  Bad("bad; called SDKTagBaseC::DriverGetRational\n");
  return SDKRationalC();
}

void SDKTagBaseC::SetDefaultOne() { Bad("bad; called SDKTagC SetDefaultOne\n"); }

void SDKTagBaseC::SetDefault() {
  std::optional<SDKIgnoreAvailableScopeC> scope;
  if (m_pHost) scope.emplace(*m_pHost);
  SDKTagRefC ref(this);
  try {
    ref.FirstVersion();
    do {
      SetDefaultOne();
    } while (ref.NextVersion());
  } catch (const SDKErrorC&) {
    ref.AbandonPass();
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "save failed");
  } catch (...) {
    ref.AbandonPass();  // the index tags point at their own version again
    throw;
  }
}

long SDKTagBaseC::GetLengthDefault() {
  SDKChoicePtrC c;
  GetChoice(c);
  return c ? c->GetLengthDefault() : 1;
}

void SDKTagBaseC::SaveValue() { Bad("bad; called SDKTagBaseC\n"); }
void SDKTagBaseC::RestoreValue() { Bad("bad; called SDKTagBaseC\n"); }
void SDKTagBaseC::FlushValue() { Bad("bad; called SDKTagBaseC\n"); }
long SDKTagBaseC::GetLength() {
  Bad("bad; called SDKTagC GetLength\n");
  return 1;
}
void SDKTagBaseC::SetLength(long) { Bad("bad: called SDKTagC SetLength\n"); }

long SDKTagBaseC::GetVersionIndex() {
  if (m_nIndexTags == 0) return 0;
  long index = 0;
  for (int k = m_nIndexTags - 1; k >= 0; --k) {
    const SDKTagIndexC& r = m_pIndex[static_cast<size_t>(k)];
    index = index * r.range + (r.tag->GetLong(0) - r.min);
  }
  // An index tag holding a value outside its choice selects no version.
  if (index < 0 || index >= m_iIndexMax) Raise(kParam);
  return index;
}

// ---- non-virtual helpers --------------------------------------------------

void SDKTagBaseC::SetLongAll(long v) {
  for (long i = 0, n = GetLength(); i < n; ++i) SetLong(i, v);
}
void SDKTagBaseC::SetRationalAll(const SDKRationalC& r) {
  for (long i = 0, n = GetLength(); i < n; ++i) SetRational(i, r);
}
void SDKTagBaseC::MakeCurrentLongChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceLongCurrentC>(this, UserGetLong(0), 1));
}
void SDKTagBaseC::MakeCurrentRationalChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceRationalCurrentC>(this, UserGetRational(0), 1));
}
void SDKTagBaseC::MakeCurrentAsciiChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceAsciiCurrentC>(this, UserGetAscii(), 1));
}

long SDKTagBaseC::GetStoredLong(long i) {
  auto* v = LongVersion();
  return v ? static_cast<long>((*v)[i]) : 0;
}
// A store of the value already there leaves the table's generation alone.
void SDKTagBaseC::SetStoredLong(long i, long value) {
  const bool scanSide = OnScanSide();
  if (auto* v = LongVersion()) {
    if (long((*v)[i]) == long(SDKLongC(value))) {
      ++t_unchangedStores;
      return;
    }
    (*v)[i] = value;
    NoteStoredValueChange(scanSide);
    return;
  }
  NoteValueChange();
}
SDKRationalC SDKTagBaseC::GetStoredRational(long i) {
  auto* v = RationalVersion();
  return v ? (*v)[i] : SDKRationalC();
}
void SDKTagBaseC::SetStoredRational(long i, const SDKRationalC& r) {
  const bool scanSide = OnScanSide();
  if (auto* v = RationalVersion()) {
    // The same fields, not only the same number: the fields are read as kept.
    if ((*v)[i].Num() == r.Num() && (*v)[i].Den() == r.Den()) {
      ++t_unchangedStores;
      return;
    }
    (*v)[i] = r;
    NoteStoredValueChange(scanSide);
    return;
  }
  NoteValueChange();
}
std::string SDKTagBaseC::GetStoredAscii() {
  auto* v = AsciiVersion();
  return v ? std::string((*v)[0].c_str()) : std::string();
}
void SDKTagBaseC::SetStoredAscii(const char* text) {
  const bool scanSide = OnScanSide();
  if (auto* v = AsciiVersion()) {
    if (text && (*v)[0].HasText() && std::strcmp((*v)[0].c_str(), text) == 0) {
      ++t_unchangedStores;
      return;
    }
    (*v)[0] = text;
    NoteStoredValueChange(scanSide);
    return;
  }
  NoteValueChange();
}
void SDKTagBaseC::NoteStoredValueChange(bool scanSide) {
  // The application's values, while the scan thread reads its own copy of
  // them, are out of its sight.
  if (!scanSide && m_pHost && m_pHost->ScanCopyHeld())
    NoteAppSideValueChange();
  else
    NoteValueChange();
}
namespace {
// The window index tags only choose which version the others show: values
// kept from many tags are keyed by them (SDKTagTableC::CurrentValueStamp).
bool IsWindowIndexTag(SDKTagBaseC& tag) {
  const uint16_t number = tag.GetTagNumber();
  return number == sdktagindex::kWindow || number == sdktagindex::kSubWindow;
}
}  // namespace
void SDKTagBaseC::NoteValueChange() {
  if (m_pHost && !IsWindowIndexTag(*this)) m_pHost->NoteValueChange();
}
void SDKTagBaseC::NoteAppSideValueChange() {
  if (m_pHost && !IsWindowIndexTag(*this)) m_pHost->NoteAppSideValueChange();
}

bool SDKTagBaseC::IsAllWindowsAccess() {
  SDKTagBaseC* w = WindowTag();
  return m_bWindowIndexed && w && w->GetLong(0) == 0;
}

template <class F>
auto SDKTagBaseC::ReadWindowRule(F f) -> decltype(f()) {
  if (!IsAllWindowsAccess()) return f();
  SDKTagBaseC* w = WindowTag();
  w->SetLong(0, 1);
  try {
    auto v = f();
    w->SetLong(0, 0);
    return v;
  } catch (...) {
    w->SetLong(0, 0);
    throw;
  }
}

template <class F>
void SDKTagBaseC::WriteWindowRule(F f, bool allowRule) {
  if (!allowRule || !IsAllWindowsAccess()) {
    f();
    return;
  }
  SDKTagBaseC* w = WindowTag();
  try {
    w->SetLong(0, 1);
    f();
    w->SetLong(0, -1);
    f();
  } catch (...) {
    w->SetLong(0, 0);
    throw;
  }
  w->SetLong(0, 0);
}

// ---- long -------------------------------------------------------------------

void SDKTagLongC::GetChoice(SDKChoicePtrC& h) { MakeCurrentLongChoice(h); }
void SDKTagLongC::GetDisabledChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceLongValueC>(GetDisabledLong()));
}

long SDKTagLongC::GetLongCheck(long index, bool driverSide) {
  if (ScanThreadRead() && !driverSide) {
    if (IsValueCached() && m_bCacheEnabled) {
      if (!m_bCacheValid) {
        m_lCachedValue = DriverGetLong(index);
        m_bCacheValid = true;
      }
      return m_lCachedValue;
    }
    return ScanThreadLong(index);
  }
  if (!IgnoreAvailable() && !Available()) return GetDisabledLong();
  long v = ReadWindowRule([&] { return UserGetLong(index); });
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return v;
  long flags = c->GetFlags();
  if (flags == sdkchoice::kFlagRange) {
    // Snapping in 64 bits: a wide range cannot overflow.
    long long mn = c->GetLong(sdkchoice::kFirst);
    if (v <= mn) return static_cast<long>(mn);
    long long mx = c->GetLong(sdkchoice::kLast);
    if (v >= mx) return static_cast<long>(mx);
    long long step = c->GetLong(sdkchoice::kStep);
    if (step == 1 || step <= 0) return v;
    long long snapped = ((v - mn) + step / 2) / step * step + mn;
    return static_cast<long>(std::min(snapped, mx));
  }
  if (flags == sdkchoice::kFlagList) {
    for (long p = c->GetCount() - 1; p >= 0; --p)
      if (static_cast<long>(c->GetLong(p)) == v) return v;
    return c->GetLongDefault(index);
  }
  return v;
}

void SDKTagLongC::SetLongCheck(long index, long value) {
  if (!IgnoreAvailable() && !Available()) return;
  WrittenScopeC written(this);
  WriteWindowRule([&] { UserSetLong(index, value); });
}

void SDKTagLongC::SetDefaultOne() {
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return;
  long n = c->GetLengthDefault();
  SetLength(n);
  for (long i = 0; i < n; ++i) SetLong(i, c->GetLongDefault(i));
}

// ---- rational ---------------------------------------------------------------

void SDKTagRationalC::GetChoice(SDKChoicePtrC& h) { MakeCurrentRationalChoice(h); }
void SDKTagRationalC::GetDisabledChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceRationalValueC>(GetDisabledValue()));
}

SDKRationalC SDKTagRationalC::GetRationalCheck(long index, bool driverSide) {
  if (ScanThreadRead() && !driverSide) return ScanThreadRational(index);
  if (!IgnoreAvailable() && !Available()) return GetDisabledRational();
  SDKRationalC v = ReadWindowRule([&] { return UserGetRational(index); });
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return v;
  long flags = c->GetFlags();
  if (flags == sdkchoice::kFlagRange) {
    SDKRationalC mn = c->GetRational(sdkchoice::kFirst);
    if (v <= mn) return mn;
    SDKRationalC mx = c->GetRational(sdkchoice::kLast);
    if (v >= mx) return mx;
    SDKRationalC step = c->GetRational(sdkchoice::kStep);
    if (step.Num() == 0) return v;
    // n = trunc((v - min) / step + 1/2) and min + n * step, exactly.
    SDKWide a = (static_cast<SDKWide>(v.Num()) * mn.Den() - static_cast<SDKWide>(mn.Num()) * v.Den()) * step.Den();
    SDKWide b = static_cast<SDKWide>(v.Den()) * mn.Den() * step.Num();
    if (b < 0) {
      a = -a;
      b = -b;
    }
    SDKWide n = (2 * a + b) / (2 * b);
    return SDKNarrowRational(static_cast<SDKWide>(mn.Num()) * step.Den() + n * step.Num() * mn.Den(),
                             static_cast<SDKWide>(mn.Den()) * step.Den());
  }
  if (flags == sdkchoice::kFlagList) {
    for (long p = c->GetCount() - 1; p >= 0; --p)
      if (c->GetRational(p) == v) return v;
    return c->GetRationalDefault(index);
  }
  return v;
}

void SDKTagRationalC::SetRationalCheck(long index, const SDKRationalC& value) {
  if (!IgnoreAvailable() && !Available()) return;
  WrittenScopeC written(this);
  WriteWindowRule([&] { UserSetRational(index, value); }, !IgnoreAvailable());
}

void SDKTagRationalC::SetDefaultOne() {
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return;
  long n = c->GetLengthDefault();
  SetLength(n);
  for (long i = 0; i < n; ++i) SetRational(i, c->GetRationalDefault(i));
}

// ---- text -------------------------------------------------------------------

void SDKTagAsciiC::GetChoice(SDKChoicePtrC& h) { MakeCurrentAsciiChoice(h); }
void SDKTagAsciiC::GetDisabledChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceAsciiValueC>(GetDisabledAscii()));
}

std::string SDKTagAsciiC::GetAsciiCheck(bool driverSide) {
  if (ScanThreadRead() && !driverSide) return ScanThreadAscii();
  if (!IgnoreAvailable() && !Available()) return GetDisabledAscii();
  std::string t = ReadWindowRule([&] { return UserGetAscii(); });
  SDKChoicePtrC c;
  GetChoice(c);
  if (c && c->GetFlags() == sdkchoice::kFlagList) {
    for (long p = c->GetCount() - 1; p >= 0; --p)
      if (c->AsciiEquals(p, t)) return t;
    return c->GetAsciiDefault();
  }
  return t;
}

void SDKTagAsciiC::SetAsciiCheck(const char* text) {
  if (!IgnoreAvailable() && !Available()) return;
  WrittenScopeC written(this);
  WriteWindowRule([&] { UserSetAscii(text); });
}

void SDKTagAsciiC::SetDefaultOne() {
  SDKChoicePtrC c;
  GetChoice(c);
  if (!c) return;
  SetAscii(c->GetAsciiDefault().c_str());
}
