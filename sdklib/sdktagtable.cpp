// The driver's tag table and the operations behind the ISIS tag messages.
#include <cstring>
#include <new>

#include "isis/sdkprint.h"
#include "sdklib/sdktags.h"

using sdktagerr::kNoTag;
using sdktagerr::kParam;
using sdktagerr::Raise;
constexpr int32_t kIsisMsg = SDK_DEBUG_ISIS_MSG;
#define Print SDKDebugPrint

namespace {
// Folds only A to Z, independent of locale; other bytes pass through unchanged.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Must fold exactly as NoCaseEqual does: names that compare equal have to hash equal, or the name
// map would miss them.
size_t SDKTagTableC::NoCaseHash::operator()(std::string_view s) const noexcept {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
  for (char c : s) h = (h ^ static_cast<unsigned char>(FoldCase(c))) * 1099511628211ull;
  return static_cast<size_t>(h);
}

bool SDKTagTableC::NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// The length counts the terminator: "Window" into a length of 4 gives "Win". A null buffer or a
// length of zero or less writes nothing, and a null text gives an empty string.
void SDKSafeCopy(char* buffer, const char* text, long length) {
  if (!buffer || length <= 0) return;
  if (length < 2 || !text) {
    buffer[0] = '\0';
    return;
  }
  // strnlen never looks past length - 1 bytes, so a long text is not scanned to its end.
  size_t n = strnlen(text, static_cast<size_t>(length) - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// Each thread cycles through four buffers, so a result holds only until the fourth call after it
// on the same thread. The mask 3 matches the array size of four and has to change with it.
char* SDKGetTempBuffer() {
  thread_local char buffers[4][kSDKTempBufferSize];
  thread_local unsigned next = 0;
  char* b = buffers[next];
  next = (next + 1) & 3;
  b[0] = '\0';
  return b;
}

// ---- registration and lookup ---------------------------------------------

uint64_t SDKTagTableC::NextValueGeneration() {
  static std::atomic<uint64_t> next{0};
  // The first number handed out is 1. Relaxed order is enough because callers need only distinct
  // numbers, not ordering of other memory.
  return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

SDKTagTableC::ValueStamp SDKTagTableC::CurrentValueStamp() {
  // The generation first: a change made while the rest is read makes the
  // next stamp differ.
  ValueStamp stamp;
  // On the scan thread during a scan the generation comes from the scan side, and the flag in the
  // stamp keeps the two sides apart even if their generations were equal.
  stamp.scanSide = IsScanThread() && IsScanning();
  stamp.generation = stamp.scanSide ? ScanValueGeneration() : ValueGeneration();
  if (m_pWindowTag) stamp.window = m_pWindowTag->GetLong(0);
  if (m_pSubWindowTag) stamp.subWindow = m_pSubWindowTag->GetLong(0);
  return stamp;
}

// Differs from CurrentValueStamp in reading the two window tags through GetStoredLong. Read passes
// file their answers under this stamp.
SDKTagTableC::ValueStamp SDKTagTableC::StoredValueStamp() {
  ValueStamp stamp;
  stamp.scanSide = IsScanThread() && IsScanning();
  stamp.generation = stamp.scanSide ? ScanValueGeneration() : ValueGeneration();
  if (m_pWindowTag) stamp.window = m_pWindowTag->GetStoredLong(0);
  if (m_pSubWindowTag) stamp.subWindow = m_pSubWindowTag->GetStoredLong(0);
  return stamp;
}

// ---- read passes ----------------------------------------------------------

namespace {
// The innermost read pass of this thread (a plain pointer: a thread-local
// with a destructor would pin the driver's DLL), and the passes alive in the
// process, so that a read on a thread without one skips the thread-local.
thread_local SDKTagReadPassC* t_readPass = nullptr;
std::atomic<int> g_livePasses{0};
}  // namespace

SDKTagReadPassC::SDKTagReadPassC(SDKTagTableC& table) : m_table(table), m_pOuter(t_readPass) {
  // A pass inside another over the same table shares its answers: they are
  // kept by the state they were worked out in, not by pass.
  for (SDKTagReadPassC* p = m_pOuter; p && !m_pShared; p = p->m_pOuter)
    if (&p->m_table == &table) m_pShared = p->m_pShared ? p->m_pShared : p;
  // Only a pass that shares nobody's answers owns rows, and m_pShared always points at such an
  // owner, which must therefore outlive the passes sharing it. The rows are sized once here, so a
  // tag added later has none.
  if (!m_pShared) m_rows.resize(table.TagCount());
  t_readPass = this;
  g_livePasses.fetch_add(1, std::memory_order_relaxed);
}

SDKTagReadPassC::~SDKTagReadPassC() {
  // Has to run on the thread that built the pass, because the chain searched below belongs to the
  // current thread.
  g_livePasses.fetch_sub(1, std::memory_order_relaxed);
  // Normally the innermost; one ended out of order leaves the others linked.
  for (SDKTagReadPassC** p = &t_readPass; *p; p = &(*p)->m_pOuter) {
    if (*p == this) {
      *p = m_pOuter;
      break;
    }
  }
}

SDKTagReadPassC* SDKTagReadPassC::For(const SDKTagBaseC& tag) {
  const SDKTagTableC* table = tag.m_pHost;
  // The cheap tests come first: a tag not added to a table, or a process without live passes,
  // returns before t_readPass is touched. The scan thread gets no pass either.
  if (!table || g_livePasses.load(std::memory_order_relaxed) == 0 || table->IsScanThread()) return nullptr;
  for (SDKTagReadPassC* p = t_readPass; p; p = p->m_pOuter)
    if (&p->m_table == table) return p->m_pShared ? p->m_pShared : p;
  return nullptr;
}

// Everything a kept answer depends on: the stamp of the stored values, whether availability is
// being ignored, and whether a scan runs. If one of them changes, Find no longer matches and the
// answer is worked out again.
SDKTagReadPassC::State SDKTagReadPassC::Now() const {
  return State{m_table.StoredValueStamp(), m_table.m_bIgnoreAvailable, m_table.IsScanning()};
}

SDKTagReadPassC::Row* SDKTagReadPassC::RowOf(const SDKTagBaseC& tag) {
  // Null for a tag whose row lies beyond those present when the pass began; Available then asks
  // the tag directly and keeps nothing.
  return tag.m_nRow < m_rows.size() ? &m_rows[tag.m_nRow] : nullptr;
}

bool SDKTagReadPassC::Available(SDKTagBaseC& tag) {
  Row* row = RowOf(tag);
  if (!row) return tag.IsAvailable();
  // Taken before IsAvailable runs, so an answer is filed under the state in which its evaluation
  // began. If a value changes meanwhile, later reads carry another state and do not pick it up.
  const State now = Now();
  if (const bool* kept = row->available.Find(now)) return *kept;
  const bool available = tag.IsAvailable();
  row->available.Keep(now, available);
  return available;
}

void SDKTagTableC::AddTag(SDKTagBaseC* tag) {
  try {
    // The number starts at 0, which hides the tag from lookups by number until NumberTags fills it
    // in. The row is added before the tag is touched, so running out of memory leaves the tag
    // without a host.
    m_rows.push_back(Row{tag, 0});
  } catch (const std::bad_alloc&) {
    Raise(sdktagerr::kNoMemory);
  }
  tag->m_pHost = this;
  // Read passes index their own rows with this position, so rows must not be reordered or removed
  // while a pass is alive.
  tag->m_nRow = m_rows.size() - 1;
}

long SDKTagTableC::VisibleCount() const {
  long n = 0;
  for (const Row& r : m_rows)
    if (r.number != 0) ++n;
  return n;
}

// Copies each chosen tag's number into its row, which makes it visible to FindTagNE. An empty
// filter chooses all rows; rows not chosen keep the number they had.
void SDKTagTableC::NumberTags(const std::function<bool(SDKTagBaseC*)>& which) {
  for (Row& r : m_rows)
    if (!which || which(r.tag)) r.number = r.tag->GetTagNumber();
}

void SDKTagTableC::InitializeTags(const std::function<bool(SDKTagBaseC*)>& which) {
  for (Row& r : m_rows)
    if (!which || which(r.tag)) r.tag->Initialize();
}

// Call after NumberTags: the lookup goes by row number, so an unnumbered window tag is cached as
// null. The stamps then leave that window at its default, and WindowRule does nothing without the
// window tag.
void SDKTagTableC::CacheWindowTag() {
  m_pWindowTag = FindTagNE(sdktagindex::kWindow);
  m_pSubWindowTag = FindTagNE(sdktagindex::kSubWindow);
}

SDKTagBaseC* SDKTagTableC::FindTagNE(uint16_t number) {
  // Zero marks hidden rows, so searching for it would return one of them.
  if (number == 0) return nullptr;
  // Remembers the row of the last hit, as callers often ask for one tag several times in a row.
  // The row's number is checked again before use, so a stale hint, or one stored by another
  // thread, costs only a search.
  const size_t hint = m_lastFound.load(std::memory_order_relaxed);
  if (hint < m_rows.size() && m_rows[hint].number == number) return m_rows[hint].tag;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].number == number) {
      m_lastFound.store(i, std::memory_order_relaxed);
      return m_rows[i].tag;
    }
  }
  return nullptr;
}

SDKTagBaseC* SDKTagTableC::FindTag(uint16_t number) {
  SDKTagBaseC* t = FindTagNE(number);
  if (!t) Raise(kNoTag);
  return t;
}

// Picks a slot from the address of the name, not its text, folding higher bits in: 0x8080 becomes
// 0x8080 ^ 0x101 ^ 0x1 = 0x8180 before the remainder. Equal texts at two addresses may use two
// slots.
size_t SDKTagTableC::FoundSlot(const char* where) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(where);
  return static_cast<size_t>((at ^ (at >> 7) ^ (at >> 15)) % kFoundSlots);
}

