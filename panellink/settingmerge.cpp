#include "panellink/settingmerge.h"

#include <algorithm>
#include <array>
#include <cstring>

DRVSETTING IncomingSetting(const void* block, size_t size) {
  DRVSETTING s{};
  if (block == nullptr) return s;
  size = std::min(size, sizeof s);
  std::memcpy(&s, block, size);
  // A field beyond the caller's block is not carried, whatever its mask says.
  // Word i is held when all of its bytes are; a mask not held carries nothing.
  const size_t words = size / sizeof(int32_t);
  auto heldBits = [words](size_t maskWord, size_t firstField, size_t fields) {
    uint32_t bits = 0;
    if (maskWord < words)
      for (size_t k = 0; k < fields && firstField + k < words; ++k) bits |= uint32_t{1} << k;
    return bits;
  };
  s.Mask = int32_t(uint32_t(s.Mask) & heldBits(0, 1, kMask2Word - 1));
  s.Mask2 =
      int32_t(uint32_t(s.Mask2) & heldBits(kMask2Word, kSecondGroupFirstWord, kSettingWords - kSecondGroupFirstWord));
  return s;
}

namespace {

// The panel sets up its display from the mode, samples and bits first.
constexpr std::array<uint8_t, 32> kFirstGroupOrder = {23, 11, 12, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14,
                                                      15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31};

}  // namespace

SettingMergeResult MergeSetting(DRVSETTING& stored, const DRVSETTING& incoming, const SettingSender& send,
                                const std::bitset<kSettingWords>& panelHas) {
  DrvSettingWords out = ToWords(stored);
  const DrvSettingWords in = ToWords(incoming);
  SettingMergeResult result;
  auto carry = [&](SettingGroup group, uint32_t bit, size_t word) {
    if (send && result.allDelivered && !panelHas[word]) {
      ++result.sent;
      result.allDelivered = send(group, bit, in[word]);
    }
    out[word] = in[word];
  };
  const auto mask = static_cast<uint32_t>(incoming.Mask);
  for (uint8_t k : kFirstGroupOrder) {
    const uint32_t bit = uint32_t{1} << k;
    if (mask & bit) carry(SettingGroup::First, bit, k + 1);
  }
  const auto mask2 = static_cast<uint32_t>(incoming.Mask2);
  for (uint32_t k = 0; k < kSettingWords - kSecondGroupFirstWord; ++k) {
    const uint32_t bit = uint32_t{1} << k;
    if (mask2 & bit) carry(SettingGroup::Second, bit, kSecondGroupFirstWord + k);
  }
  stored = FromWords(out);
  return result;
}
