/*
 * Computes and checks the digest that ties a text to the file it is appended to, and appends a new
 * one. Reading and writing feed the digest in the same order, salt, body, text with its zero, then
 * length, so a stamp written with one salt reads back as valid only with that salt. Writing first
 * runs a read through a second object to learn where the body ends, then hashes, truncates and
 * appends. Each outcome is kept in the object as well as returned.
 */
#include "dialogs/certstamp.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

constexpr size_t kPiece = 16384;

// Adds n bytes of the stream to the digest; false on a short read.
bool HashBytes(std::istream& in, uint64_t n, SDKDigestC& d) {
  // Works in pieces so that a large file is never held whole: 40000 bytes pass as 16384, 16384 and
  // 7232.
  std::vector<char> buf(kPiece);
  while (n > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, kPiece));
    if (!in.read(buf.data(), static_cast<std::streamsize>(take))) return false;
    d.Update(buf.data(), take);
    n -= take;
  }
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

StampSalt AssembleStampSalt(const std::array<uint8_t, 4>& a, const std::array<uint8_t, 2>& b, uint8_t c,
                            uint8_t adjust) {
  StampSalt s{a[0], a[1], a[2], a[3], b[0], b[1], c};
  // The sum wraps at 8 bits: 0xFE raised by 7 gives 0x05.
  s[1] = static_cast<uint8_t>(s[1] + adjust);
  return s;
}

StampSalt DefaultStampSalt() { return AssembleStampSalt({'V', 'Z', '5', '2'}, {'8', '0'}, 'C', 7); }

std::optional<StampSalt> ParseStampSalt(std::string_view hex) {
  if (hex.size() != 2 * std::tuple_size_v<StampSalt>) return std::nullopt;
  StampSalt s{};
  for (size_t i = 0; i < s.size(); ++i) {
    const int hi = Hex(hex[2 * i]), lo = Hex(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "4a" gives 4 * 16 + 10 = 74.
    s[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return s;
}

StampSalt StampSaltFromSetting(const std::optional<std::string>& text) {
  if (text)
    if (auto s = ParseStampSalt(*text)) return *s;
  return DefaultStampSalt();
}

int32_t SDKCertStampC::ReadCertificationStamp(const std::filesystem::path& file) {
  m_szFile = file;
  // Cleared first, so every early return below leaves no result or text from a previous read.
  m_nResult = kNoStamp;
  m_pszText.reset();
  m_nTextLength = 0;

  SDKDigestC d;
  d.Update(m_salt.data(), m_salt.size());
  std::ifstream in(file, std::ios::binary);
  if (!in) return m_nResult;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(kStampTrailerFixed)) return m_nResult;
  in.seekg(0);
  // Body and text are hashed as one run, which leaves the stream positioned at the length bytes.
  const uint64_t hashed = static_cast<uint64_t>(size) - kStampTrailerFixed;
  if (!HashBytes(in, hashed, d)) return m_nResult;
  uint8_t len[2];
  if (!in.read(reinterpret_cast<char*>(len), 2)) return m_nResult;
  d.Update(len, 2);
  m_abDigest = d.Final();
  SDKDigestC::Digest stored;
  if (!in.read(reinterpret_cast<char*>(stored.data()), stored.size())) return m_nResult;
  if (stored != m_abDigest) return m_nResult = kMismatch;

  // The length must stay inside the file: a text of L bytes before the 18.
  const uint16_t L = static_cast<uint16_t>(len[0] | len[1] << 8);
  // L counts the terminating zero, so 0 cannot occur in a written stamp. In a 100-byte file 82
  // bytes precede the trailer, and an L of 83 is refused.
  if (L == 0 || L > hashed) return m_nResult;
  std::string text(L, '\0');
  in.seekg(static_cast<std::streamoff>(hashed - L));
  if (!in.read(text.data(), L)) return m_nResult;
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  m_pszText = std::move(text);
  // Keeps the stored length, not the shortened text's, because the writer subtracts it to find the
  // body.
  m_nTextLength = L;
  return m_nResult = kValid;
}

int32_t SDKCertStampC::WriteCertificationStamp(const std::filesystem::path& file, std::string_view text) {
  m_szFile = file;
  return WriteCertificationStamp(text);
}

int32_t SDKCertStampC::WriteCertificationStamp(std::string_view text) {
  const std::filesystem::path file = m_szFile;
  // With its zero the longest text is 65534 characters; an inner zero would cut the text short
  // when read back.
  if (text.size() + 1 > 0xFFFF || text.find('\0') != std::string_view::npos) return m_nResult = kNoStamp;
  // The body is what precedes a stamp the file holds now; an earlier read's
  // answer may be stale, so the file is read again.
  SDKCertStampC current(m_salt);
  current.ReadCertificationStamp(file);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) return m_nResult = kNoStamp;
  // A 1000-byte file stamped with "1" has L = 2, so its body is 1000 - 18 - 2 = 980 bytes.
  const uint64_t body = current.Result() == kValid ? size - kStampTrailerFixed - current.TextLength() : size;

  SDKDigestC d;
  d.Update(m_salt.data(), m_salt.size());
  {
    std::ifstream in(file, std::ios::binary);
    if (!in || !HashBytes(in, body, d)) return m_nResult = kNoStamp;
  }
  const uint16_t L = static_cast<uint16_t>(text.size() + 1);
  const uint8_t len[2] = {static_cast<uint8_t>(L & 0xFF), static_cast<uint8_t>(L >> 8)};
  d.Update(text.data(), text.size());
  // Hashes the literal's terminating zero, matching the one written after the text.
  d.Update("", 1);
  d.Update(len, 2);
  m_abDigest = d.Final();

  // The file is unchanged up to here, so a failed read or hash leaves the old stamp in place.
  std::filesystem::resize_file(file, body, ec);
  if (ec) return m_nResult = kNoStamp;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.put('\0');
  out.write(reinterpret_cast<const char*>(len), 2);
  out.write(reinterpret_cast<const char*>(m_abDigest.data()), static_cast<std::streamsize>(m_abDigest.size()));
  out.close();
  // Tested after close, which flushes, so a late write error is caught too.
  if (!out) return m_nResult = kNoStamp;
  m_pszText = std::string(text);
  m_nTextLength = L;
  return m_nResult = kValid;
}