// Tries a lock-free slot chosen by the caller's pointer first, then falls back to the case-blind
// map under m_nameLock. Both paths give the same tag; the slots only spare callers who pass the
// same literal again the lock and the hashing.
SDKTagBaseC* SDKTagTableC::FindTagByNameNE(const char* name) {
  if (!name) return nullptr;
  std::atomic<const FoundName*>& slot = m_foundSlots[FoundSlot(name)];
  // The acquire pairs with the release store below, so the record is complete when its pointer is
  // seen. The text is compared as well as the address, because a caller's buffer may hold another
  // name by now.
  if (const FoundName* found = slot.load(std::memory_order_acquire);
      found && found->where == name && std::strcmp(found->text.c_str(), name) == 0)
    return found->tag;
  std::lock_guard lock(m_nameLock);
  if (m_namedRows != m_rows.size()) {
    try {
      // Only rows added since the last lookup are entered. If memory runs out, m_namedRows still
      // stands at the failed row and the next lookup resumes there.
      for (; m_namedRows < m_rows.size(); ++m_namedRows) {
        SDKTagBaseC* tag = m_rows[m_namedRows].tag;
        // try_emplace keeps the earlier tag when two names differ only in case. A tag without a
        // name is skipped and cannot be found this way.
        if (const char* own = tag->GetName()) m_byName.try_emplace(own, tag);
      }
    } catch (const std::bad_alloc&) {
      Raise(sdktagerr::kNoMemory);
    }
  }
  const auto found = m_byName.find(std::string_view(name));
  if (found == m_byName.end()) return nullptr;
  try {
    // The key holds both address and text, so a reused buffer gets a record for each name it has
    // held.
    auto key = std::make_pair(name, std::string(name));
    auto kept = m_found.find(key);
    // The cap keeps callers with ever new addresses from growing m_found without limit. Past it,
    // names without a record are still answered from m_byName.
    if (kept == m_found.end() && m_found.size() < kFoundMax)
      kept = m_found.emplace(key, std::make_unique<const FoundName>(FoundName{name, key.second, found->second})).first;
    // The slot holds a bare pointer to a record owned by m_found, so records must not be freed
    // while lookups can run. Another name falling into the same slot simply replaces the pointer.
    if (kept != m_found.end()) slot.store(kept->second.get(), std::memory_order_release);
  } catch (const std::bad_alloc&) {
    // Not kept: the next lookup searches again.
  }
  return found->second;
}

