// The certification stamp: a trailer at the end of the driver file holding a
// text (with its terminating zero), its 16-bit little-endian length L and an
// MD5 digest over a salt, the body, the text and the length bytes:
//
//   [ body ][ text: L bytes ][ L: 2 bytes ][ digest: 16 bytes ]
//
// The stamp only tells the About box which picture to show. It is a
// checksum, never a security check: anyone holding the salt can stamp a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/sdkdigest.h"

// The salt hashed before the file. It is a setting ("Scanner", key
// "CertStampSalt", 14 hexadecimal digits) whose default is the value the
// driver has always used; an absent or malformed setting gives the default.
using StampSalt = std::array<uint8_t, 7>;
inline constexpr const char* kStampSaltSection = "Scanner";
inline constexpr const char* kStampSaltKey = "CertStampSalt";
// Three pieces of 4, 2 and 1 bytes side by side, the second byte then raised
// by adjust.
StampSalt AssembleStampSalt(const std::array<uint8_t, 4>& a, const std::array<uint8_t, 2>& b, uint8_t c,
                            uint8_t adjust);
StampSalt DefaultStampSalt();
std::optional<StampSalt> ParseStampSalt(std::string_view hex);
StampSalt StampSaltFromSetting(const std::optional<std::string>& text);

inline constexpr size_t kStampTrailerFixed = 18;  // the length and the digest

class SDKCertStampC {
 public:
  enum Result : int32_t { kNoStamp = 1, kValid = 2, kMismatch = 3 };

  explicit SDKCertStampC(const StampSalt& salt = DefaultStampSalt()) : m_salt(salt) {}

  // Reads the stamp of the file; never reads outside it. A file shorter than
  // the trailer, or a length reaching before the file's start, is no stamp.
  int32_t ReadCertificationStamp(const std::filesystem::path& file);
  // Replaces the stamp of the file last read (or named here) with text: a
  // stamp the file holds now is cut off first, so there is only ever one
  // trailer. Answers kValid when every write succeeded, kNoStamp otherwise
  // (also for a text longer than the 16-bit length allows).
  int32_t WriteCertificationStamp(std::string_view text);
  int32_t WriteCertificationStamp(const std::filesystem::path& file, std::string_view text);

  int32_t Result() const { return m_nResult; }
  const SDKDigestC::Digest& Digest() const { return m_abDigest; }
  // The text without its terminating zero, when a valid stamp was read.
  const std::optional<std::string>& Text() const { return m_pszText; }
  uint16_t TextLength() const { return m_nTextLength; }
  // The About box shows the certification mark for a valid stamp whose text
  // begins with "1", and the notice otherwise.
  bool ShowsMark() const { return m_nResult == kValid && m_pszText && !m_pszText->empty() && (*m_pszText)[0] == '1'; }

 private:
  StampSalt m_salt;
  int32_t m_nResult = kNoStamp;
  SDKDigestC::Digest m_abDigest{};
  std::optional<std::string> m_pszText;
  uint16_t m_nTextLength = 0;
  std::filesystem::path m_szFile;
};
