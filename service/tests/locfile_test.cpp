// The localisation file reader: one table of files and lookups, each file
// written out as the bytes the tool reads.
#include "service/locfile.h"

#include <gtest/gtest.h>

namespace vz::svc {
namespace {

// Builds localisation files in memory, loads them into CLocFile and compares what Translate
// returns. FileBytes turns lines into UTF-16 LE bytes with a chosen line end, and kFile is the
// sample shared by the lookup and mutation tests: a list of language ids, then blocks parted by
// empty lines, each keyed by its English text. Wherever no translation applies, the English text
// itself is the expected answer. The font tests stand apart and need no file.
enum class End { CrLf, Lf, Nul };

// The file's bytes: UTF-16 LE lines with the chosen line end and mark.
std::vector<uint8_t> FileBytes(const std::vector<std::u16string>& lines, End end, bool bom) {
  std::u16string text;
  if (bom) text += u'\xFEFF';
  for (const auto& l : lines) {
    text += l;
    // The last line gets an end too, and an empty string becomes two ends in a row, which is how a
    // block is closed. With Nul that is two zero characters.
    text += end == End::CrLf ? std::u16string(u"\r\n")
            : end == End::Lf ? std::u16string(u"\n")
                             : std::u16string(1, u'\0');
  }
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(c >> 8));
  }
  return bytes;
}

// Holds traps beside the plain entries: a hexadecimal id and id 0 that must not count as
// languages, a commented-out block ahead of the real Close block, an empty French translation, and
// escapes stored as a backslash and a letter.
const std::vector<std::u16string> kFile = {
    u"' header comment",
    u"1033=English",
    u"1041=Japanese",
    u"0x0407=German",
    u"0=Nothing",
    u"2052=Chinese",
    u"1036=French",
    u"",
    u"English=OK",
    u"",
    u"English=Cancel",
    u"Japanese=\u30AD\u30E3\u30F3\u30BB\u30EB",
    u"French=Annuler",
    u"",
    u";English=Close",
    u"Japanese=comment block",
    u"",
    u"English=Close",
    u"Japanese=\u9589\u3058\u308B",
    u"French=",
    u"",
    u"English=Line one\\nLine two\\tTab \\\"quoted\\\"",
    u"French=Ligne\\nDeux",
    u"",
    u"English=Scanner Adjustment",
    u"Chinese=\u626B\u63CF\u4EEA\u8C03\u6574",
};

TEST(LocFile, LookupsInEveryEncodingOfTheFile) {
  struct Lookup {
    const char* what;
    unsigned lang;
    std::u16string english;
    std::u16string expected;
  };
  // Fallback compares the low ten bits of the id: 0x0C04 and 0x0804 (2052) both give 4, and 0x080C
  // and 0x040C (1036) both give 0x0C. 0x0419 gives 0x19, which no listed id shares, so English
  // comes back.
  const std::vector<Lookup> lookups = {
      {"exact id", 1041, u"Cancel", u"\u30AD\u30E3\u30F3\u30BB\u30EB"},
      {"0x0411 is 1041", 0x0411, u"Close", u"\u9589\u3058\u308B"},
      {"0x0C04 falls to 0x0804 by its primary language", 0x0C04, u"Scanner Adjustment",
       u"\u626B\u63CF\u4EEA\u8C03\u6574"},
      {"0x080C falls to 0x040C", 0x080C, u"Cancel", u"Annuler"},
      {"block with no translations", 1041, u"OK", u"OK"},
      {"empty translation keeps English", 1036, u"Close", u"Close"},
      {"commented English line never matches", 1041, u"Close", u"\u9589\u3058\u308B"},
      {"escapes match a text with breaks", 1036, u"Line one\nLine two\tTab \"quoted\"", u"Ligne\nDeux"},
      {"language not in the file", 0x0419, u"Cancel", u"Cancel"},
      {"hex id is not a language", 0x0407, u"Cancel", u"Cancel"},
      {"id 0 is no language", 0, u"Cancel", u"Cancel"},
      {"text without a block", 1041, u"Unknown text", u"Unknown text"},
      {"translation of the last block without an empty line", 2052, u"Scanner Adjustment",
       u"\u626B\u63CF\u4EEA\u8C03\u6574"},
  };
  for (End end : {End::CrLf, End::Lf, End::Nul})
    for (bool bom : {true, false}) {
      CLocFile loc;
      ASSERT_TRUE(loc.Load(FileBytes(kFile, end, bom)));
      // Ids keep the order of the file, not numeric order.
      EXPECT_EQ(loc.ids(), (std::vector<unsigned>{1033, 1041, 2052, 1036}));
      for (const Lookup& l : lookups)
        EXPECT_EQ(loc.Translate(l.english, l.lang), l.expected)
            << l.what << " (line end " << int(end) << ", mark " << bom << ")";
    }
}

