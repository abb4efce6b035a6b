// Test helpers under Wine: the bridge DLL loaded from the test's folder, an
// ASPI client that sends its requests through the bridge's
// SendASPI32Command, a client that sends the same commands straight to the
// Still Image stand-in as the driver does, and the commands of one grey page.
#pragma once

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sti.h>
#include <string>
#include <vector>

#include "isis/stibridge.h"
#include "scsi/stiscsi.h"

using Bytes = std::vector<uint8_t>;

inline std::filesystem::path TestFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

// One build of the bridge, loaded from bin/ (started on request) or
// bin/atload/ (started at load).
struct BridgeDll {
  HMODULE module = nullptr;
  explicit BridgeDll(const char* sub) {
    const auto path = sub && *sub ? TestFolder() / sub / "stibridge.dll" : TestFolder() / "stibridge.dll";
    module = LoadLibraryW(path.wstring().c_str());
  }
  ~BridgeDll() {
    if (module) FreeLibrary(module);
  }
  BridgeDll(const BridgeDll&) = delete;
  BridgeDll& operator=(const BridgeDll&) = delete;
  template <class F>
  F Ordinal(uint16_t n) const {
    return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(n)));
  }
  template <class F>
  F Named(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
};

// The outcome of one command as a client sees it.
struct Reply {
  uint8_t status = 0, haStat = 0, targStat = 0;
  uint8_t sense[14] = {};
  bool ok() const { return status == SS_COMP; }
  uint8_t senseKey() const { return sense[2] & 0x0F; }
  uint32_t residue() const {
    return (uint32_t(sense[3]) << 24) | (uint32_t(sense[4]) << 16) | (uint32_t(sense[5]) << 8) | sense[6];
  }
};

// Sends one command; direction SRB_DIR_IN, SRB_DIR_OUT or 0 (no data).
using ExecFn = std::function<Reply(const Bytes& cdb, uint8_t direction, void* data, uint32_t length)>;

// An ASPI client of the bridge.
struct AspiClient {
  // How the client learns that a command is done.
  enum class Completion {
    WaitOnEvent,      // waits for the event whenever the answer is SS_PENDING
    CheckBlockFirst,  // waits for the event only while the block says pending
    Poll,             // asks for no event and reads the block
  };
  PFN_BridgeSendASPI32Command send;
  uint8_t ha = 0, target = 0;
  Completion completion = Completion::CheckBlockFirst;
  // Auto-reset: each wait takes the signal of its own request.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  bool checkSignalled = true;   // tests: look whether the event was signalled when the call returned
  int unsignalledOnReturn = 0;  // commands answered pending whose event was not yet signalled
  int sentWithEvent = 0;
  explicit AspiClient(PFN_BridgeSendASPI32Command s) : send(s) {}
  ~AspiClient() { CloseHandle(event); }
  AspiClient(const AspiClient&) = delete;
  AspiClient& operator=(const AspiClient&) = delete;

  Reply operator()(const Bytes& cdb, uint8_t direction, void* data, uint32_t length) {
    const bool useEvent = completion != Completion::Poll;
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = ha;
    srb.SRB_Target = target;
    srb.SRB_Flags = uint8_t(direction | (useEvent ? SRB_EVENT_NOTIFY : 0));
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = static_cast<uint8_t*>(data);
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = uint8_t(cdb.size());
    std::memcpy(srb.CDBByte, cdb.data(), std::min<size_t>(cdb.size(), 16));
    srb.SRB_PostProc = useEvent ? event : nullptr;
    const uint32_t sent = send(&srb);
    bool signalled = false;
    if (checkSignalled && sent == SS_PENDING && useEvent) {
      ++sentWithEvent;
      signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
      if (!signalled) ++unsignalledOnReturn;
    }
    if (completion == Completion::WaitOnEvent && sent == SS_PENDING && !signalled) WaitForSingleObject(event, 30000);
    for (int i = 0; completion == Completion::CheckBlockFirst && i < 300 && SrbStillPending(srb); ++i)
      WaitForSingleObject(event, 100);
    Reply r;
    r.status = srb.SRB_Status;
    r.haStat = srb.SRB_HaStat;
    r.targStat = srb.SRB_TargStat;
    std::memcpy(r.sense, srb.SenseArea, sizeof r.sense);
    return r;
  }
};

// The driver's way: escapes straight to the Still Image stand-in, a REQUEST
// SENSE after a failed command.
struct DirectSti {
  HMODULE library = nullptr;
  IStillImageW* sti = nullptr;
  IStiDevice* device = nullptr;
  // lockMs: how long to wait for a device another program holds.
  explicit DirectSti(DWORD lockMs = 5000) {
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    library = LoadLibraryW((std::wstring(dir) + L"\\STI.DLL").c_str());
    if (!library) return;
    auto create = reinterpret_cast<HRESULT(WINAPI*)(HINSTANCE, DWORD, IStillImageW**, LPUNKNOWN)>(
        GetProcAddress(library, "StiCreateInstanceW"));
    if (!create || FAILED(create(GetModuleHandleW(nullptr), 2, &sti, nullptr))) return;
    DWORD count = 0;
    void* list = nullptr;
    if (SUCCEEDED(sti->GetDeviceList(0, 0, &count, &list)) && count > 0) {
      auto* info = static_cast<STI_DEVICE_INFORMATIONW*>(list);
      if (FAILED(sti->CreateDevice(info[0].szDeviceInternalName, STI_DEVICE_CREATE_BOTH, &device, nullptr)))
        device = nullptr;
    }
    if (list) LocalFree(list);
    if (device && FAILED(device->LockDevice(lockMs))) {
      device->Release();
      device = nullptr;
    }
  }
  ~DirectSti() {
    if (device) {
      device->UnLockDevice();
      device->Release();
    }
    if (sti) sti->Release();
    if (library) FreeLibrary(library);
  }
  DirectSti(const DirectSti&) = delete;
  DirectSti& operator=(const DirectSti&) = delete;