SDKTagBaseC* SDKTagTableC::FindTagByName(const char* name) {
  SDKTagBaseC* t = FindTagByNameNE(name);
  if (!t) Raise(kNoTag);
  return t;
}

// ---- values -----------------------------------------------------------------

// After a write while front window 1 is current, the same value also reaches
// back window -1 of a tag kept per window.
void SDKTagTableC::WindowRule(SDKTagBaseC* tag, const std::function<void()>& set) {
  SDKTagBaseC* w = m_pWindowTag;
  // Does nothing unless the window tag currently reads 1, so a write made for any other window
  // stays in that window.
  if (!w || w->GetLong(0) != 1) return;
  bool perBackWindow = false;
  for (int k = 0; k < tag->IndexTagCount(); ++k) {
    // A tag counts as kept per back window when its index record for the window tag starts below
    // zero, for example with a range from -1 to 1.
    const SDKTagIndexC& r = tag->IndexRecord(k);
    if (r.tag == w && r.min < 0) perBackWindow = true;
  }
  if (!perBackWindow) return;
  // The window tag itself is switched, since a tag picks its version by the current window. It
  // must be back at 1 on every way out, including a throw from the setter, or later reads and
  // writes would go to the back window.
  w->SetLong(0, -1);
  try {
    set();
  } catch (...) {
    w->SetLong(0, 1);
    throw;
  }
  w->SetLong(0, 1);
}

