// MD5 against the RFC 1321 vectors; the certification stamp's round trip,
// replacement and tamper cases.
#include "dialogs/certstamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the digest against published values and the stamp class against real files in the
// temporary directory. The StampFile fixture gives each test its own path, and its Write and Read
// move whole files, so a test can build or damage a stamp by hand. The tests fix the layout: body,
// text with a closing zero, two length bytes with the low one first, then a 16-byte digest over
// the salt and everything before the digest.
std::string HexOf(const SDKDigestC::Digest& d) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += k[b >> 4];
    s += k[b & 15];
  }
  return s;
}

// The inputs also cover the padding cases: 62 bytes leave no room for the length in their block,
// and 80 bytes fill one block and start another.
TEST(Digest, Rfc1321Vectors) {
  struct Case {
    std::string in;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexOf(SDKDigestC::Of({reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()})), c.md5) << c.in;
    // The same bytes added in uneven pieces give the same digest.
    SDKDigestC d;
    // Since 7 doesn't divide 64, a piece straddles the block boundary in the 80-byte case: nine
    // pieces make 63 bytes and the tenth is split 1 and 6. The minimum shortens the last piece.
    for (size_t i = 0; i < c.in.size(); i += 7) d.Update(c.in.data() + i, std::min<size_t>(7, c.in.size() - i));
    EXPECT_EQ(HexOf(d.Final()), c.md5) << c.in;
  }
}

TEST(StampSalt, SettingOrTheSameDefault) {
  EXPECT_EQ(StampSaltFromSetting(std::nullopt), DefaultStampSalt());
  // The setting that holds the default value, spelt either case.
  EXPECT_EQ(StampSaltFromSetting("56613532383043"), DefaultStampSalt());
  EXPECT_EQ(StampSaltFromSetting("56613532383043"), StampSaltFromSetting("56613532383043"));
  const StampSalt other{1, 2, 3, 4, 5, 6, 0xAB};
  // Fourteen hex digits make the seven salt bytes, and one pair may mix upper and lower case.
  EXPECT_EQ(StampSaltFromSetting("010203040506aB"), other);
  // A digit too few or too many, or a character that isn't hex, gives the whole default salt,
  // never a partly read one.
  for (const char* bad : {"", "5661353238304", "566135323830433", "5661353238304g", "not a salt at all"})
    EXPECT_EQ(StampSaltFromSetting(std::string(bad)), DefaultStampSalt()) << bad;
}

class StampFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time off each other's files.
    m_path = std::filesystem::temp_directory_path() /
             ("certstamp_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin");
  }
  void TearDown() override { std::filesystem::remove(m_path); }
  void Write(const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before a
    // test reads them.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read() {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A body that spans several read pieces.
  static std::vector<uint8_t> Body(size_t n = 40000) {
    std::vector<uint8_t> b(n);
    // As 31 is odd, the byte values repeat only after 256 positions: 7, 38, 69 and so on.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
  }
  std::filesystem::path m_path;
};

// The mark goes with a text that begins with 1. Every case writes to the same file through a new
// object, so replacement is tested along with the round trip.
TEST_F(StampFile, RoundTripAndWhichPictureShows) {
  Write(Body());
  struct Case {
    const char* text;
    bool mark;
  } cases[] = {{"1 certified 2026", true}, {"0", false}, {"1", true}, {"", false}};
  for (const auto& c : cases) {
    SDKCertStampC w;
    ASSERT_EQ(w.WriteCertificationStamp(m_path, c.text), SDKCertStampC::kValid) << c.text;
    SDKCertStampC r;
    EXPECT_EQ(r.ReadCertificationStamp(m_path), SDKCertStampC::kValid) << c.text;
    EXPECT_EQ(r.Text(), std::string(c.text));
    // The length counts the closing zero: 17 for the 16 characters of the first text, which makes
    // the file 40035 bytes.
    EXPECT_EQ(r.TextLength(), std::strlen(c.text) + 1);
    EXPECT_EQ(r.Digest(), w.Digest());
    EXPECT_EQ(r.ShowsMark(), c.mark) << c.text;
    // Each write replaced the one before: one trailer after the body.
    EXPECT_EQ(std::filesystem::file_size(m_path), 40000 + 18 + std::strlen(c.text) + 1) << c.text;
  }
  std::vector<uint8_t> all = Read();
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + 40000, Body().begin()));
}

TEST_F(StampFile, ASecondWriteThroughTheSameObjectReplaces) {
  Write(Body(100));
  SDKCertStampC s;
  s.ReadCertificationStamp(m_path);
  EXPECT_EQ(s.Result(), SDKCertStampC::kMismatch);  // no trailer yet: the last 18 bytes do not check
  // No path is given here; the object goes on with the one from the read above.
  ASSERT_EQ(s.WriteCertificationStamp("1 first"), SDKCertStampC::kValid);
  ASSERT_EQ(s.WriteCertificationStamp("1 second"), SDKCertStampC::kValid);
  // That is 127 bytes, the 9 being the 8 characters of the second text and its zero. Had the first
  // stamp stayed, the file would have 153.
  EXPECT_EQ(std::filesystem::file_size(m_path), 100 + 18 + 9u);
  SDKCertStampC r;
  ASSERT_EQ(r.ReadCertificationStamp(m_path), SDKCertStampC::kValid);
  EXPECT_EQ(r.Text(), "1 second");
}

