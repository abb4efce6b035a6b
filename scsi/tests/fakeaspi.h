// An in-process ASPI library for the device tests: a bus of adapters and
// targets answering request blocks the way the ASPI layer does, with
// completion events, set-time-out and abort requests, and commands that
// hang.
#pragma once

#include <windows.h>

#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "isis/aspi.h"

// How one target answers. The inquiry bytes serve opcode 0x12; any other read is filled with the
// fill byte.
struct FakeAspiTarget {
  std::vector<uint8_t> inquiry;  // INQUIRY answer
  uint8_t targetStatus = STATUS_GOOD;
  std::vector<uint8_t> sense;  // copied into the sense area on CHECK CONDITION
  // Now completes inside the send call, Later on another thread after 30 ms. Hang stays pending
  // until an abort request ends it, and HangForever stays pending even then.
  enum class Completion { Now, Later, Hang, HangForever } completion = Completion::Now;
  uint8_t fill = 0x5A;  // data-in byte for other commands
};

// The whole bus, with targets keyed by adapter and target number. The vectors are indexed by
// adapter, and scsiIds alone sets how many adapters there are; a missing mask or page count reads
// as 0.
struct FakeAspiBus {
  uint8_t supportStatus = SS_COMP;
  std::vector<uint8_t> scsiIds{7};  // one per adapter; 0xFF: absent
  std::vector<uint16_t> alignMasks{0};
  std::vector<uint32_t> maxPages{0};  // HA_Unique bytes 8-11
  std::map<std::pair<int, int>, FakeAspiTarget> targets;
  std::vector<uint32_t> timeoutsSet;       // seconds, in order
  std::vector<std::vector<uint8_t>> cdbs;  // executed CDBs, in order
  // These blocks belong to the callers, so each must stay alive while it is listed here.
  std::vector<SRB_ExecSCSICmd*> hung;      // pending forever
};

inline FakeAspiBus g_fakeAspi;

// Builds 96 bytes of INQUIRY data. Byte 4 counts the bytes that follow it, 96 - 5 = 91. Each text
// field is padded with blanks, and a longer text is cut to the field's width.
inline std::vector<uint8_t> InquiryOf(uint8_t type, const char* vendor, const char* product, const char* rev) {
  std::vector<uint8_t> data(96, 0);
  data[0] = type;
  data[4] = 91;
  auto put = [&](size_t at, const char* text, size_t width) {
    std::memset(&data[at], ' ', width);
    std::memcpy(&data[at], text, std::min(width, std::strlen(text)));
  };
  put(8, vendor, 8);
  put(16, product, 16);
  put(32, rev, 4);
  return data;
}

// The status goes in bits 8 to 15 and the adapter count in the low byte: SS_COMP (1) with one
// adapter gives 0x0101.
inline uint32_t FakeGetASPI32SupportInfo() {
  return (uint32_t{g_fakeAspi.supportStatus} << 8) | static_cast<uint8_t>(g_fakeAspi.scsiIds.size());
}

// The status must be stored before the event is set, because a waiter may read it as soon as it
// wakes. With SRB_EVENT_NOTIFY the SRB_PostProc field holds an event handle, not a callback.
inline void FakeComplete(SRB_ExecSCSICmd* srb, uint8_t status) {
  srb->SRB_Status = status;
  if ((srb->SRB_Flags & SRB_EVENT_NOTIFY) && srb->SRB_PostProc) SetEvent(static_cast<HANDLE>(srb->SRB_PostProc));
}