long SDKTagTableC::TagGetLong(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "TagGetLong(wTagID=%d, wIndex=%d)\n", tag, index);
  // Tag 0 lists the tag numbers, with the index counting visible rows only: for row numbers 0,
  // 256, 0, 257, index 1 gives 257. An index past the last visible row raises kParam.
  if (tag == 0) {
    long n = 0;
    for (const Row& r : m_rows) {
      if (r.number == 0) continue;
      if (n == index) return r.number;
      ++n;
    }
    Raise(kParam);
  }
  SDKTagBaseC* t = FindTag(tag);
  long v = t->GetLong(index);
  Print(kIsisMsg, "TagGetLong(   %s Return=%ld (0x%08lx)\n", t->GetName(), v, static_cast<unsigned long>(v));
  return v;
}

long SDKTagTableC::TagGetLongNE(uint16_t tag, uint16_t index, long fallback) {
  SDKTagBaseC* t = FindTagNE(tag);
  // Unlike TagGetLong, an unknown tag is traced and answered with the caller's fallback instead of
  // raising.
  if (!t) {
    Print(kIsisMsg, "TagGetLongNE(Can't find tag wTagID=0x%0x)\n", tag);
    return fallback;
  }
  long v = t->GetLong(index);
  Print(kIsisMsg, "TagGetLongNE(%s wTagID=0x%0x, wIndex=%d, Return=%ld (0x%08lx))\n", t->GetName(), tag, index, v,
        static_cast<unsigned long>(v));
  return v;
}

void SDKTagTableC::TagSetLong(uint16_t tag, uint16_t index, long value) {
  SDKTagBaseC* t = FindTagNE(tag);
  // Setters trace and ignore an unknown tag, whereas the getters built on FindTag raise kNoTag.
  if (!t) {
    Print(kIsisMsg, "TagSetLong(Can't find tag wTagID=0x%0x)\n", tag);
    return;
  }
  Print(kIsisMsg, "TagSetLong(%s wTagID=0x%0x, wIndex=%d, lValue=%ld (0x%x))\n", t->GetName(), tag, index, value,
        static_cast<unsigned>(value));
  // The current window is written first; if that raises, the back window is not touched.
  t->SetLong(index, value);
  WindowRule(t, [&] { t->SetLong(index, value); });
}

