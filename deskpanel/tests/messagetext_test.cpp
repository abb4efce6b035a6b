// The language message file: line ends, quotes, UTF-16, long lines, missing
// ids and texts used as formats.
#include "deskpanel/messagetext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vz::panel {
namespace {

// Checks how numbered texts are parsed from raw bytes, looked up by id and, where a text serves as
// a printf format, accepted or replaced. The helpers here turn string literals into the byte
// vectors that MessageFile::Parse takes, and supply the converter passed as its second argument.
// The parsing tests then go through Find, while the later ones feed a parsed file to LookUpText or
// hand texts straight to ChooseFormat. Most tests are tables of cases, so a new rule usually needs
// just another row.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Latin-1 stands in for the ANSI code page.
std::string Latin1(std::u16string_view w) {
  std::string s;
  // Code units from 256 up have no Latin-1 byte and become '?', so a lost character shows up in a
  // comparison.
  for (char16_t c : w) s.push_back(c < 256 ? char(c) : '?');
  return s;
}

std::vector<uint8_t> Utf16(const std::string& s) {
  // FF FE is the little-endian byte order mark; each input byte then becomes a code unit with a
  // zero high byte, so DF turns into DF 00.
  std::vector<uint8_t> b = {0xFF, 0xFE};
  for (unsigned char c : s) {
    b.push_back(c);
    b.push_back(0);
  }
  return b;
}

TEST(MessageFileTest, Entries) {
  struct Case {
    const char* what;
    std::string file;
    int id;
    const char* text;  // null: not in the file
  };
  // Quotes go only as a pair, and an id needs a blank after it. "12 " is an entry with an empty
  // text, which differs from a missing one. The huge id is looked up as 0 to show that an
  // overflowing number does not end up there.
  const Case cases[] = {
      {"CR LF with quotes", "  2   \"Panel\"\r\n", 2, "Panel"},
      {"LF alone keeps every character", "2 Panel\n3 Simplex\n", 2, "Panel"},
      {"LF alone, second line", "2 Panel\n3 Simplex\n", 3, "Simplex"},
      {"last line without an end", "2 Panel\r\n3 Simplex", 3, "Simplex"},
      {"tabs between id and text", "\t7\t\tBrightness\r\n", 7, "Brightness"},
      {"one quote stays", "5 \"Batch separator\r\n", 5, "\"Batch separator"},
      {"first entry counts", "4 One\r\n4 Two\r\n", 4, "One"},
      {"no blank after the id", "9Text\r\n", 9, nullptr},
      {"comment lines", "; 2 Panel\r\n# 2 x\r\n", 2, nullptr},
      {"empty text", "12 \r\n", 12, ""},
      {"a CR inside the text stays", "8 a\rb\n", 8, "a\rb"},
      {"huge id", "99999999999 x\r\n", 0, nullptr},
  };
  for (const Case& c : cases) {
    const MessageFile f = MessageFile::Parse(Bytes(c.file), Latin1);
    const auto t = f.Find(c.id);
    if (c.text) {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(t.has_value()) << c.what;
      EXPECT_EQ(*t, c.text) << c.what;
    } else {
      EXPECT_FALSE(t.has_value()) << c.what;
    }
  }
}

TEST(MessageFileTest, Utf16GivesTheSameTextsAsAnsi) {
  const std::string text = "1 Arial/9\r\n2 \"Marquell\"\r\n16 Schwarz/Wei\xDF\r\n";
  const MessageFile ansi = MessageFile::Parse(Bytes(text), Latin1);
  const MessageFile wide = MessageFile::Parse(Utf16(text), Latin1);
  for (int id : {1, 2, 16}) EXPECT_EQ(ansi.Find(id), wide.Find(id)) << id;
  // Two empty optionals would also compare equal above, so one text is pinned to its value, with a
  // character beyond ASCII.
  EXPECT_EQ(*wide.Find(16), "Schwarz/Wei\xDF");
  EXPECT_EQ(wide.size(), 3u);
}

TEST(MessageFileTest, LongLinesAndLongFiles) {
  // A 300-character text: the first 255 characters of the line form the
  // entry, the rest is a further line, here one that is itself an entry.
  const std::string line = "5 " + std::string(253, 'a') + "6 tail\r\n";
  const MessageFile f = MessageFile::Parse(Bytes(line), Latin1);
  // "5 " takes 2 of the 255 characters, which leaves 253 for the text.
  EXPECT_EQ(f.Find(5)->size(), 253u);
  EXPECT_EQ(*f.Find(6), "tail");
  // Only the first 10236 bytes of a file are read.
  std::string big(10236 - 6, ' ');
  // 10230 blanks and the 5 bytes of "\n1 a\n" make 10235, so the limit falls just after the digit
  // 2. That id has no blank behind it and gives no entry.
  big += "\n1 a\n2 bbbbbbb\n";
  const MessageFile g = MessageFile::Parse(Bytes(big), Latin1);
  EXPECT_EQ(*g.Find(1), "a");
  EXPECT_FALSE(g.Find(2).has_value());
}

TEST(MessageFileTest, MissingIdsFallBackToTheStringTable) {
  const MessageFile f = MessageFile::Parse(Bytes("2 Paneel\r\n"), Latin1);
  // The return type is spelled out because the branches return a literal and nullopt, from which
  // no common type can be deduced.
  auto table = [](int id) -> std::optional<std::string> {
    if (id == 2) return "Marquell";
    if (id == 3) return "Simplex";
    return std::nullopt;
  };
  struct Case {
    const MessageFile* file;
    int id;
    const char* text;
    bool found;
  };
  // The file wins over the table, and a null file goes straight to the table. An id in neither
  // gives "#" and the decimal id with found false, so there is still something to show.
  const Case cases[] = {{&f, 2, "Paneel", true},
                        {&f, 3, "Simplex", true},
                        {&f, 1028, "#1028", false},
                        {nullptr, 2, "Marquell", true},
                        {nullptr, 77, "#77", false}};
  for (const Case& c : cases) {
    const MessageLookup got = LookUpText(c.id, c.file, table);
    EXPECT_EQ(got.text, c.text) << c.id;
    EXPECT_EQ(got.found, c.found) << c.id;
  }
  EXPECT_EQ(MessageFileName(0x0411), "msg0411.txt");
  // The second argument picks the candidate: 0 the full id, 1 the id without its sublanguage bits
  // (0x0411 & 0x03FF = 0x0011), 2 the fixed 0x0009, English.
  EXPECT_EQ(MessageFileLanguage(0x0411, 0), 0x0411u);
  EXPECT_EQ(MessageFileLanguage(0x0411, 1), 0x0011u);
  EXPECT_EQ(MessageFileLanguage(0x0411, 2), 0x0009u);
}

TEST(MessageFileTest, FileTextsAreFormatsOnlyWhenTheirConversionsMatch) {
  struct Case {
    const char* file;
    const char* builtIn;
    const char* chosen;
  };
  // Conversions must agree in number, order and argument type, since the caller's arguments are
  // fixed by the built-in text. Flags, width and x against X may differ; "%ld" for "%d", or a "*"
  // that takes an extra argument, brings the built-in text back.
  const Case cases[] = {
      {"Kann %s nicht laden (%d)", "Could not load %s (%d)", "Kann %s nicht laden (%d)"},
      {"Fehler %d beim Laden von %s", "Could not load %s (%d)", "Could not load %s (%d)"},
      {"Kann %s %s nicht laden", "Could not load %s (%d)", "Could not load %s (%d)"},
      {"ASPI-Fehler %#04X", "ASPI Error %#02x", "ASPI-Fehler %#04X"},
      {"%n%s%d", "Could not load %s (%d)", "Could not load %s (%d)"},
      {"%*d %s", "%d %s", "%d %s"},
      {"100%% %s (%d)", "Could not load %s (%d)", "100%% %s (%d)"},
      {"trailing %", "Could not load %s (%d)", "Could not load %s (%d)"},
      {"%ld %s", "%d %s", "%d %s"},
      // Widths and precisions no text can fill are cut to a text's length.
      {"%s %100000000d", "Could not load %s (%d)", "%s %255d"},
      {"%-99999999999999999999s %.4000000000d", "Could not load %s (%d)", "%-255s %.255d"},
      {"%0300d%.2s", "%d %s", "%0255d%.2s"},
  };
  for (const Case& c : cases) {
    const std::string chosen = ChooseFormat(std::string(c.file), c.builtIn);
    EXPECT_EQ(chosen, c.chosen) << c.file;
    // What it gives fits a bounded buffer.
    const bool textFirst = FormatConversions(chosen) == "si";
    // With a null buffer and size 0, snprintf only returns the length. The arguments must follow
    // the format's order, hence two calls; a format with a single number ignores the extra "x".
    // Two fields cut to 255 and a blank give 511, below the limit of 600.
    const int length = textFirst ? std::snprintf(nullptr, 0, chosen.c_str(), "x", 1)
                                 : std::snprintf(nullptr, 0, chosen.c_str(), 1, "x");
    EXPECT_LT(length, 600) << c.file;
  }
  // Without a file text the built-in format is used as it is.
  EXPECT_EQ(ChooseFormat(std::nullopt, "x %d"), "x %d");
}

}  // namespace
}  // namespace vz::panel
