// The driver's localisation text file: UTF-16 lines of a language section
// ("1033=English" and the ids and names below it) and translation blocks (a
// line "English=" + the English text, then one line per language name).
// Texts stay UTF-16 throughout, so a translation shows whatever the system's
// code page is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz::svc {

class CLocFile {
 public:
  // Reads a whole file's bytes (UTF-16 little-endian, an FF FE mark
  // dropped) and appends its lines; answers false and keeps what was there
  // when there is nothing to read.
  bool Load(std::span<const uint8_t> bytes);
  bool Loaded() const { return !lines_.empty(); }
  void Clear();

  // The translation of `english` into the language `langId`, or `english`
  // when the file has none (or an empty one).
  std::u16string Translate(std::u16string_view english, unsigned langId) const;

  // The language name for an id: exact, else the primary language's
  // default sublanguage, else the first with the same primary language.
  const std::u16string* LanguageName(unsigned langId) const;

  const std::vector<std::u16string>& lines() const { return lines_; }
  const std::vector<unsigned>& ids() const { return ids_; }

 private:
  void ReadLanguages();
  std::vector<unsigned> ids_;
  std::vector<std::u16string> names_;
  std::vector<std::u16string> lines_;
};

// The font text of the run-time dialogs, "Face/size": the face and the size
// (8 when the text names none, or names no positive number).
std::u16string SplitFontFace(std::u16string_view text);
int GetFontSize(std::u16string_view text);

// The code's English texts (ASCII) as UTF-16, for lookups.
std::u16string Widen(std::string_view text);

}  // namespace vz::svc