inline uint32_t FakeSendASPI32Command(void* request) {
  auto& bus = g_fakeAspi;
  // The command code is the first byte of every request block, so it can be read before the
  // block's type is known.
  const uint8_t command = static_cast<uint8_t*>(request)[0];
  switch (command) {
    case SC_HA_INQUIRY: {
      auto* srb = static_cast<SRB_HAInquiry*>(request);
      // Only a number past the list is an invalid adapter. One listed with id 0xFF still answers
      // the inquiry with SS_COMP.
      if (srb->SRB_HaId >= bus.scsiIds.size()) {
        srb->SRB_Status = SS_INVALID_HA;
        return srb->SRB_Status;
      }
      srb->HA_Count = static_cast<uint8_t>(bus.scsiIds.size());
      srb->HA_SCSI_ID = bus.scsiIds[srb->SRB_HaId];
      std::memcpy(srb->HA_Identifier, "fakeadapter     ", 16);
      const uint16_t mask = srb->SRB_HaId < bus.alignMasks.size() ? bus.alignMasks[srb->SRB_HaId] : 0;
      srb->HA_Unique[0] = static_cast<uint8_t>(mask);
      srb->HA_Unique[1] = static_cast<uint8_t>(mask >> 8);
      const uint32_t pages = srb->SRB_HaId < bus.maxPages.size() ? bus.maxPages[srb->SRB_HaId] : 0;
      std::memcpy(srb->HA_Unique + 8, &pages, 4);
      srb->SRB_Status = SS_COMP;
      return SS_COMP;
    }
    case SC_GETSET_TIMEOUTS: {
      auto* srb = static_cast<SRB_GetSetTimeouts*>(request);
      bus.timeoutsSet.push_back(srb->SRB_Timeout);
      srb->SRB_Status = SS_COMP;
      return SS_COMP;
    }
    // The abort request itself reports SS_COMP whether or not it ended anything. For a Hang target
    // the aborted command gets SS_ABORTED, and its event is set before this call returns.
    case SC_ABORT_SRB: {
      auto* srb = static_cast<SRB_Abort*>(request);
      auto* target = static_cast<SRB_ExecSCSICmd*>(srb->SRB_ToAbort);
      srb->SRB_Status = SS_COMP;
      auto it = bus.targets.find({target->SRB_HaId, target->SRB_Target});
      if (it != bus.targets.end() && it->second.completion == FakeAspiTarget::Completion::Hang) {
        std::erase(bus.hung, target);
        FakeComplete(target, SS_ABORTED);
      }
      return SS_COMP;
    }
    case SC_EXEC_SCSI_CMD: {
      auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
      // Recorded before the target is looked up, so commands to absent targets are listed as well.
      bus.cdbs.emplace_back(srb->CDBByte, srb->CDBByte + srb->SRB_CDBLen);
      // Set before any completion path runs, so that a final status is not overwritten with
      // pending.
      srb->SRB_Status = SS_PENDING;
      auto it = bus.targets.find({srb->SRB_HaId, srb->SRB_Target});
      if (it == bus.targets.end() || srb->SRB_Lun != 0) {
        srb->SRB_HaStat = 0x11;  // selection time-out
        FakeComplete(srb, SS_ERR);
        return SS_ERR;
      }
      FakeAspiTarget& t = it->second;
      if (t.completion == FakeAspiTarget::Completion::Hang || t.completion == FakeAspiTarget::Completion::HangForever) {
        bus.hung.push_back(srb);
        return SS_PENDING;
      }
      auto finish = [srb, &t] {
        if (srb->SRB_Flags & SRB_DIR_IN) {
          // Both branches yield a temporary vector, which the reference keeps alive until the copy
          // is done. The copy stops at the shorter of the answer and the buffer.
          const auto& src = srb->CDBByte[0] == 0x12 ? t.inquiry : std::vector<uint8_t>(srb->SRB_BufLen, t.fill);
          std::memcpy(srb->SRB_BufPointer, src.data(), std::min<size_t>(src.size(), srb->SRB_BufLen));
        }
        srb->SRB_TargStat = t.targetStatus;
        // A CHECK CONDITION shows in SRB_TargStat; the request status is SS_COMP all the same.
        if (t.targetStatus == STATUS_CHKCOND)
          std::memcpy(srb->SenseArea, t.sense.data(), std::min<size_t>(t.sense.size(), srb->SRB_SenseLen));
        FakeComplete(srb, SS_COMP);
      };
      if (t.completion == FakeAspiTarget::Completion::Later) {
        // The thread is detached and uses both the request block and the target entry, so neither
        // may go away before the completion.
        std::thread([finish] {
          Sleep(30);
          finish();
        }).detach();
        return SS_PENDING;
      }
      finish();
      return SS_COMP;
    }
    // Byte 1 is the status byte of a request block, whatever its command.
    default: static_cast<uint8_t*>(request)[1] = SS_COMP; return SS_COMP;
  }
}