void SDKTagTableC::TagSetLongParam(uint16_t tag, uint16_t index, uintptr_t value) {
  SDKTagBaseC* t = FindTagNE(tag);
  auto* address = dynamic_cast<SDKAddressTagI*>(t);
  // An unknown tag also lands here, since the cast of null is null, and TagSetLong traces it.
  // Other values are cut to 32 bits with sign, so 0xFFFFFFFF arrives as -1.
  if (!address) return TagSetLong(tag, index, static_cast<long>(static_cast<int32_t>(value)));
  Print(kIsisMsg, "TagSetLong(%s wTagID=0x%0x, address=0x%llx)\n", t->GetName(), tag,
        static_cast<unsigned long long>(value));
  // An address keeps its full pointer width and bypasses WindowRule. It is dropped without an
  // error when the tag is unavailable and availability is not being ignored.
  if (m_bIgnoreAvailable || t->Available()) address->SetAddress(value);
}

SDKRationalC SDKTagTableC::TagGetRational(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "TagGetRational(wTagID=0x%0x, wIndex=%d)\n", tag, index);
  SDKTagBaseC* t = FindTag(tag);
  SDKRationalC r = t->GetRational(index);
  Print(kIsisMsg, "TagGetRational(   %s Return=%ld/%ld)\n", t->GetName(), r.Num(), r.Den());
  return r;
}

void SDKTagTableC::TagSetRational(uint16_t tag, uint16_t index, long num, long den) {
  SDKTagBaseC* t = FindTagNE(tag);
  if (!t) {
    Print(kIsisMsg, "TagSetRational(Can't find tag wTagID=0x%0x)\n", tag);
    return;
  }
  Print(kIsisMsg, "TagSetRational(wTagID=0x%0x, wIndex=%d, Value=%ld/%ld)\n", tag, index, num, den);
  SDKRationalC r(num, den);
  t->SetRational(index, r);
  WindowRule(t, [&] { t->SetRational(index, r); });
}

void SDKTagTableC::TagGetAscii(uint16_t tag, long length, char* buffer) {
  Print(kIsisMsg, "TagGetAscii(wTagID=0x%0x, wLength=%ld)\n", tag, length);
  SDKTagBaseC* t = FindTag(tag);
  std::string v = t->GetValueText(0, 0);
  // Cuts the text to the caller's length, terminator included; TagGetLength gives the length that
  // holds it whole.
  SDKSafeCopy(buffer, v.c_str(), length);
  Print(kIsisMsg, "TagGetAscii(   %s Return=\"%s\")\n", t->GetName(), buffer ? buffer : "");
}

void SDKTagTableC::TagSetAscii(uint16_t tag, const char* text) {
  SDKTagBaseC* t = FindTagNE(tag);
  if (!t) {
    Print(kIsisMsg, "TagSetAscii(Can't find tag wTagID=0x%0x)\n", tag);
    return;
  }
  Print(kIsisMsg, "TagSetAscii(%s wTagID=0x%0x, lpszValue=\"%s\")\n", t->GetName(), tag, text ? text : "");
  t->SetValueText(text, 0);
  WindowRule(t, [&] { t->SetValueText(text, 0); });
}

long SDKTagTableC::TagGetLength(uint16_t tag) {
  Print(kIsisMsg, "TagGetLength (wTagID=0x%x)\n", tag);
  if (tag == 0) return VisibleCount();
  SDKTagBaseC* t = FindTag(tag);
  // Text lengths include the terminator, so "A4" reports 3. The text is the same one TagGetAscii
  // copies, which lets a caller size its buffer with this result.
  long n = t->GetType() == sdktype::kAscii ? static_cast<long>(t->GetValueText(0, 0).size()) + 1 : t->GetLength();
  Print(kIsisMsg, "TagGetLength (   %s Return=%ld)\n", t->GetName(), n);
  return n;
}

void SDKTagTableC::TagSetLength(uint16_t tag, long length) {
  SDKTagBaseC* t = FindTagNE(tag);
  if (!t) {
    Print(kIsisMsg, "TagSetLength (Can't find tag wTagID=0x%x)\n", tag);
    return;
  }
  Print(kIsisMsg, "TagSetLength (%s wTagID=0x%x leng=%ld)\n", t->GetName(), tag, length);
  t->SetLength(length);
}