TEST(LocFile, FilesWithoutALanguageSectionOrLines) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loads;
    size_t languages;
  };
  // Without a 1033=English line the file still loads but lists no languages, so even 1041=Japanese
  // is not counted. A file without one whole character after the mark fails to load.
  const std::vector<Case> cases = {
      {"no 1033=English line", FileBytes({u"1041=Japanese", u"", u"English=OK", u"Japanese=X"}, End::CrLf, true), true,
       0},
      {"1033=English as the last line", FileBytes({u"English=OK", u"Japanese=X", u"", u"1033=English"}, End::Lf, false),
       true, 1},
      {"empty file", {}, false, 0},
      {"only a mark", {0xFF, 0xFE}, false, 0},
      {"one odd byte", {0x41}, false, 0},
      {"odd trailing byte ignored", {'O', 0, 'K', 0, 0x41}, true, 0},
  };
  for (const Case& c : cases) {
    CLocFile loc;
    EXPECT_EQ(loc.Load(c.bytes), c.loads) << c.what;
    EXPECT_EQ(loc.ids().size(), c.languages) << c.what;
    // Checked after failed loads too: Translate must hand back the English text then, not an empty
    // one.
    EXPECT_EQ(loc.Translate(u"OK", 1041), u"OK") << c.what;
  }
  CLocFile loc;  // a line with a lone CR keeps the rest of the line
  ASSERT_TRUE(
      loc.Load(FileBytes({u"1033=English", u"1041=J\rapanese", u"", u"English=OK", u"Japanese=Y"}, End::Lf, true)));
  // Y is found only if the CR inside the name is dropped, so that the name reads Japanese; taking
  // it as a line end would split the entry.
  EXPECT_EQ(loc.Translate(u"OK", 1041), u"Y");
}

TEST(LocFile, FontText) {
  struct Case {
    std::u16string text, face;
    int size;
  };
  // The size falls back to 8 when the slash is missing or is followed by nothing, by a non-number
  // or by 0. A missing face stays empty while its size still counts.
  for (const Case& c : std::vector<Case>{{u"MS Sans Serif/8", u"MS Sans Serif", 8},
                                         {u"MS UI Gothic/9", u"MS UI Gothic", 9},
                                         {u"Tahoma", u"Tahoma", 8},
                                         {u"Tahoma/", u"Tahoma", 8},
                                         {u"Tahoma/x", u"Tahoma", 8},
                                         {u"Tahoma/0", u"Tahoma", 8},
                                         {u"/12", u"", 12}}) {
    EXPECT_EQ(SplitFontFace(c.text), c.face);
    EXPECT_EQ(GetFontSize(c.text), c.size) << std::string(c.text.begin(), c.text.end());
  }
}

// Mutated files: the reader must neither crash nor read past the bytes.
TEST(LocFile, MutatedFilesAreReadSafely) {
  const char* env = std::getenv("VZ_FUZZ_ROUNDS");
  const long rounds = env ? std::atol(env) : 2000;
  const std::vector<uint8_t> base = FileBytes(kFile, End::CrLf, true);
  // A fixed seed makes each run repeat the same edits, so a failing round can be reproduced.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (long r = 0; r < rounds; ++r) {
    std::vector<uint8_t> bytes = base;
    const int edits = 1 + next() % 16;
    for (int e = 0; e < edits; ++e) {
      // The + 1 allows an insert at the very end, and keeps the modulus from being zero once an
      // earlier edit has cut the file to nothing. Overwriting needs its own bounds check for the
      // same reason.
      const uint32_t at = next() % (bytes.size() + 1);
      switch (next() % 3) {
        case 0:
          if (at < bytes.size()) bytes[at] = uint8_t(next());
          break;
        // An inserted byte shifts all later ones, so the two halves of each following character
        // change places. About a quarter are backslashes, to reach the escape handling.
        case 1: bytes.insert(bytes.begin() + at, uint8_t(next() % 4 == 0 ? '\\' : next())); break;
        default: bytes.resize(at); break;
      }
    }
    CLocFile loc;
    // The result is ignored on purpose: lookups must also be harmless after a failed load.
    loc.Load(bytes);
    for (unsigned lang : {1041u, 0x0C04u, 1036u}) (void)loc.Translate(u"Cancel", lang);
  }
}

}  // namespace
}  // namespace vz::svc
