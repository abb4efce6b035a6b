/*
 * Decodes a UTF-16 text into lines, then looks translations up by plain searches through them.
 * Load collects the lines and has ReadLanguages rebuild the id and name lists, which run in
 * parallel by index. Translate turns a language id into a name through LanguageName, finds the
 * block of the English text and takes the line that starts with that name. Empty lines are kept,
 * since they end both the language section and each block.
 */
#include "service/locfile.h"

#include <algorithm>

namespace vz::svc {

namespace {

void ReplaceAll(std::u16string& s, std::u16string_view from, char16_t to) {
  // The search resumes after the character just put in, so a replacement is never matched again.
  for (size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, at + 1))
    s.replace(at, from.size(), 1, to);
}

// A decimal number of at most 9 digits, or -1.
long Decimal(std::u16string_view s) {
  // Nine digits at most keep the sum within a 32-bit long: 999999999 is below 2147483647.
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

}  // namespace

std::u16string Widen(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char c : text) out.push_back(char16_t(static_cast<unsigned char>(c)));
  return out;
}

void CLocFile::Clear() {
  ids_.clear();
  names_.clear();
  lines_.clear();
}

bool CLocFile::Load(std::span<const uint8_t> bytes) {
  const size_t units = bytes.size() / 2;  // an odd last byte is no character
  if (units == 0) return false;
  size_t at = 0;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) at = 1;
  std::u16string line;
  bool any = false;
  auto finish = [&] {
    // A comment line is dropped entirely and leaves no empty line, so it doesn't end the block it
    // stands in.
    if (!line.empty() && (line[0] == u'\'' || line[0] == u';')) {
      line.clear();
      return;  // a comment
    }
    if (line.find(u'\\') != std::u16string::npos) {
      ReplaceAll(line, u"\\n", u'\n');
      ReplaceAll(line, u"\\t", u'\t');
      ReplaceAll(line, u"\\\"", u'"');
    }
    lines_.push_back(std::move(line));
    line.clear();
    any = true;
  };
  for (; at < units; ++at) {
    const char16_t c = char16_t(bytes[2 * at] | (bytes[2 * at + 1] << 8));
    if (c == u'\n' || c == 0)
      finish();
    else if (c != u'\r')
      line.push_back(c);
  }
  // The last line may lack a line break.
  if (!line.empty()) finish();
  if (!any) return false;
  ReadLanguages();
  return true;
}

void CLocFile::ReadLanguages() {
  ids_.clear();
  names_.clear();
  auto first = std::find(lines_.begin(), lines_.end(), u"1033=English");
  for (auto it = first; it != lines_.end() && !it->empty(); ++it) {
    const size_t eq = it->find(u'=');
    if (eq == std::u16string::npos) continue;
    const long id = Decimal(std::u16string_view(*it).substr(0, eq));
    if (id <= 0) continue;
    ids_.push_back(unsigned(id));
    names_.push_back(it->substr(eq + 1));
  }
}

const std::u16string* CLocFile::LanguageName(unsigned langId) const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == langId) return &names_[i];
  // The low ten bits are the primary language and 0x400 is its default sublanguage: 0x0C0A is
  // looked up as 0x040A.
  const unsigned primaryDefault = (langId & 0x3FF) | 0x400;
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == primaryDefault) return &names_[i];
  for (size_t i = 0; i < ids_.size(); ++i)
    if ((ids_[i] & 0x3FF) == (langId & 0x3FF)) return &names_[i];
  return nullptr;
}

std::u16string CLocFile::Translate(std::u16string_view english, unsigned langId) const {
  const std::u16string* name = LanguageName(langId);
  if (name == nullptr || name->empty()) return std::u16string(english);
  std::u16string key = u"English=";
  key += english;
  auto block = std::find(lines_.begin(), lines_.end(), key);
  if (block == lines_.end()) return std::u16string(english);
  // The equals sign belongs to the prefix, so a name that merely begins another name doesn't match
  // its line.
  const std::u16string prefix = *name + u"=";
  for (auto it = block + 1; it != lines_.end() && !it->empty(); ++it) {
    if (it->compare(0, prefix.size(), prefix) != 0) continue;
    std::u16string text = it->substr(prefix.size());
    return text.empty() ? std::u16string(english) : text;
  }
  return std::u16string(english);
}

std::u16string SplitFontFace(std::u16string_view text) { return std::u16string(text.substr(0, text.find(u'/'))); }

int GetFontSize(std::u16string_view text) {
  const size_t slash = text.find(u'/');
  if (slash == std::u16string_view::npos) return 8;
  const long v = Decimal(text.substr(slash + 1));
  // "Arial/9" gives 9, while "/100" and "/9.5" both fall back to 8.
  return v > 0 && v < 100 ? int(v) : 8;
}

}  // namespace vz::svc
