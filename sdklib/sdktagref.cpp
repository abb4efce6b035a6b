// The pass over every version of a tag, and a tag's entries in a profile
// section ("Name(i)(j)" with "Name(i)(j).Length" for arrays).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdklib/sdktags.h"

using sdktagerr::Raise;

// Walks a tag through its versions by writing values into its index tags, since those select which
// version the tag shows. A pass starts with FirstVersion and repeats NextVersion until it answers
// false. By then each index tag it moved holds its earlier value again; AbandonPass does the same
// for a pass cut short. Save and restore run their work once per version, under a key built from
// the index tags' current values. With a fixed count of 0 or more, a pass visits a single version.
SDKTagRefC::SDKTagRefC(SDKTagBaseC* tag, long element, int fixedCount, const long* fixed)
    : m_pTag(tag), m_lElement(element), m_nFixed(fixedCount) {
  for (int k = 0; k < 3 && fixed && k < fixedCount; ++k) m_lFixed[k] = fixed[k];
}

long SDKTagRefC::IndexChoiceValue(int k, long position) const {
  SDKChoicePtrC c;
  m_pTag->IndexRecord(k).tag->GetChoice(c);
  return c ? static_cast<long>(c->GetLong(position)) : 0;
}

void SDKTagRefC::FirstVersion() {
  if (m_nFixed < 0) {
    ResetFrom(0);
    return;
  }
  int n = std::min(m_nFixed, std::min(3, m_pTag->IndexTagCount()));
  // Only the first n index tags are moved; with a fixed count of 0 the pass works on the version
  // showing now.
  for (int k = 0; k < n; ++k) {
    SDKTagBaseC* t = m_pTag->IndexRecord(k).tag;
    m_lSaved[k] = t->GetLong(0);
    m_bSavedValid[k] = true;
    t->SetLong(0, m_lFixed[k]);
  }
}

// Index tags before k keep their values. Each choice is fetched afresh, after the earlier index
// tags have been set.
void SDKTagRefC::ResetFrom(int k) {
  for (int j = k; j < m_pTag->IndexTagCount() && j < 3; ++j) {
    SDKTagBaseC* t = m_pTag->IndexRecord(j).tag;
    m_lSaved[j] = t->GetLong(0);
    m_bSavedValid[j] = true;
    m_lCounter[j] = 0;
    t->SetLong(0, IndexChoiceValue(j, 0));
  }
}

bool SDKTagRefC::NextVersion() {
  if (m_nFixed >= 0) {
    AbandonPass();
    return false;
  }
  return AdvanceAt(std::min(3, m_pTag->IndexTagCount()) - 1);
}

// Works like an odometer with the last index record fastest: two index tags of two choices each
// give positions 0,0 then 0,1 then 1,0 then 1,1. With no index tags k starts at -1, so the pass
// ends after one version.
bool SDKTagRefC::AdvanceAt(int k) {
  if (k < 0) return false;
  SDKTagBaseC* t = m_pTag->IndexRecord(k).tag;
  ++m_lCounter[k];
  if (m_lCounter[k] < m_pTag->IndexRecord(k).count) {
    t->SetLong(0, IndexChoiceValue(k, m_lCounter[k]));
    if (k < m_pTag->IndexTagCount() - 1) ResetFrom(k + 1);
    return true;
  }
  // The earlier value goes back before the carry, so that the ResetFrom following a successful
  // carry saves that value again and not the last choice.
  t->SetLong(0, m_lSaved[k]);
  m_bSavedValid[k] = false;
  return AdvanceAt(k - 1);
}

void SDKTagRefC::AbandonPass() {
  for (int k = std::min(3, m_pTag->IndexTagCount()) - 1; k >= 0; --k) {
    // Skips index tags already put back, so a second call changes nothing.
    if (!m_bSavedValid[k]) continue;
    m_pTag->IndexRecord(k).tag->SetLong(0, m_lSaved[k]);
    m_bSavedValid[k] = false;
  }
}

// Reads the live index values, so it is right only while the pass stands on the version. The
// numbers are choice values, not positions.
std::string SDKTagRefC::VersionKey() const {
  std::string key = m_pTag->GetName();
  for (int k = 0; k < m_pTag->IndexTagCount(); ++k) {
    char b[24];
    snprintf(b, sizeof b, "(%ld)", m_pTag->IndexRecord(k).tag->GetLong(0));
    key += b;
  }
  return key;
}

namespace {
// Runs one pass, putting the index tags back when an error ends it.
template <class F>
void EachVersion(SDKTagRefC& ref, F f) {
  ref.FirstVersion();
  try {
    do {
      f();
    } while (ref.NextVersion());
  } catch (...) {
    ref.AbandonPass();
    throw;
  }
}
}  // namespace

