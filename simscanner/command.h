// One command as the scanner's firmware sees it, and the table that maps
// operation codes (and READ/SEND data types) to handlers. New commands,
// such as the adjustment tool's service commands, are added to the table
// of a Scanner with Scanner::commands().
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "simscanner/scenario.h"
#include "simscanner/sense.h"
#include "simscanner/state.h"

namespace vzsim {

enum class Direction { None, In, Out };

enum class Outcome {
  Done,          // the command completed with the status given
  Hang,          // it never completes (the transport decides how long to wait)
  Disconnected,  // the scanner is gone
};

struct ScsiResult {
  Outcome outcome = Outcome::Done;
  uint8_t status = status::kGood;
  uint32_t transferred = 0;                  // bytes moved in the data phase
  std::array<uint8_t, kSenseBytes> sense{};  // sense data when CHECK CONDITION
  uint32_t escapeStatus = 0;                 // non-zero: Still Image status word to report instead
};

class Scanner;

struct Command {
  std::span<const uint8_t> cdb;
  Direction direction;
  std::span<uint8_t> data;
  ScannerState& state;
  const Scenario& scenario;
  ScsiResult& result;
  Scanner& scanner;
  uint32_t shortRead = UINT32_MAX;  // set by a short-read fault: bytes an image READ may deliver
  int64_t disconnectAt = -1;        // set by a disconnect fault: page offset where the scanner vanishes
  uint32_t slowMillis = 0;          // set by a slow fault: the command's answer waits this long

  // Ends the command with CHECK CONDITION and the given sense.
  void fail(uint8_t key, uint16_t ascq);
  void fail(const SenseCondition& c);
  // Data-in: copies the reply, at most `allocation` bytes and what the buffer holds.
  void reply(std::span<const uint8_t> bytes, uint32_t allocation);
  // Data-out: the parameter list of `length` bytes, or empty after failing
  // with PARAMETER LIST LENGTH ERROR when the initiator sent less.
  std::span<const uint8_t> parameters(uint32_t length);
};

using CommandHandler = std::function<void(Command&)>;

class CommandTable {
 public:
  void set(uint8_t opcode, CommandHandler h) { byOpcode_[opcode] = std::move(h); }
  void setRead(uint8_t dataType, CommandHandler h) { readTypes_[dataType] = std::move(h); }
  void setSend(uint8_t dataType, CommandHandler h) { sendTypes_[dataType] = std::move(h); }
  const CommandHandler& find(uint8_t opcode) const { return byOpcode_[opcode]; }
  const CommandHandler& findRead(uint8_t t) const { return readTypes_[t]; }
  const CommandHandler& findSend(uint8_t t) const { return sendTypes_[t]; }

 private:
  std::array<CommandHandler, 256> byOpcode_;
  std::array<CommandHandler, 256> readTypes_;
  std::array<CommandHandler, 256> sendTypes_;
};

// The scanner's standard command set, installed by every Scanner.
void installStandardCommands(CommandTable& table);

}  // namespace vzsim
