// The traced command forms shared by the transports: each form writes its
// trace lines and dumps, then hands the bytes to the transport's own sender
// send(cdb, cdbLength, data, dataLength, direction). A cdbLength of 0 lets the
// sender derive it from the operation code.
#pragma once

#include <cstdint>

#include "isis/aspi.h"
#include "isis/sdkprint.h"
#include "scsi/sdkcmd.h"

namespace devforms {

// The line goes in as an argument, not as the format, so a percent sign in dumped text is printed
// as it is.
inline void TraceToDebugLog(int32_t category, const char* line) { SDKDebugPrint(category, "%s", line); }

// A dump is a dozen formatted lines: none is made while its category is off.
inline void DumpBlock(const SDKCmdC& block, int32_t category) {
  if (SDKDebugEnabled(category)) block.Dump(category, &TraceToDebugLog);
}

// Sends a command that moves no data: null buffer, length 0 and direction 0. The block supplies
// its own length, so the sender need not derive one.
template <class Send>
void ExecCommand(Send&& send, SDKCmdC& cdb) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Exececute Commmand:\n");
  DumpBlock(cdb, SDK_DEBUG_SCSI_CMD);
  send(cdb.GetBuffer(), cdb.GetSize(), nullptr, 0u, 0u);
}

// Writes no trace line of its own, unlike the block form.
template <class Send>
void ExecCommand(Send&& send, const uint8_t* cdb, uint32_t cdbLength) {
  send(cdb, cdbLength, nullptr, 0u, 0u);
}

// Passes command length 0, so the operation code in the first byte must be one whose length the
// sender can derive. The data is dumped after send because the buffer holds the reply only then;
// if send throws, there is no dump.
template <class Send>
void ExecRead(Send&& send, const uint8_t* cdb, void* buffer, uint32_t length) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Read Data Command:\n");
  send(cdb, 0u, buffer, length, uint32_t{SRB_DIR_IN});
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "Read Data", buffer, length);
}

// Here length is passed on unchecked; the buffer must hold that many bytes.
template <class Send>
void ExecRead(Send&& send, SDKCmdC& cdb, void* buffer, uint32_t length) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Read Data Command:\n");
  DumpBlock(cdb, SDK_DEBUG_SCSI_CMD);
  send(cdb.GetBuffer(), cdb.GetSize(), buffer, length, uint32_t{SRB_DIR_IN});
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "Read Data", buffer, length);
}

// Reads into a block, whose own size bounds the transfer. The requested size is traced before it
// is limited: with a 36-byte block and size 100 the trace says 100 but 36 bytes are asked for.
template <class Send>
void ExecRead(Send&& send, SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Read Data Command:\n");
  DumpBlock(cdb, SDK_DEBUG_SCSI_CMD);
  if (size) SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "** Attempting to read %u bytes\n", size);
  // Zero means the whole block, and a larger request is cut down so that the device is never asked
  // for more than the block holds.
  if (size == 0 || size > data.GetSize()) size = data.GetSize();
  send(cdb.GetBuffer(), cdb.GetSize(), data.GetBuffer(), size, uint32_t{SRB_DIR_IN});
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Returned Data:\n");
  // Dumps the whole block, including bytes beyond a smaller size that this read did not ask for.
  DumpBlock(data, SDK_DEBUG_SCSI_DATA);
}

template <class Send>
void ExecWrite(Send&& send, const uint8_t* cdb, const void* buffer, uint32_t length) {
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "Write Data", buffer, length);
  // The sender takes one non-const pointer for both directions; SRB_DIR_OUT tells it that the
  // buffer is the source.
  send(cdb, 0u, const_cast<void*>(buffer), length, uint32_t{SRB_DIR_OUT});
}

// Limits size as the block form of ExecRead does, but before tracing it, so the trace shows the
// length really sent. The dump still covers the whole data block.
template <class Send>
void ExecWrite(Send&& send, SDKCmdC& cdb, SDKCmdC& data, uint32_t size) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Write Command:\n");
  DumpBlock(cdb, SDK_DEBUG_SCSI_CMD);
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Write Data:\n");
  DumpBlock(data, SDK_DEBUG_SCSI_DATA);
  if (size == 0 || size > data.GetSize()) size = data.GetSize();
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "** Attempting to write %u bytes\n", size);
  send(cdb.GetBuffer(), cdb.GetSize(), data.GetBuffer(), size, uint32_t{SRB_DIR_OUT});
}

// For data that is not in a block: length is used as given, and a zero length stays zero instead
// of meaning everything.
template <class Send>
void ExecWrite(Send&& send, SDKCmdC& cdb, const void* buffer, uint32_t length) {
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Write Command:\n");
  DumpBlock(cdb, SDK_DEBUG_SCSI_CMD);
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "Write Data", buffer, length);
  send(cdb.GetBuffer(), cdb.GetSize(), const_cast<void*>(buffer), length, uint32_t{SRB_DIR_OUT});
}

}  // namespace devforms

// The eight command forms of a transport, each sent through the transport's
// own SendCommand (Device::SendCommand, called without virtual dispatch).
template <class Device>
class SDKCommandFormsC {
 public:
  void ExecCommand(SDKCmdC& cdb) { devforms::ExecCommand(Sender(), cdb); }
  void ExecCommand(const uint8_t* cdb, uint32_t cdbLength) { devforms::ExecCommand(Sender(), cdb, cdbLength); }
  void ExecRead(const uint8_t* cdb, void* buffer, uint32_t length) {
    devforms::ExecRead(Sender(), cdb, buffer, length);
  }
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) { devforms::ExecRead(Sender(), cdb, buffer, length); }
  // Pass the data block itself, not its address: a pointer would select the void* overload, which
  // would read over the object instead of into its buffer.
  void ExecRead(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) { devforms::ExecRead(Sender(), cdb, data, size); }
  void ExecWrite(const uint8_t* cdb, const void* buffer, uint32_t length) {
    devforms::ExecWrite(Sender(), cdb, buffer, length);
  }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t size) { devforms::ExecWrite(Sender(), cdb, data, size); }
  void ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) {
    devforms::ExecWrite(Sender(), cdb, buffer, length);
  }

 private:
  // Device must derive from SDKCommandFormsC<Device>, or the downcast is invalid. The returned
  // callable holds a plain pointer to the device and is used only within the one call that asked
  // for it.
  auto Sender() {
    Device* device = static_cast<Device*>(this);
    return [device](const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length, uint32_t direction) {
      // The qualified name fixes the call to Device's version, so an override in a class derived
      // from Device is not reached through these forms.
      device->Device::SendCommand(cdb, cdbLength, data, length, direction);
    };
  }
};