void SDKTagRefC::SaveToProfile(const SDKProfileWriteFn& write, const char* section) {
  EachVersion(*this, [&] {
    std::string key = VersionKey();
    long type = m_pTag->GetType();
    // A text's GetLength counts characters plus one, not elements, so text is one value and gets
    // no Length entry.
    long n = type == sdktype::kAscii ? 1 : m_pTag->GetLength();
    if (n != 1) {
      char len[24];
      snprintf(len, sizeof len, "%ld", n);
      int r = write(section, (key + ".Length").c_str(), len);
      if (r < 0) Raise(r);
    }
    std::string value;
    if (type == sdktype::kAscii) {
      value = m_pTag->GetStoredAscii();
    } else if (sdktype::IsLongType(type) || type == sdktype::kRational) {
      for (long i = 0; i < n; ++i) {
        char b[32];
        if (type == sdktype::kRational) {
          SDKRationalC r = m_pTag->GetStoredRational(i);
          // A denominator of 1 is left out: 300/1 is written as "300", 1/2 as "1/2".
          if (r.Den() == 1)
            snprintf(b, sizeof b, "%ld", r.Num());
          else
            snprintf(b, sizeof b, "%ld/%ld", r.Num(), r.Den());
        } else {
          snprintf(b, sizeof b, "%ld", m_pTag->GetStoredLong(i));
        }
        if (i) value += ' ';
        value += b;
      }
    }
    int r = write(section, key.c_str(), value.c_str());
    if (r < 0) Raise(r);
  });
}

namespace {
// Reads a key whole, growing the buffer while the reader fills it.
std::string ReadKey(const SDKProfileReadFn& read, const char* section, const std::string& key, int& result) {
  std::vector<char> buf(64);
  while (true) {
    result = read(section, key.c_str(), "", buf.data(), static_cast<int>(buf.size()));
    if (result < 0) return std::string();
    // A result of size - 1 may be a cut text, so 63 characters in the first 64-byte buffer cause
    // another read with 128.
    if (result < static_cast<int>(buf.size()) - 1) break;
    if (buf.size() >= (1u << 24)) Raise(sdktagerr::kNoMemory);
    buf.resize(buf.size() * 2);
  }
  buf.back() = '\0';
  return std::string(buf.data());
}
// Number of blank-separated values in a profile value text.
long CountPieces(const std::string& text) {
  long n = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) ++n;
  return n;
}
}  // namespace

void SDKTagRefC::RestoreFromProfile(const SDKProfileReadFn& read, const char* section) {
  EachVersion(*this, [&] {
    std::string key = VersionKey();
    long type = m_pTag->GetType();
    int r = 0;
    std::string len = ReadKey(read, section, key + ".Length", r);
    if (r < 0) Raise(r);
    const bool hasLength = r > 0 && !len.empty() && type != sdktype::kAscii;
    std::string value = ReadKey(read, section, key, r);
    if (r < 0) Raise(r);
    if (hasLength) {
      // A length from the file is used only within what the tag's
      // choice allows or the values the key holds (what a save wrote);
      // anything else keeps the current length.
      long n = std::strtol(len.c_str(), nullptr, 10);
      // With a default length of 1 and the value "10 20 30", a Length of 3 is taken and 5000 is
      // ignored.
      long limit = std::max({m_pTag->GetLengthDefault(), CountPieces(value), 1L});
      if (n >= 1 && n <= limit) m_pTag->SetLength(n);
    }
    // Leaves only this version's step; the pass goes on to the next.
    if (value.empty()) return;
    if (type == sdktype::kAscii) {
      m_pTag->SetStoredAscii(value.c_str());
      return;
    }
    if (!sdktype::IsLongType(type) && type != sdktype::kRational) return;
    // Asked after SetLength, so the loop covers the restored length.
    long n = m_pTag->GetLength();
    const char* p = value.c_str();
    for (long j = 0; j < n; ++j) {
      while (*p == ' ') ++p;
      // When the text runs out early, the remaining elements are not written.
      if (!*p) break;
      char* end = nullptr;
      // Characters after the number are skipped up to the next blank, so a long tag reads "3/2" as
      // 3.
      long num = std::strtol(p, &end, 10);
      if (end == p) break;
      p = end;
      if (type == sdktype::kRational) {
        long den = 1;
        if (*p == '/') {
          den = std::strtol(p + 1, &end, 10);
          p = end;
        }
        m_pTag->SetStoredRational(j, SDKRationalC(num, den));
      } else {
        m_pTag->SetStoredLong(j, num);
      }
      while (*p && *p != ' ') ++p;
    }
  });
}
