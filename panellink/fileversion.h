// The version text of an older driver module decides how long its settings
// block is. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The numbers of a version text such as "1, 10, 0, 0" or "1.6.0.0": runs of
// digits separated by commas, dots and blanks, read up to the first other
// character. No value when the text starts with no number or a number does
// not fit 32 bits.
std::optional<std::vector<uint32_t>> ParseFileVersion(std::string_view text);

// Compares two versions field by field as numbers; missing fields count as 0.
// Negative, zero or positive like strcmp.
int CompareFileVersion(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// The block size an older driver module of this version passes: 132 below
// 1.5, 140 below 1.7, else 148 (also when the text cannot be read).
size_t SettingSizeForOldModule(std::string_view fileVersion);