  bool Escape(const Bytes& cdb, uint32_t direction, void* data, uint32_t length) {
    StiScsiStatus status{};
    StiScsiRequest request{};
    request.dwDirection = direction;
    std::memcpy(request.Cdb, cdb.data(), std::min<size_t>(cdb.size(), kStiCdbBytes));
    request.wCdbLength = uint16_t(cdb.size());
    request.dwDataLength = length;
    request.pData = data;
    request.pStatus = &status;
    return SUCCEEDED(device->Escape(STI_ESCAPE_SCSI_REQUEST, &request, 0, nullptr, 0, nullptr)) &&
           status.dwStatus == SS_COMP;
  }
  Reply operator()(const Bytes& cdb, uint8_t direction, void* data, uint32_t length) {
    Reply r;
    const uint32_t dir = !length ? STI_DIR_NONE : direction == SRB_DIR_IN ? STI_DIR_IN : STI_DIR_OUT;
    if (Escape(cdb, dir, data, length)) {
      r.status = SS_COMP;
      return r;
    }
    r.status = SS_ERR;
    r.targStat = STATUS_CHKCOND;
    Escape({0x03, 0, 0, 0, 14, 0}, STI_DIR_IN, r.sense, 14);
    return r;
  }
};

inline Bytes Inquiry() { return {0x12, 0, 0, 0, 36, 0}; }
inline Bytes Read10(uint8_t type, uint32_t length) {
  return {0x28, 0, type, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0};
}

// What a client reads of one grey front side.
struct GreyPage {
  Bytes inquiry;
  Bytes data;
  Reply end;  // the READ that ended the page
  std::vector<Reply> steps;
};

// INQUIRY, MODE SELECT (units of 1/1200 inch), SET WINDOW (grey, 8 bits),
// SCAN of the front side, then READs of `chunk` bytes until the page ends.
// dpi, length and width (1/1200 inch) choose the page; onRead times the READs.
inline GreyPage ReadGreyPage(const ExecFn& exec, uint16_t dpi, uint32_t length1200, uint32_t chunk,
                             const std::function<void(bool start)>& onRead = {}, uint32_t width1200 = 0x2F40) {
  GreyPage page;
  page.inquiry.assign(36, 0);
  page.steps.push_back(exec(Inquiry(), SRB_DIR_IN, page.inquiry.data(), 36));
  Bytes mode = {0, 0, 0, 0, 0x03, 6, 0, 0, 0x04, 0xB0, 0, 0};
  page.steps.push_back(
      exec({0x15, 0x10, 0, 0, uint8_t(mode.size()), 0}, SRB_DIR_OUT, mode.data(), uint32_t(mode.size())));
  Bytes window(52, 0);
  window[7] = 44;
  window[10] = uint8_t(dpi >> 8), window[11] = uint8_t(dpi);
  window[12] = uint8_t(dpi >> 8), window[13] = uint8_t(dpi);
  window[22] = uint8_t(width1200 >> 24), window[23] = uint8_t(width1200 >> 16);
  window[24] = uint8_t(width1200 >> 8), window[25] = uint8_t(width1200);
  window[26] = uint8_t(length1200 >> 24), window[27] = uint8_t(length1200 >> 16);
  window[28] = uint8_t(length1200 >> 8), window[29] = uint8_t(length1200);
  window[30] = window[31] = window[32] = 128;
  window[33] = 2;
  window[34] = 8;
  page.steps.push_back(exec({0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0}, SRB_DIR_OUT, window.data(), 52));
  uint8_t front = 0;
  page.steps.push_back(exec({0x1B, 0, 0, 0, 1, 0}, SRB_DIR_OUT, &front, 1));
  for (const Reply& r : page.steps)
    if (!r.ok()) return page;
  Bytes buffer(chunk);
  if (onRead) onRead(true);
  for (int guard = 0; guard < 100000; ++guard) {
    const Reply r = exec(Read10(0, chunk), SRB_DIR_IN, buffer.data(), chunk);
    if (r.ok()) {
      page.data.insert(page.data.end(), buffer.begin(), buffer.end());
      continue;
    }
    page.end = r;
    // The last READ brings the rest of the page; the sense says how much is missing.
    if (r.targStat == STATUS_CHKCOND && r.residue() <= chunk)
      page.data.insert(page.data.end(), buffer.begin(), buffer.begin() + (chunk - r.residue()));
    break;
  }
  if (onRead) onRead(false);
  return page;
}
