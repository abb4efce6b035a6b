// The Check Port dialog's work on the scanner's 32-bit port word: the
// words its buttons and its opening and closing write, and the read-outs.
// Every change starts from a word just read: when the read fails nothing
// is written, since a word built from nothing would switch off every other
// output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vz::svc::portword {

inline constexpr uint32_t kKeep = 0x3FFF201F;  // speeds, feeder up, the inputs
inline constexpr uint32_t kFeederUp = 1u << 13, kFeederDown = 1u << 14, kMotorStop = 1u << 15, kPowerLed = 1u << 12;
inline constexpr uint32_t kSpeedBits = 0x1F;

// The sensors shown, top to bottom: control 1059 + index shows bit `bit`.
inline constexpr std::array<int, 7> kSensorBits = {29, 16, 18, 17, 19, 20, 21};
// The speed box's entries and their speed bits.
inline constexpr std::array<const char*, 5> kSpeedNames = {"150", "200", "240", "300", "600"};
inline constexpr std::array<uint32_t, 5> kSpeedTable = {0x01, 0x02, 0x04, 0x08, 0x10};

// Opening: clutches, lamps and power LED off, the feeder going down, the
// motor stopped; three seconds later the same without feeder down.
constexpr uint32_t Opening(uint32_t read) { return (read & kKeep) | kFeederDown | kMotorStop; }
// Closing: the same with the power LED on.
constexpr uint32_t Closing(uint32_t read) { return (read & kKeep) | kPowerLed | kFeederDown | kMotorStop; }
constexpr uint32_t EndOfMove(uint32_t written) { return written & ~kFeederDown; }

// Main Motor: running at the selected speed when checked; stopped when not,
// and also when no entry of the speed box is selected.
constexpr uint32_t MainMotor(uint32_t read, bool checked, int speedIndex) {
  uint32_t w = (read & ~kSpeedBits) | kMotorStop;
  if (checked && speedIndex >= 0 && speedIndex < int(kSpeedTable.size()))
    w = (w | kSpeedTable[speedIndex]) & ~kMotorStop;
  return w;
}
constexpr uint32_t WithBit(uint32_t read, int bit, bool on) { return on ? read | (1u << bit) : read & ~(1u << bit); }

// "SCSI ID =  %d" of bits 22-24 (the VZ-5280CII only).
std::string ScsiIdText(uint32_t word);
// "DIPSW103(1234) =  " and one digit per switch, bits 25-28.
std::string DipSwitchText(uint32_t word);

// The bit of each actuator button, by control id; none for others.
std::optional<int> ButtonBit(int controlId);

}  // namespace vz::svc::portword
