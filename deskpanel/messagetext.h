// The panel's message texts: the language message file, its parser, and the
// choice between a file text and the built-in one. Portable; the conversion
// of a UTF-16 file to the ANSI code page is given by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vz::panel {

inline constexpr size_t kMessageFileBuffer = 10240;
inline constexpr size_t kMessageFileMaxRead = kMessageFileBuffer - 4;
inline constexpr size_t kMessageLineChars = 255;  // characters read per line
inline constexpr size_t kMessageTextChars = 255;

// UTF-16 little-endian text to the system's ANSI code page.
using AnsiConverter = std::function<std::string(std::u16string_view)>;

// The file names tried for a language: "msg%04x.txt" for the language, its
// primary language (low 10 bits) and English (9).
std::string MessageFileName(uint32_t languageId);
uint32_t MessageFileLanguage(uint32_t languageId, int attempt);  // attempt 0, 1, 2

class MessageFile {
 public:
  // Parses the file's bytes (at most kMessageFileMaxRead are taken). Lines
  // end with LF, CR LF or the end of the file; a line is read in pieces of
  // kMessageLineChars characters, the rest counting as a further line. An
  // entry is a decimal id, blanks or tabs, and the text; a text between
  // double quotes loses them. The first entry of an id counts.
  static MessageFile Parse(std::span<const uint8_t> bytes, const AnsiConverter& toAnsi);

  std::optional<std::string> Find(int id) const;
  size_t size() const { return texts_.size(); }

 private:
  std::map<int, std::string> texts_;
};

// A text looked up by id: from the file when it has the id, else from the
// string table; "#<id>" and found = false when neither has it.
struct MessageLookup {
  std::string text;
  bool found = false;
};
MessageLookup LookUpText(int id, const MessageFile* file, const std::function<std::optional<std::string>(int)>& table);

// The conversions of a printf format, in order ("%s - %d" gives "sd"); no
// value when the format has a conversion the panel never passes (%n, '*'
// widths, length modifiers, unknown letters) or ends inside one.
std::optional<std::string> FormatConversions(std::string_view format);
// The format with every width and precision cut to kMessageTextChars: what
// it gives stays within a bounded buffer whatever the file asked for.
std::string BoundFormatWidths(std::string_view format);
// The text to use as a format: the file's text (its widths bounded) only
// when its conversions are those of the built-in text, else the built-in
// text.
std::string ChooseFormat(const std::optional<std::string>& fileText, const std::string& builtIn);

}  // namespace vz::panel