TEST_F(StampFile, TamperedOrShortFilesShowTheNotice) {
  Write(Body(1000));
  SDKCertStampC w;
  ASSERT_EQ(w.WriteCertificationStamp(m_path, "1 ok"), SDKCertStampC::kValid);
  const std::vector<uint8_t> good = Read();
  // Of the 1023 bytes, the text takes 1000 to 1004, the length 1005 and 1006, and the digest 1007
  // to 1022. The offsets below rely on this.
  const size_t n = good.size();  // 1000 + 5 + 18
  struct Case {
    const char* what;
    size_t at;
    int32_t result;
  } flips[] = {
      {"body", 10, SDKCertStampC::kMismatch},       {"last body byte", 999, SDKCertStampC::kMismatch},
      {"text", 1001, SDKCertStampC::kMismatch},     {"text zero", 1004, SDKCertStampC::kMismatch},
      {"length", n - 18, SDKCertStampC::kMismatch}, {"length high", n - 17, SDKCertStampC::kMismatch},
      {"digest", n - 1, SDKCertStampC::kMismatch},
  };
  for (const auto& c : flips) {
    std::vector<uint8_t> bad = good;
    // One flipped bit must be enough in each region, the length field included, because the digest
    // covers it too.
    bad[c.at] ^= 0x01;
    Write(bad);
    SDKCertStampC r;
    EXPECT_EQ(r.ReadCertificationStamp(m_path), c.result) << c.what;
    EXPECT_FALSE(r.ShowsMark()) << c.what;
    // A failed check also withholds the text, so a caller can't show words that didn't verify.
    EXPECT_FALSE(r.Text()) << c.what;
  }
  // Files below the 18 bytes of length and digest can't hold a stamp, so the answer is kNoStamp
  // and not kMismatch.
  for (size_t len : {0u, 1u, 17u}) {
    Write(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(len)));
    SDKCertStampC r;
    EXPECT_EQ(r.ReadCertificationStamp(m_path), SDKCertStampC::kNoStamp) << len;
  }
  // A stamp made with another salt does not check.
  Write(good);
  SDKCertStampC other(StampSalt{1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(other.ReadCertificationStamp(m_path), SDKCertStampC::kMismatch);
  SDKCertStampC missing;
  EXPECT_EQ(missing.ReadCertificationStamp(m_path.string() + ".none"), SDKCertStampC::kNoStamp);
}

// A digest that checks over a length reaching before the file's start (or a
// zero length): no stamp, and nothing is read outside the file.
TEST_F(StampFile, BogusLengthIsNoStamp) {
  // Five bytes stand before the length field: 6 reaches one byte before the file's start, 0xFFFF
  // far before it, and 0 leaves no room for the closing zero. The digest is correct each time, so
  // the length alone causes the refusal.
  for (uint16_t L : {uint16_t(6), uint16_t(0xFFFF), uint16_t(0)}) {
    std::vector<uint8_t> file = {'a', 'b', 'c', 'd', '\0'};
    file.push_back(static_cast<uint8_t>(L & 0xFF));
    file.push_back(static_cast<uint8_t>(L >> 8));
    SDKDigestC d;
    const StampSalt salt = DefaultStampSalt();
    d.Update(salt.data(), salt.size());
    d.Update(file.data(), file.size());
    auto digest = d.Final();
    file.insert(file.end(), digest.begin(), digest.end());
    Write(file);
    SDKCertStampC r;
    EXPECT_EQ(r.ReadCertificationStamp(m_path), SDKCertStampC::kNoStamp) << L;
  }
  // The same file with a length of 5 is a valid stamp whose text is the whole body.
  std::vector<uint8_t> file = {'1', 'b', 'c', 'd', '\0', 5, 0};
  SDKDigestC d;
  const StampSalt salt = DefaultStampSalt();
  // The salt has to go in first; another order gives a digest the reader won't accept.
  d.Update(salt.data(), salt.size());
  d.Update(file.data(), file.size());
  auto digest = d.Final();
  file.insert(file.end(), digest.begin(), digest.end());
  Write(file);
  SDKCertStampC r;
  EXPECT_EQ(r.ReadCertificationStamp(m_path), SDKCertStampC::kValid);
  EXPECT_EQ(r.Text(), "1bcd");
  EXPECT_TRUE(r.ShowsMark());
}

TEST_F(StampFile, RefusedTextsLeaveTheFileAlone) {
  Write(Body(64));
  SDKCertStampC s;
  // A text of 70000 characters exceeds the 65535 that two length bytes can express.
  EXPECT_EQ(s.WriteCertificationStamp(m_path, std::string(70000, 'x')), SDKCertStampC::kNoStamp);
  // The explicit size of 3 keeps the inner zero, where a plain literal would end. Such a text is
  // refused, since a zero marks the text's end.
  EXPECT_EQ(s.WriteCertificationStamp(m_path, std::string("1\0x", 3)), SDKCertStampC::kNoStamp);
  EXPECT_EQ(Read(), Body(64));
  // Stamping needs an existing file: a missing one is reported and not created.
  EXPECT_EQ(s.WriteCertificationStamp(m_path.string() + ".none", "1"), SDKCertStampC::kNoStamp);
  EXPECT_FALSE(std::filesystem::exists(m_path.string() + ".none"));
}

}  // namespace