void SDKTagTableC::TagSetDefault(uint16_t tag) {
  if (tag == 0) {
    Print(kIsisMsg, "TagSetDefault (wTagID=0)\n");
    // Covers hidden rows too, unlike the listing and the count for tag 0, which skip them.
    for (const Row& r : m_rows) r.tag->SetDefault();
    return;
  }
  SDKTagBaseC* t = FindTagNE(tag);
  if (!t) {
    Print(kIsisMsg, "TagSetDefault (Can't find tag wTagID=0x%x)\n", tag);
    return;
  }
  Print(kIsisMsg, "TagSetDefault (%s wTagID=0x%x)\n", t->GetName(), tag);
  t->SetDefault();
}

long SDKTagTableC::TagGetLongDefault(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "TagGetLongDefault (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  long v = t->GetLongDefault(index);
  Print(kIsisMsg, "TagGetLongDefault (   %s Return=%ld (0x%lx))\n", t->GetName(), v, static_cast<unsigned long>(v));
  return v;
}

SDKRationalC SDKTagTableC::TagGetRationalDefault(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "TagGetRationalDefault (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  SDKRationalC r = t->GetRationalDefault(index);
  Print(kIsisMsg, "TagGetRationalDefault (   %s Return=%ld/%ld)\n", t->GetName(), r.Num(), r.Den());
  return r;
}

// Gives the default as the tag words it: for a list choice, the entry equal to the default is
// fetched again through GetChoiceText. Without a matching entry the choice's own default text is
// returned, and without a choice an empty string.
std::string SDKTagTableC::TextDefault(SDKTagBaseC* t, bool caseSensitive) {
  SDKChoicePtrC c;
  t->GetChoice(c);
  if (!c) return std::string();
  std::string def = c->GetAsciiDefault();
  if (c->GetFlags() & sdkchoice::kFlagList) {
    for (long p = 0, n = c->GetCount(); p < n; ++p) {
      std::string e = c->GetAscii(p);
      // With caseSensitive false, a default of "a4" matches an entry "A4"; with true it does not.
      bool same = caseSensitive ? e == def : NoCaseEqual{}(e, def);
      if (same) return t->GetChoiceText(p, 0);
    }
  }
  return def;
}

