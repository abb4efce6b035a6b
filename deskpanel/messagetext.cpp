/*
 * Turns the bytes of a language message file into a map from id to text and decides which text the
 * panel shows. Parse decodes the bytes, splits them into lines and hands each piece to ParseEntry;
 * Find then serves LookUpText, which falls back to the string table. Texts used as printf formats
 * go through ChooseFormat, which compares conversions before it lets a file text replace the
 * built-in one.
 */
#include "deskpanel/messagetext.h"

#include <algorithm>
#include <cstdio>

namespace vz::panel {

// For 0x0C07 the attempts give 0x0C07, 0x0007 and 9; an attempt other than 0 or 1 gives 9.
uint32_t MessageFileLanguage(uint32_t languageId, int attempt) {
  switch (attempt) {
    case 0: return languageId & 0xFFFF;
    case 1: return languageId & 0x3FF;
    default: return 9;
  }
}

std::string MessageFileName(uint32_t languageId) {
  char b[32];
  std::snprintf(b, sizeof b, "msg%04x.txt", unsigned(languageId & 0xFFFF));
  return b;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One entry line: the id and its text, or nothing.
std::optional<std::pair<int, std::string>> ParseEntry(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size() || !IsDigit(line[at])) return std::nullopt;
  long long id = 0;
  while (at < line.size() && IsDigit(line[at])) {
    id = id * 10 + (line[at] - '0');
    // Checked after each digit, so id stays far below the limit of long long and the cast to int
    // below keeps its value.
    if (id > 0x7FFFFFFF) return std::nullopt;
    ++at;
  }
  // A blank must follow the id: "12abc" and a bare "12" are no entries, while "12 " is one with an
  // empty text.
  if (at >= line.size() || !IsBlank(line[at])) return std::nullopt;
  while (at < line.size() && IsBlank(line[at])) ++at;
  std::string text(line.substr(at));
  // The size check keeps a lone quote from being taken as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.size() > kMessageTextChars) text.resize(kMessageTextChars);
  return std::pair{int(id), std::move(text)};
}

}  // namespace

MessageFile MessageFile::Parse(std::span<const uint8_t> bytes, const AnsiConverter& toAnsi) {
  bytes = bytes.first(std::min(bytes.size(), kMessageFileMaxRead));
  std::string text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string wide;
    // Low byte first: 41 00 gives U+0041. An odd last byte is dropped, and a zero character ends
    // the text.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
      if (c == 0) break;
      wide.push_back(c);
    }
    // Without a converter a UTF-16 file yields no entries.
    text = toAnsi ? toAnsi(wide) : std::string();
  } else {
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Without a zero byte find gives npos, the largest size_t, so the minimum keeps the whole
    // text.
    text.resize(std::min(text.size(), text.find('\0')));
  }
  MessageFile file;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A long line is read in pieces; each piece counts as a line of its own.
    for (size_t piece = 0; piece < line.size() || piece == 0; piece += kMessageLineChars) {
      // emplace leaves an id that is already in the map untouched, which is what makes the first
      // entry win.
      if (auto entry = ParseEntry(line.substr(piece, kMessageLineChars))) file.texts_.emplace(std::move(*entry));
      if (line.empty()) break;
    }
    start = lastLine ? text.size() : end + 1;
  }
  return file;
}

std::optional<std::string> MessageFile::Find(int id) const {
  auto it = texts_.find(id);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

// An empty text in the file still counts as found and hides the table's. Both file and table may
// be missing.
MessageLookup LookUpText(int id, const MessageFile* file, const std::function<std::optional<std::string>(int)>& table) {
  std::optional<std::string> t;
  if (file) t = file->Find(id);
  if (!t && table) t = table(id);
  if (t) return {t->substr(0, kMessageTextChars), true};
  return {"#" + std::to_string(id), false};
}

// "%s: %04x%%" gives "si": integer conversions and %c share one letter because each takes an int,
// so a translation may swap %d for %x.
std::optional<std::string> FormatConversions(std::string_view f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return std::nullopt;
    if (f[i] == '%') continue;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) ++i;
    while (i < f.size() && IsDigit(f[i])) ++i;
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && IsDigit(f[i])) ++i;
    }
    if (i >= f.size()) return std::nullopt;
    const char c = f[i];
    if (std::string_view("diuxXoc").find(c) != std::string_view::npos)
      out += 'i';  // takes an int
    else if (c == 's')
      out += 's';
    else
      return std::nullopt;
  }
  return out;
}

std::string BoundFormatWidths(std::string_view f) {
  std::string out;
  size_t i = 0;
  // A run of digits, written back no larger than a text can be.
  const auto number = [&] {
    size_t value = 0;
    const size_t start = i;
    // Capping at each digit also prevents overflow: "%-5000s" runs through 5, 50, 255, 255 and
    // comes out as "%-255s".
    for (; i < f.size() && IsDigit(f[i]); ++i) value = std::min(value * 10 + size_t(f[i] - '0'), kMessageTextChars);
    if (i > start) out += std::to_string(value);
  };
  while (i < f.size()) {
    if (f[i] != '%') {
      out += f[i++];
      continue;
    }
    out += f[i++];
    if (i < f.size() && f[i] == '%') {
      out += f[i++];
      continue;
    }
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) out += f[i++];
    number();
    if (i < f.size() && f[i] == '.') {
      out += f[i++];
      number();
    }
  }
  return out;
}

// A built-in text with an unsupported conversion has no signature to match, so it is used whatever
// the file holds.
std::string ChooseFormat(const std::optional<std::string>& fileText, const std::string& builtIn) {
  if (!fileText) return builtIn;
  const auto mine = FormatConversions(builtIn);
  const auto theirs = FormatConversions(*fileText);
  return mine && theirs && *mine == *theirs ? BoundFormatWidths(*fileText) : builtIn;
}

}  // namespace vz::panel
