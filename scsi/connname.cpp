/*
 * Turns the text of a device choice into an address or a name match, and builds the same names
 * back for the device list. ASPI names go through a strict left-to-right parser that rejects the
 * whole name at the first misfit. Still Image names are handled as a prefix plus a four-character
 * suffix that is compared with internal names. Nothing here keeps state.
 */
#include "scsi/connname.h"

#include <cctype>
#include <cstdio>

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for a negative char other than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Reads one decimal number of at most 255 at pos; at least one digit.
std::optional<uint8_t> ReadNumber(std::string_view text, size_t& pos) {
  const size_t start = pos;
  unsigned value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    // Checked at each digit, so value cannot overflow however long the digit run; leading zeros
    // pass.
    if (value > 255) return std::nullopt;  // would wrap onto another target
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return static_cast<uint8_t>(value);
}

constexpr std::string_view kStiPrefix = "STI - ";

}  // namespace

bool IsNoneConnection(std::string_view name) { return EqualsIgnoreCase(name, "None"); }

std::optional<ScsiAddress> ParseScsiConnectionName(std::string_view name) {
  constexpr std::string_view kPrefix = "SCSI ";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  size_t pos = kPrefix.size();
  ScsiAddress address;
  auto first = ReadNumber(name, pos);
  if (!first) return std::nullopt;
  // Provisionally the target; a following '-' turns this number into the adapter. "SCSI 1-4:2"
  // gives adapter 1, target 4, unit 2.
  address.target = *first;
  if (pos < name.size() && name[pos] == '-') {
    ++pos;
    auto target = ReadNumber(name, pos);
    if (!target) return std::nullopt;
    address.adapter = *first;
    address.target = *target;
  }
  if (pos < name.size() && name[pos] == ':') {
    ++pos;
    auto lun = ReadNumber(name, pos);
    if (!lun) return std::nullopt;
    address.lun = *lun;
  }
  if (pos != name.size()) return std::nullopt;
  return address;
}

// Adapter 0 is left out, which the parser restores as its default. Without withLun a non-zero unit
// is lost from the name.
std::string FormatScsiConnectionName(const ScsiAddress& a, bool withLun) {
  char buf[32];
  if (a.adapter != 0 && withLun)
    std::snprintf(buf, sizeof buf, "SCSI %d-%d:%d", a.adapter, a.target, a.lun);
  else if (a.adapter != 0)
    std::snprintf(buf, sizeof buf, "SCSI %d-%d", a.adapter, a.target);
  else if (withLun)
    std::snprintf(buf, sizeof buf, "SCSI %d:%d", a.target, a.lun);
  else
    std::snprintf(buf, sizeof buf, "SCSI %d", a.target);
  return buf;
}

bool IsStiConnectionName(std::string_view name) {
  return name.size() >= kStiPrefix.size() && EqualsIgnoreCase(name.substr(0, kStiPrefix.size()), kStiPrefix);
}

// The view points into name, so name must outlive it. A bare "STI - " gives the same empty result
// as a name of another kind.
std::string_view StiConnectionSuffix(std::string_view name) {
  return IsStiConnectionName(name) ? name.substr(kStiPrefix.size()) : std::string_view{};
}

std::string MakeStiConnectionName(std::string_view internalName) {
  std::string name(kStiPrefix);
  if (internalName.size() >= 4) name += internalName.substr(internalName.size() - 4);
  return name;
}

bool StiInternalNameMatches(std::string_view internalName, std::string_view suffix) {
  if (internalName.size() <= 3) return false;
  const size_t n = std::min<size_t>(4, internalName.size());
  // Lengths must agree too, so only a four-character suffix can match and an empty one matches no
  // device.
  return EqualsIgnoreCase(internalName.substr(internalName.size() - n), suffix);
}
