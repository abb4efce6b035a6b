// A scripted side of the bridge for the portable tests: records what reaches
// it and answers as told.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "stibridge/scsiif.h"

// Stands in for one side of the bridge: a test sets the script fields, hands the object to the
// code under test and then reads the record fields. The Exec overrides differ only in the tag they
// pass to Exec, which logs the command before it acts on answer, so a command that ends in an
// error is still counted. Identity and limits follow kind: changing it also changes the model list
// asked for, the default address and the transfer limit.
struct FakeSide : CScsiIF {
  enum class Answer { Done, CheckCondition, Status };
  struct Call {
    std::string how;  // "read", "write", "command"
    std::vector<uint8_t> cdb;
    uint32_t length;
  };

  // Script.
  bool present = true;
  bool finds = true;
  uint32_t kind = ASPI32_KIND_STI;
  std::string name = "side";
  Answer answer = Answer::Done;
  ExecOutcome outcome{};
  uint8_t sense[14] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
  uint8_t fill = 0xA5;

  // Record.
  std::vector<Call> calls;
  std::vector<std::string> probedWith;  // first name of each list it was probed with
  int probes = 0, closes = 0;
  int32_t switchedHa = -99, switchedTarget = -99;
  bool dropped = false;

  int Probe(MODELNAMEPROC proc) override {
    ++probes;
    // The ASPI bit in kind picks the SCSI list, otherwise the STI list; a null proc and an empty
    // list both end up as "" in probedWith.
    const char* first = proc ? proc(kind & ASPI32_KIND_ASPI_BIT ? MODELNAME_SCSI : MODELNAME_STI, 0) : nullptr;
    probedWith.push_back(first ? first : "");
    return finds ? 1 : 0;
  }
  int IsLibraryPresent() override { return present ? 1 : 0; }
  ExecOutcome Exec(const char* how, SDKCmdC& cdb, void* buffer, uint32_t length) {
    calls.push_back({how, {cdb.GetBuffer(), cdb.GetBuffer() + cdb.GetSize()}, length});
    if (answer == Answer::CheckCondition) ThrowCommandError(cdb.GetBuffer(), cdb.GetSize(), sense);
    if (answer == Answer::Status) return outcome;
    if (buffer && std::string(how) == "read") std::memset(buffer, fill, length);
    return {};
  }
  using CScsiIF::ExecRead;
  using CScsiIF::ExecWrite;
  ExecOutcome ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    return Exec("read", cdb, buffer, length);
  }
  ExecOutcome ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) override {
    // The cast only fits Exec's shared signature: Exec writes to the buffer solely under the tag
    // "read".
    return Exec("write", cdb, const_cast<void*>(buffer), length);
  }
  ExecOutcome ExecCommand(SDKCmdC& cdb) override { return Exec("command", cdb, nullptr, 0); }
  uint32_t GetKind() override { return kind; }
  // The unset value -99 is negative, so the address falls back to kind: adapter 0, target 2 when
  // bit 0x10 is set, -1 for both otherwise.
  int32_t GetTargetId() override { return switchedTarget >= 0 ? switchedTarget : (kind & 0x10 ? 2 : -1); }
  int32_t GetHaId() override { return switchedHa >= 0 ? switchedHa : (kind & 0x10 ? 0 : -1); }
  const char* GetDeviceName() override { return name.c_str(); }
  const char* GetInternalName() override { return name.c_str(); }
  uint32_t GetMaxTransfer() override { return kind == ASPI32_KIND_STI_LARGE ? 0x100000 : 0x10000; }
  void Close() override { ++closes; }
  void SwitchAddress(int32_t ha, int32_t target) override {
    switchedHa = ha;
    switchedTarget = target;
    dropped = false;
  }
  void DropSwitchedAddress() override {
    switchedHa = switchedTarget = -99;
    dropped = true;
  }
};
