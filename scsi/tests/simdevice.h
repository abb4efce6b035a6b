// A command transport that carries every block to an in-process virtual
// scanner, completing like an ASPI request: the command layer above it sees
// the scanner's status and sense data exactly as the real transports pass
// them on.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include "isis/aspi.h"
#include "scsi/cdbinfo.h"
#include "scsi/scsistatus.h"
#include "scsi/sdkcmd.h"
#include "scsi/sdkdev.h"
#include "simscanner/scanner.h"

class SimDevice : public virtual SDKDevC {
 public:
  vzsim::Scanner* scanner = nullptr;
  int commands = 0;
  int reads = 0;

  void ExecCommand(SDKCmdC& cdb) { Send(cdb.Bytes(), vzsim::Direction::None, {}); }
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) {
    ++reads;
    Send(cdb.Bytes(), vzsim::Direction::In, {static_cast<uint8_t*>(buffer), length});
  }
  void ExecRead(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    ++reads;
    Send(cdb.Bytes(), vzsim::Direction::In, {data.GetBuffer(), size});
  }
  void ExecCommand(const uint8_t* cdb, uint32_t length) { Send({cdb, length}, vzsim::Direction::None, {}); }
  void ExecRead(const uint8_t* cdb, void* buffer, uint32_t length) {
    ++reads;
    Send({cdb, CdbLengthByGroup(cdb[0])}, vzsim::Direction::In, {static_cast<uint8_t*>(buffer), length});
  }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
    Send(cdb.Bytes(), vzsim::Direction::Out, {data.GetBuffer(), size});
  }
  void ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) {
    Send(cdb.Bytes(), vzsim::Direction::Out, Writable(buffer, length));
  }
  void ExecWrite(const uint8_t* cdb, const void* buffer, uint32_t length) {
    Send({cdb, CdbLengthByGroup(cdb[0])}, vzsim::Direction::Out, Writable(buffer, length));
  }
  void GetSense(SDKCmdC& block) {
    std::memcpy(block.GetBuffer(), m_result.sense.data(), std::min<size_t>(block.GetSize(), m_result.sense.size()));
  }
  void CheckStatus(int32_t code, const void* status) override {
    if (code != 0) SDKThrow(code);
    const auto* r = static_cast<const vzsim::ScsiResult*>(status);
    if (r->outcome == vzsim::Outcome::Hang) SDKThrow(-4410);
    if (r->outcome == vzsim::Outcome::Disconnected) SDKThrow(-4560);
    const uint8_t srb = r->status == STATUS_GOOD ? SS_COMP : SS_ERR;
    if (int32_t c = AspiCompletionCode(srb, 0, r->status)) SDKThrow(c);
  }

 private:
  // The scanner only reads a data-out buffer; its interface takes one span for both directions.
  static std::span<uint8_t> Writable(const void* buffer, uint32_t length) {
    return {const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), length};
  }
  void Send(std::span<const uint8_t> cdb, vzsim::Direction direction, std::span<uint8_t> data) {
    ++commands;
    m_result = scanner->execute(cdb, direction, data);
    CheckStatus(0, &m_result);  // most derived: the command layer's
  }

  vzsim::ScsiResult m_result;
};