void SDKTagTableC::TagGetAsciiDefault(uint16_t tag, long length, char* buffer) {
  Print(kIsisMsg, "TagGetAsciiDefault (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  std::string d = TextDefault(t, true);
  SDKSafeCopy(buffer, d.c_str(), length);
  Print(kIsisMsg, "TagGetAsciiDefault (   %s Return=\"%s\")\n", t->GetName(), buffer ? buffer : "");
}

long SDKTagTableC::TagGetLengthDefault(uint16_t tag) {
  Print(kIsisMsg, "TagGetLengthDefault (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  long n =
      t->GetType() == sdktype::kAscii ? static_cast<long>(TextDefault(t, false).size()) + 1 : t->GetLengthDefault();
  Print(kIsisMsg, "TagGetLengthDefault (   %s Return=%ld)\n", t->GetName(), n);
  return n;
}

long SDKTagTableC::TagGetTwainInfo(uint16_t tag) {
  Print(kIsisMsg, "TagGetTwainInfo(wTagID=0x%0x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  long v = t->GetTwainInfo();
  Print(kIsisMsg, "TagGetTwainInfo(   %s Return=%ld (0x%08lx)\n", t->GetName(), v, static_cast<unsigned long>(v));
  return v;
}

long SDKTagTableC::GetType(uint16_t tag) {
  Print(kIsisMsg, "GetType (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  long v = static_cast<uint16_t>(t->GetType());
  Print(kIsisMsg, "GetType (   %s Return Type=%ld)\n", t->GetName(), v);
  return v;
}

namespace {
// The tag's choice for a choice message; a tag without one is a bad parameter.
SDKChoicePtrC RequireChoice(SDKTagBaseC* t) {
  // Starts empty and is filled by GetChoice; raising here spares the choice messages a null check
  // of their own.
  SDKChoicePtrC c;
  t->GetChoice(c);
  if (!c) Raise(kParam);
  return c;
}
}  // namespace

long SDKTagTableC::GetChoiceCount(uint16_t tag) {
  Print(kIsisMsg, "GetChoiceCount (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  Print(kIsisMsg, "GetChoiceCount (found tag)");
  SDKChoicePtrC c = RequireChoice(t);
  long n = c->GetCount();
  Print(kIsisMsg, "got count");
  Print(kIsisMsg, "GetChoiceCount (   %s Return=%ld)\n", t->GetName(), n);
  return n;
}

long SDKTagTableC::GetChoiceFlags(uint16_t tag) {
  Print(kIsisMsg, "GetChoiceFlags (wTagID=0x%x)\n", tag);
  SDKTagBaseC* t = FindTag(tag);
  SDKChoicePtrC c = RequireChoice(t);
  long f = c->GetFlags();
  Print(kIsisMsg, "GetChoiceFlags (   %s Return Flags=0x%08lx)\n", t->GetName(), static_cast<unsigned long>(f));
  return f;
}

long SDKTagTableC::GetChoiceLong(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "GetChoiceLong (wTagID=0x%x) wIndex=%d)\n", tag, index);
  SDKTagBaseC* t = FindTag(tag);
  SDKChoicePtrC c = RequireChoice(t);
  long v = c->GetLong(index);
  Print(kIsisMsg, "GetChoiceLong (   %s Return=%ld (0x%lx))\n", t->GetName(), v, static_cast<unsigned long>(v));
  return v;
}

SDKRationalC SDKTagTableC::GetChoiceRational(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "GetChoiceRational (wTagID=0x%x wIndex=%d)\n", tag, index);
  SDKTagBaseC* t = FindTag(tag);
  SDKChoicePtrC c = RequireChoice(t);
  SDKRationalC r = c->GetRational(index);
  Print(kIsisMsg, "GetChoiceRational (   %s Return=%ld/%ld)\n", t->GetName(), r.Num(), r.Den());
  return r;
}

std::string SDKTagTableC::GetChoiceAscii(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "GetChoiceAscii (wTagID=0x%x wIndex=%d)\n", tag, index);
  SDKTagBaseC* t = FindTag(tag);
  // Asks the tag rather than its choice object, so RequireChoice is not involved.
  // GetChoiceAsciiLen uses the same call and adds one for the terminator, which keeps the two in
  // step.
  std::string s = t->GetChoiceText(index, 0);
  Print(kIsisMsg, "GetChoiceAscii (   %s Return=\"%s\")\n", t->GetName(), s.c_str());
  return s;
}

long SDKTagTableC::GetChoiceAsciiLen(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "GetChoiceAsciiLen (wTagID=0x%x) wIndex=%d)\n", tag, index);
  SDKTagBaseC* t = FindTag(tag);
  long n = static_cast<long>(t->GetChoiceText(index, 0).size()) + 1;
  Print(kIsisMsg, "GetChoiceAsciiLen (   %s Return Length=%ld)\n", t->GetName(), n);
  return n;
}

// These counts have to agree with the cases in TagGetAffect, as a caller steps its index from 0 up
// to the count.
long SDKTagTableC::TagGetAffectCount(uint16_t tag) {
  Print(kIsisMsg, "TagGetAffectCount (wTagID=0x%x)\n", tag);
  switch (tag) {
    case TAG_BITSPERSAMPLE: return 2;
    case TAG_COMPRESSION: return 1;
    case TAG_SAMPLESPERPIXEL: return 3;
    default: return 0;
  }
}

long SDKTagTableC::TagGetAffect(uint16_t tag, uint16_t index) {
  Print(kIsisMsg, "TagGetAffect (wTagID=0x%x  wIndex=%d)\n", tag, index);
  // For samples per pixel, indexes 0, 1 and 2 give bits per sample, compression and photometric
  // interpretation. An index beyond a tag's count gets the answer for index 0.
  switch (tag) {
    case TAG_BITSPERSAMPLE: return index == 1 ? TAG_PHOTOMETRICINTERPRETATION : TAG_COMPRESSION;
    case TAG_COMPRESSION: return TAG_PHOTOMETRICINTERPRETATION;
    case TAG_SAMPLESPERPIXEL:
      return index == 2 ? TAG_PHOTOMETRICINTERPRETATION : index == 1 ? TAG_COMPRESSION : TAG_BITSPERSAMPLE;
    default: return 0;
  }
}

// ---- value stack and profiles ----------------------------------------------

namespace {
// Affects the trace only: for these four tags the stack operations run without printing the name
// line.
bool NameLineOmitted(uint16_t tag) {
  return tag == TAG_XPOSITION || tag == TAG_YPOSITION || tag == TAG_WINDOW || tag == TAG_SUBWINDOW;
}
}  // namespace

// Defines one stack message. Tag 0 applies the operation to all rows, hidden ones included, in
// table order; the loop ends at the first tag that raises, with the rows before it already done.
// Another tag number must exist, or FindTag raises kNoTag.
#define SDK_STACK_OP(Fn, Op)                                                    \
  void SDKTagTableC::Fn(uint16_t tag) {                                         \
    Print(kIsisMsg, #Fn " (wTagID=0x%x)\n", tag);                               \
    if (tag == 0) {                                                             \
      Print(kIsisMsg, #Fn " (ALL)\n");                                          \
      for (const Row& r : m_rows) r.tag->Op();                                  \
      return;                                                                   \
    }                                                                           \
    SDKTagBaseC* t = FindTag(tag);                                              \
    if (!NameLineOmitted(tag)) Print(kIsisMsg, #Fn " (   %s)\n", t->GetName()); \
    t->Op();                                                                    \
  }
// Each save leaves one set on a tag's stack, to be taken off by one restore or one flush; SDKTagC
// raises kParam when either finds the stack empty.
SDK_STACK_OP(TagSaveValue, SaveValue)
SDK_STACK_OP(TagRestoreValue, RestoreValue)
SDK_STACK_OP(TagFlushValue, FlushValue)
#undef SDK_STACK_OP

void SDKTagTableC::TagSaveFileEx(const SDKProfileWriteFn& write, const char* section) {
  // Held over the whole loop, so that a persistent tag is saved whether or not it is available at
  // the moment. The scope ends with the function, also when the writer throws.
  SDKIgnoreAvailableScopeC scope(*this);
  for (const Row& r : m_rows) {
    if (!r.tag->IsPersistent()) continue;
    SDKTagRefC ref(r.tag);
    ref.SaveToProfile(write, section);
  }
}

void SDKTagTableC::TagRestoreFileEx(const SDKProfileReadFn& read, const char* section) {
  // As in saving, availability is set aside, so a stored value is not turned away because a tag it
  // depends on is restored later in the loop.
  SDKIgnoreAvailableScopeC scope(*this);
  for (const Row& r : m_rows) {
    if (!r.tag->IsPersistent()) continue;
    SDKTagRefC ref(r.tag);
    ref.RestoreFromProfile(read, section);
  }
}

// ---- scan side and value cache ---------------------------------------------

void SDKTagTableC::CopyAllScanValues() {
  for (const Row& r : m_rows) r.tag->CopyScanValues();
  // Set after the last copy and with release order, so a thread that reads the flag with acquire
  // and finds it true also sees the finished copies.
  m_bScanCopyHeld.store(true, std::memory_order_release);
}
void SDKTagTableC::FreeAllScanValues() {
  // Stores from here on may reach what the scan thread reads.
  m_bScanCopyHeld.store(false, std::memory_order_release);
  for (const Row& r : m_rows) r.tag->FreeScanValues();
}
void SDKTagTableC::EnableValueCache() {
  for (const Row& r : m_rows) {
    r.tag->m_bCacheEnabled = true;
    // Clearing the mark makes the first read after enabling fetch afresh, since DisableValueCache
    // leaves old marks in place. Tags added after this call are not switched on by it.
    r.tag->m_bCacheValid = false;
  }
  m_bValueCacheOn = true;
}
void SDKTagTableC::DisableValueCache() {
  for (const Row& r : m_rows) r.tag->m_bCacheEnabled = false;
  m_bValueCacheOn = false;
}
void SDKTagTableC::InvalidateValueCache() {
  // Discards what the tags have cached but leaves caching switched on.
  for (const Row& r : m_rows) r.tag->m_bCacheValid = false;
}
