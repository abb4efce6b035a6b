// S-record files as the loader sees them: a table of good and bad files, and
// a short run of random mutations that must never crash or accept a file
// whose lines do not add up.
#include "service/srecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "service/tests/srecord.h"

namespace vz::svc {
namespace {

using testing::Bytes;
using testing::Record;
using testing::S2;
using testing::S3;

struct FileCase {
  const char* what;
  std::string text;
  bool modelCII;
  bool ok;
  std::vector<uint32_t> erase;
  std::vector<uint32_t> write;
};

TEST(MotorolaS, FilesAsATable) {
  const std::string header = Record('0', 0, {'h', 'd', 'r'}, 2);
  const std::string end = Record('7', 0, {}, 4);
  const FileCase cases[] = {
      {"one record in the second sector", header + S3(0x10000, Bytes(16, 1)) + end, true, true, {0x10000}, {0x10000}},
      {"S2 record, CRLF line ends",
       S2(0x20010, Bytes(32, 2)) + "\r\n" + Record('8', 0, {}, 3) + "\r\n",
       true,
       true,
       {0x20000},
       {0x20000}},
      {"record crossing a sector erases both",
       S3(0xFFF8, Bytes(16, 3)) + end,
       true,
       true,
       {0, 0x10000},
       {0xFE00, 0x10000}},
      {"record crossing a block", S3(0x1F8, Bytes(16, 4)) + end, true, true, {0}, {0, 0x200}},
      {"small sectors at the top", S3(0xF9FF0, Bytes(32, 5)) + end, true, true, {0xF8000, 0xFA000}, {0xF9E00, 0xFA000}},
      {"S1 record is checked and ignored",
       Record('1', 0x100, Bytes(4, 6), 2) + S3(0x300, Bytes(4, 6)) + end,
       true,
       true,
       {0},
       {0x200}},
      {"blank lines are passed by", "\n" + S3(0x40, Bytes(4, 7)) + "\n" + end + "\n", false, true, {0}, {0}},
      {"bad checksum late in the file",
       S3(0, Bytes(16, 1)) + Record('3', 0x20, Bytes(4, 1), 4, 1),
       true,
       false,
       {},
       {}},
      {"short line", S3(0, Bytes(16, 1)) + "S3150000001000\n", true, false, {}, {}},
      {"line longer than its count", S3(0, Bytes(4, 1)).substr(0, 22) + "00\n", true, false, {}, {}},
      {"not hexadecimal", "S3090000000000GG0000F6\n", true, false, {}, {}},
      {"count not hexadecimal", "S3Z9\n", true, false, {}, {}},
      {"not a record", "hello\n", true, false, {}, {}},
      {"data beyond the 1 MB flash", S3(0xFFFF8, Bytes(16, 1)), true, false, {}, {}},
      {"data beyond the 512 KB flash", S3(0x80000, Bytes(4, 1)), false, false, {}, {}},
      {"data up to the end of the 512 KB flash", S3(0x7FFFC, Bytes(4, 1)) + end, false, true, {0x7C000}, {0x7FE00}},
      {"no data records", header + end, true, false, {}, {}},
      {"empty file", "", true, false, {}, {}},
      {"cut at a line's end before its end record", header + S3(0x10000, Bytes(16, 1)), true, false, {}, {}},
      {"a data record after the end record", header + end + S3(0x10000, Bytes(16, 1)), true, false, {}, {}},
  };
  for (const FileCase& c : cases) {
    const ParseResult r = ParseMotorolaS(c.text, c.modelCII);
    EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.problem;
    if (!r.ok) continue;
    EXPECT_EQ(r.image.eraseList, c.erase) << c.what;
    EXPECT_EQ(r.image.writeList, c.write) << c.what;
  }
}

TEST(MotorolaS, ImageHoldsTheBytesAndErasedFill) {
  const ParseResult r = ParseMotorolaS(S3(0x1F8, Bytes(16, 9)) + Record('7', 0, {}, 4), true);
  ASSERT_TRUE(r.ok);
  const auto data = Bytes(16, 9);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.image.bytes[0x1F8 + i], data[i]);
  EXPECT_EQ(r.image.bytes[0x1F7], 0xFF);
  EXPECT_EQ(r.image.bytes[0x208], 0xFF);
  EXPECT_EQ(r.image.dataBytes, 16u);
}

// Random changes to a good file: parsing never crashes, and an accepted file
// only ever holds data where its lines say.
TEST(MotorolaS, MutatedFilesNeverCrashOrSlipThrough) {
  std::string good;
  for (uint32_t a = 0; a < 0x400; a += 32) good += S3(0xF0000 + a, Bytes(32, uint8_t(a)));
  good += Record('7', 0, {}, 4);
  std::mt19937 rng(12345);
  const char alphabet[] = "0123456789ABCDEFS\n\r xg";
  int accepted = 0;
  // VZ_FUZZ_ROUNDS runs it longer (a fuzzing session); the default keeps the suite quick.
  const char* env = std::getenv("VZ_FUZZ_ROUNDS");
  const int rounds = env ? std::atoi(env) : 2000;
  for (int round = 0; round < rounds; ++round) {
    std::string text = good;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
      }
      if (text.empty()) text = "S";
    }
    const ParseResult r = ParseMotorolaS(text, round % 2 == 0);
    if (!r.ok) continue;
    ++accepted;
    for (uint32_t block : r.image.writeList) EXPECT_LT(block, r.image.flashSize);
  }
  // A one-character change nearly always breaks a checksum; a few edits
  // (removed or doubled whole lines) may still give a valid file.
  EXPECT_LT(accepted, rounds / 10 + 1);
}

}  // namespace
}  // namespace vz::svc
