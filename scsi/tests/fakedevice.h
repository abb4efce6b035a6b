// An in-process stand-in for a command transport: records every CDB, answers
// from a script of replies with ASPI-style completion (request, adapter and
// target status) and holds the sense bytes of the last failed command.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "isis/aspi.h"
#include "scsi/cdbinfo.h"
#include "scsi/scsistatus.h"
#include "scsi/sdkcmd.h"
#include "scsi/sdkdev.h"

// The outcome of one command. The defaults describe a success that delivers no data and leaves
// zeroed sense bytes.
struct FakeReply {
  uint8_t srbStatus = SS_COMP;
  uint8_t targetStatus = STATUS_GOOD;
  std::vector<uint8_t> data;        // bytes delivered to a read (may be fewer than asked)
  std::array<uint8_t, 14> sense{};  // sense bytes held after the command
};

// Builds a failing reply with 14 bytes of fixed-format sense data. Byte 2 combines the key with
// the ILI (0x20) and EOM (0x40) bits, bytes 3 to 6 hold the information field big-endian, and byte
// 7 says that 6 more bytes follow. Code 0x8002 puts 0x80 in byte 12 and 0x02 in byte 13.
inline FakeReply CheckCondition(uint8_t key, uint16_t ascAscq, bool ili = false, bool eom = false,
                                uint32_t information = 0, std::vector<uint8_t> data = {}) {
  FakeReply r;
  r.targetStatus = STATUS_CHKCOND;
  r.data = std::move(data);
  r.sense = {0x70,
             0,
             static_cast<uint8_t>(key | (ili ? 0x20 : 0) | (eom ? 0x40 : 0)),
             static_cast<uint8_t>(information >> 24),
             static_cast<uint8_t>(information >> 16),
             static_cast<uint8_t>(information >> 8),
             static_cast<uint8_t>(information),
             6,
             0,
             0,
             0,
             0,
             static_cast<uint8_t>(ascAscq >> 8),
             static_cast<uint8_t>(ascAscq)};
  return r;
}

// Every Exec overload ends in Send, which records, answers and then checks the status. The virtual
// base lets a command layer that also derives from SDKDevC share one base object and override
// CheckStatus.
class FakeDevice : public virtual SDKDevC {
 public:
  std::deque<FakeReply> replies;  // empty: every command succeeds
  std::vector<std::vector<uint8_t>> sentCdbs;
  // Holds data of write commands only, so its indexes do not line up with sentCdbs once reads or
  // plain commands are mixed in.
  std::vector<std::vector<uint8_t>> sentData;
  int senseRequests = 0;
  std::function<void()> onSend;  // runs inside every command

  void ExecCommand(SDKCmdC& cdb) { Send(cdb.GetBuffer(), cdb.GetSize(), nullptr, 0, false); }
  void ExecCommand(const uint8_t* cdb, uint32_t length) { Send(cdb, length, nullptr, 0, false); }
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
    Send(cdb.GetBuffer(), cdb.GetSize(), static_cast<uint8_t*>(buffer), length, true);
  }
  void ExecRead(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    Send(cdb.GetBuffer(), cdb.GetSize(), data.GetBuffer(), size, true);
  }
  // A raw CDB comes without a length, so the length is derived from its operation code.
  void ExecRead(const uint8_t* cdb, void* buffer, uint32_t length) {
    Send(cdb, CdbLengthByGroup(cdb[0]), static_cast<uint8_t*>(buffer), length, true);
  }
  void ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) {
    // Send takes one pointer type for both directions. With in set to false it just reads the
    // buffer, so casting const away changes nothing.
    Send(cdb.GetBuffer(), cdb.GetSize(), const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), length, false);
  }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    Send(cdb.GetBuffer(), cdb.GetSize(), data.GetBuffer(), size, false);
  }
  void ExecWrite(const uint8_t* cdb, const void* buffer, uint32_t length) {
    Send(cdb, CdbLengthByGroup(cdb[0]), const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), length, false);
  }
  // Hands out the held bytes without going through Send: no CDB is recorded and no scripted reply
  // is used up. A block longer than 14 bytes keeps its tail.
  void GetSense(SDKCmdC& block) {
    ++senseRequests;
    std::memcpy(block.GetBuffer(), m_sense.data(), std::min<size_t>(block.GetSize(), m_sense.size()));
  }

  // The transport's own status table; the layer above overrides CheckStatus.
  void CheckStatus(int32_t code, const void* status) override {
    if (code != 0) SDKThrow(code);
    if (!status) return;
    const auto* reply = static_cast<const FakeReply*>(status);
    if (int32_t c = AspiCompletionCode(reply->srbStatus, 0, reply->targetStatus)) SDKThrow(c);
  }

 private:
  void Send(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length, bool in) {
    sentCdbs.emplace_back(cdb, cdb + cdbLength);
    if (!in && data) sentData.emplace_back(data, data + length);
    // Runs after the command is recorded but before its reply is taken, so the callback can still
    // queue the reply for this very command.
    if (onSend) onSend();
    // Starting from a default reply makes an empty script mean success and clears the sense of the
    // command before.
    m_current = FakeReply{};
    if (!replies.empty()) {
      m_current = replies.front();
      replies.pop_front();
    }
    // Data is delivered even when the reply is a failure, since the status check that may throw
    // comes last.
    if (in && data && !m_current.data.empty())
      std::memcpy(data, m_current.data.data(), std::min<size_t>(length, m_current.data.size()));
    // Stored before the check, because an overriding CheckStatus may fetch these bytes through
    // GetSense.
    m_sense = m_current.sense;
    CheckStatus(0, &m_current);  // most derived: the command layer's
  }

  // A member, so that the pointer given to CheckStatus does not refer to an entry already removed
  // from the queue.
  FakeReply m_current;
  std::array<uint8_t, 14> m_sense{};
};
