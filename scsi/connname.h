// Connection names: how an operator's choice of device is written in
// SETSCAN.INI key "Connection" and in the device list.
//   "None"                  simulated connection (any letter case)
//   "STI - xxxx"            Still Image device whose internal name ends in xxxx
//   "SCSI t", "SCSI a-t", "SCSI t:l", "SCSI a-t:l"
//                           ASPI adapter a (default 0), target t, unit l (default 0)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ScsiAddress {
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  bool operator==(const ScsiAddress&) const = default;
};

bool IsNoneConnection(std::string_view name);

// An ASPI target name, exactly "SCSI " (upper case, one blank) and decimal
// numbers of at most 255; nothing may follow. Anything else: no value.
std::optional<ScsiAddress> ParseScsiConnectionName(std::string_view name);

// The name under which iteration offers an ASPI target; the unit is part of
// the name only when units are enumerated.
std::string FormatScsiConnectionName(const ScsiAddress& address, bool withLun);

// "STI - " in any letter case at the start of the name.
bool IsStiConnectionName(std::string_view name);
// The part of a Still Image connection name after "STI - ".
std::string_view StiConnectionSuffix(std::string_view name);
// "STI - " and the last four characters of the internal name (no suffix when
// the internal name is shorter than four characters).
std::string MakeStiConnectionName(std::string_view internalName);
// True when the internal name is longer than three characters and its last
// four equal the suffix, letter case ignored.
bool StiInternalNameMatches(std::string_view internalName, std::string_view suffix);
