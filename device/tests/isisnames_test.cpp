/*
 * Checks the text the log shows for ISIS messages: the name of a message number, the name of a tag
 * number, and the whole line built from both with its arguments and status. GetMessageName also
 * returns the kind of argument a message carries, and the line tests go through those kinds one by
 * one. To keep the name tables complete, DefinedNumbers reads the constants out of the project's
 * own headers at run time, so a constant added there without a name makes a test fail.
 */
#include "device/isisnames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "isis/sdkisis.h"

namespace {

TEST(IsisNames, MessageNamesAndKinds) {
  char name[64];
  EXPECT_EQ(vz::GetMessageName(PIX_TAG_SET_LONG, name, sizeof name), vz::kArgTagValue);
  EXPECT_STREQ(name, "PIX_TAG_SET_LONG");
  EXPECT_EQ(vz::GetMessageName(VTQ_DRV_STI_LOCK, name, sizeof name), vz::kArgPlain);
  EXPECT_STREQ(name, "VTQ_DRV_STI_LOCK");
  EXPECT_EQ(vz::GetMessageName(0x999, name, sizeof name), vz::kArgPlain);
  EXPECT_STREQ(name, "Message:0x999");
  // Without a buffer there is nowhere to put the name, and the answer is -1 instead of a kind.
  EXPECT_EQ(vz::GetMessageName(0x999, nullptr, 0), -1);
}

// The numbers of the constants a header defines with the given type and
// prefix (for example "uint16_t" and "TAG_").
std::vector<std::pair<std::string, uint32_t>> DefinedNumbers(const char* header, const char* type, const char* prefix) {
#ifdef _WIN32
  // VZ_SOURCE_DIR has no drive letter of its own here; the Windows build reaches the source tree
  // through drive Z:.
  std::ifstream in(std::string("Z:") + VZ_SOURCE_DIR + "/" + header);
#else
  std::ifstream in(std::string(VZ_SOURCE_DIR) + "/" + header);
#endif
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // The prefix goes into the pattern unescaped, so it may be an expression itself. Its groups must
  // be non-capturing, or group 1 would no longer be the name and group 2 the number.
  const std::regex row(std::string("inline constexpr ") + type + " (" + prefix + "\\w+) = (0x[0-9A-Fa-f]+|[0-9]+);");
  std::vector<std::pair<std::string, uint32_t>> out;
  // Base 0 lets stoul take both forms the pattern admits, 0x11a as well as 282.
  for (std::sregex_iterator i(s.begin(), s.end(), row), end; i != end; ++i)
    out.emplace_back((*i)[1], static_cast<uint32_t>(std::stoul((*i)[2], nullptr, 0)));
  return out;
}

// The log names every message and tag number the project defines.
TEST(IsisNames, EveryDefinedNumberHasItsName) {
  // The lookahead leaves out the PIX_ERR_ and VTQ_ERR_ constants, which are not messages.
  const auto messages = DefinedNumbers("isis/sdkisis.h", "uint32_t", "(?:PIX|VTQ)_(?!ERR_)");
  // A header that could not be opened gives an empty list, and the loop below would then pass
  // without checking anything.
  ASSERT_GE(messages.size(), 70u);  // the header was read
  for (const auto& [name, number] : messages) {
    char text[64];
    vz::GetMessageName(number, text, sizeof text);
    EXPECT_STREQ(text, name.c_str());
  }
  const auto tags = DefinedNumbers("isis/tagnumbers.h", "uint16_t", "TAG_");
  ASSERT_GE(tags.size(), 100u);
  // Only the start is compared: a number without a name comes back as bare hexadecimal, as 0x7ffe
  // does in the next test.
  for (const auto& [name, number] : tags) EXPECT_EQ(vz::TagName(number).rfind("TAG_", 0), 0u) << name;
  EXPECT_EQ(vz::TagName(0x1586), "TAG_COLOR_SRGB (0x1586)");
  EXPECT_EQ(vz::TagName(0x604), "TAG_CONFIG_4 (0x604)");
  // Numbers the framework's tables and files use without a constant here.
  EXPECT_EQ(vz::TagName(0x69C), "TAG_BAR_TYPE (0x69c)");
  EXPECT_EQ(vz::TagName(0x548), "TAG_DITHER_PATTERN1 (0x548)");
  EXPECT_EQ(vz::TagName(0x518), "TAG_DITHER_LENGTH1 (0x518)");
  EXPECT_EQ(vz::TagName(0x538), "TAG_DITHER_WIDTH1 (0x538)");
}

TEST(IsisNames, TagNamesWithChoiceIndexes) {
  EXPECT_EQ(vz::TagName(0x11a), "TAG_XRESOLUTION (0x11a)");
  // The low word is the tag, 0x011a, and the high word the choice: 0xFFFF low, 0xFFFE high, 0xFFFD
  // step, anything else a plain index.
  EXPECT_EQ(vz::TagName(0xFFFE011a), "TAG_XRESOLUTION (0x11a) (HIWORD = PIXCHOICE_HIGH)");
  EXPECT_EQ(vz::TagName(0xFFFD0100), "TAG_IMAGEWIDTH (0x100) (HIWORD = PIXCHOICE_STEP)");
  EXPECT_EQ(vz::TagName(0xFFFF0100), "TAG_IMAGEWIDTH (0x100) (HIWORD = PIXCHOICE_LOW)");
  EXPECT_EQ(vz::TagName(0x00030100), "TAG_IMAGEWIDTH (0x100) (HIWORD = 0x03)");
  EXPECT_EQ(vz::TagName(0x7ffe), "0x007ffe");
  EXPECT_EQ(vz::GetTagName(1, nullptr, 10), -1);
}

TEST(IsisNames, NamesGoToTheCallersBuffer) {
  char a[64], b[64];
  vz::GetTagName(0x11a, a, sizeof a);
  vz::GetTagName(0x100, b, sizeof b);
  // Checked after the second call: a shared static buffer would show TAG_IMAGEWIDTH in both.
  EXPECT_STREQ(a, "TAG_XRESOLUTION (0x11a)");
  EXPECT_STREQ(b, "TAG_IMAGEWIDTH (0x100)");
  char tiny[8];
  vz::GetTagName(0x11a, tiny, sizeof tiny);
  // Eight bytes hold seven characters and the terminating zero; the rest is cut off.
  EXPECT_STREQ(tiny, "TAG_XRE");
}

TEST(IsisNames, MessageLinesByArgumentKind) {
  int32_t value = 200;
  int32_t ok = 0;
  // A null status marks the line as "in". The value of a GET message is not filled in yet, so
  // dashes stand for it.
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_LONG, 0x11a, &value, nullptr),
            "ISISMSG: in  ----------: PIX_TAG_GET_LONG; TAG_XRESOLUTION (0x11a), ----");
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_LONG, 0x11a, &value, &ok),
            "ISISMSG: out 00000000: PIX_TAG_GET_LONG; TAG_XRESOLUTION (0x11a), 200 (0x0000c8)");
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_LONG, 0x11a, nullptr, &ok),
            "ISISMSG: out 00000000: PIX_TAG_GET_LONG; TAG_XRESOLUTION (0x11a), NULL");
  // A SET_LONG carries its number in the pointer argument itself, while GET_LONG points to it;
  // hence the cast of -5.
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_SET_LONG, 0x100, reinterpret_cast<void*>(intptr_t{-5}), nullptr),
            "ISISMSG: in  ----------: PIX_TAG_SET_LONG; TAG_IMAGEWIDTH (0x100), -5 (0xfffffffb)");
  int32_t rational[2] = {300, 1};
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_SET_RATIONAL, 0x11b, rational, nullptr),
            "ISISMSG: in  ----------: PIX_TAG_SET_RATIONAL; TAG_YRESOLUTION (0x11b), 300/1");
  // Here the second argument is not a tag but the address of a text, printed in quotes.
  EXPECT_EQ(vz::FormatIsisMessage(PIX_DRV_PERMS, reinterpret_cast<uintptr_t>("VZ-5280CII"), nullptr, nullptr),
            "ISISMSG: in  ----------: PIX_DRV_PERMS; \"VZ-5280CII\", 00000000");
  EXPECT_EQ(vz::FormatIsisMessage(0x999, 1, nullptr, nullptr),
            "ISISMSG: in  ----------: Message:0x999; 0x000001, 00000000");
  // A status other than zero is printed with 0x in front, zero as eight plain digits.
  int32_t failed = static_cast<int32_t>(0xEEB60000);
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_SET_ASCII, 0x50e, nullptr, &failed),
            "ISISMSG: out 0xeeb60000: PIX_TAG_SET_ASCII; TAG_PAGESIZE (0x50e), NULL");
  // A 16-bit answer: a count, or the number of a tag affected.
  uint16_t count = 3, affected = 0x11b;
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_AFFECTCOUNT, 0x11a, &count, nullptr),
            "ISISMSG: in  ----------: PIX_TAG_GET_AFFECTCOUNT; TAG_XRESOLUTION (0x11a), ----");
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_AFFECTCOUNT, 0x11a, &count, &ok),
            "ISISMSG: out 00000000: PIX_TAG_GET_AFFECTCOUNT; TAG_XRESOLUTION (0x11a), 3 (0x03)");
  // The same 16-bit answer is read as a tag number here: 0x11b prints as TAG_YRESOLUTION, not as
  // 283.
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_AFFECT, 0x11a, &affected, &ok),
            "ISISMSG: out 00000000: PIX_TAG_GET_AFFECT; TAG_XRESOLUTION (0x11a), TAG_YRESOLUTION (0x11b)");
  EXPECT_EQ(vz::FormatIsisMessage(PIX_TAG_GET_AFFECT, 0x11a, nullptr, &ok),
            "ISISMSG: out 00000000: PIX_TAG_GET_AFFECT; TAG_XRESOLUTION (0x11a), NULL");
  EXPECT_EQ(vz::FormatIsisMessage(PIX_DRV_GET_STRING, 2, "text", nullptr),
            "ISISMSG: in  ----------: PIX_DRV_GET_STRING; 0x000002, \"text\"");
}

TEST(IsisNames, TextArgumentsAreBoundedTo200Characters) {
  const std::string longText(300, 'a');
  const std::string line = vz::FormatIsisMessage(PIX_TAG_SET_ASCII, 0x50e, longText.c_str(), nullptr);
  // The closing quote right after 200 characters shows that the cut text is still quoted properly.
  EXPECT_NE(line.find("\"" + std::string(200, 'a') + "\""), std::string::npos);
  EXPECT_EQ(line.find(std::string(201, 'a')), std::string::npos);
}

TEST(IsisNames, HexDumpLine) {
  const uint8_t bytes[] = {0x00, 0x7f, 0xff};
  EXPECT_EQ(vz::FormatHexDumpLine(0x1234, bytes, 3), "00001234  00 7F FF");
}

}  // namespace
