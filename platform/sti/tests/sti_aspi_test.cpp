// The stand-in STI.DLL (from the system folder) and WNASPI32.DLL under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sti.h>
#include <stierr.h>
#include <string>
#include <vector>

#include "isis/aspi.h"
#include "platform/sti/stiscsi.h"
#include "simscanner/tests/scenariofolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One scenario for the whole program, set before either DLL is loaded.
const ScenarioFolder g_scenario("vzsim-platform-",
                                "connection both\nscsi 0 4\nhang-ms 200\n"
                                "sheet front=text back=text size=a6 count=4\n"
                                "fault busy on=0x16 count=0\nfault hang on=0xD9 count=0\n"
                                "fault escape-status on=0x17 value=0xE4 count=0\n");

// The full path makes LoadLibraryW take the copy in the system folder instead of searching for one
// by name.
std::wstring systemDll(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\" + name;
}

// Runs sti_lock_probe.exe from the folder of this test program and returns its exit code. The
// failures of the run itself have values the probe does not use: -1 when it could not be started
// and 99 when it did not finish within 30 seconds.
int runProbe() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = (std::filesystem::path(self).parent_path() / "sti_lock_probe.exe").wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The path goes in as the application name with no command line, so a folder name with spaces
  // needs no quoting.
  if (!CreateProcessW(cmd.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  // Stays 99 on a timeout: the 98 given to TerminateProcess ends the probe but is never read back.
  DWORD code = 99;
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    TerminateProcess(pi.hProcess, 98);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

// Sends one SCSI command per call and keeps its completion status. The HRESULT tells only whether
// the escape call worked; how the command ended is in status, so a test has to look at both. The
// device is borrowed, not released here.
struct Escape {
  IStiDevice* device;
  sti::StiScsiStatus status{};
  HRESULT operator()(Bytes cdb, uint32_t direction, void* data, uint32_t length) {
    sti::StiScsiRequest req{};
    req.Direction = direction;
    // Cdb has room for 10 bytes, so callers pass 6-byte or 10-byte commands only.
    std::copy(cdb.begin(), cdb.end(), req.Cdb);
    req.CdbLength = uint16_t(cdb.size());
    req.DataLength = length;
    req.Data = data;
    req.Status = &status;
    // Cleared to kStatusPending before each command, so a good status left by the previous one
    // cannot pass for the result of this one.
    status = {};
    // The in-data argument is the address of the request itself, which is why its size is given as
    // 0.
    return device->Escape(sti::kEscapeScsiCommand, &req, 0, nullptr, 0, nullptr);
  }
};

TEST(StandInSti, ListsLocksAndReadsAPageWhileASecondProgramSeesItBusy) {
  HMODULE lib = LoadLibraryW(systemDll(L"STI.DLL").c_str());
  ASSERT_NE(lib, nullptr);
  // It is ours, not Wine's: ours exports nothing but the creation entry.
  EXPECT_EQ(GetProcAddress(lib, "StiCreateInstanceA"), nullptr);
  auto create = reinterpret_cast<HRESULT(WINAPI*)(HINSTANCE, DWORD, IStillImageW**, LPUNKNOWN)>(
      GetProcAddress(lib, "StiCreateInstanceW"));
  ASSERT_NE(create, nullptr);
  IStillImageW* sti = nullptr;
  ASSERT_EQ(create(GetModuleHandleW(nullptr), 2, &sti, nullptr), S_OK);

  DWORD count = 0;
  void* list = nullptr;
  ASSERT_EQ(sti->GetDeviceList(0, 0, &count, &list), S_OK);
  ASSERT_EQ(count, 1u);
  auto* info = static_cast<STI_DEVICE_INFORMATIONW*>(list);
  EXPECT_STREQ(info->pszLocalName, L"ZERIN VZ-5280CII USB");
  EXPECT_STREQ(info->pszDeviceDescription, L"ZERIN VZ-5280CII USB");
  const std::wstring internal = info->szDeviceInternalName;
  EXPECT_EQ(internal.substr(internal.size() - 4), L"0000");
  // The list is one block that the caller frees, and info points into it; the internal name was
  // copied out above because CreateDevice still needs it.
  LocalFree(list);

  IStiDevice* device = nullptr;
  ASSERT_EQ(sti->CreateDevice(const_cast<wchar_t*>(internal.c_str()), 3, &device, nullptr), S_OK);
  // The lock is held from here to UnLockDevice near the end of the test, with the probe run once
  // inside that span and once after it.
  ASSERT_EQ(device->LockDevice(1000), S_OK);
  EXPECT_EQ(runProbe(), 3) << "a second program must find the device held";

  uint32_t large = 0;
  EXPECT_EQ(device->Escape(sti::kEscapeGetLargeTransfer, &large, 0, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(large, 1u);
  // Unlike the query above, which gets an address to write to, this escape takes the number 1 in
  // the pointer argument itself.
  EXPECT_EQ(device->Escape(sti::kEscapeSetLargeTransfer, reinterpret_cast<void*>(uintptr_t(1)), 0, nullptr, 0, nullptr),
            S_OK);

  Escape esc{device};
  Bytes inquiry(36);
  ASSERT_EQ(esc({0x12, 0, 0, 0, 36, 0}, sti::kDirectionIn, inquiry.data(), 36), S_OK);
  EXPECT_EQ(esc.status.Status, sti::kStatusGood);
  // Bytes 8 to 15 of INQUIRY data are the vendor, padded with spaces to 8 characters, and the
  // product name starts at byte 16; 8 + 10 characters give the range 8 to 26.
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 26), "ZERIN   VZ-5280CII");
  // The scenario makes RELEASE come back with an escape status other than good.
  EXPECT_EQ(esc({0x17, 0, 0, 0, 0, 0}, sti::kDirectionNone, nullptr, 0), S_OK);
  EXPECT_EQ(esc.status.Status, 0xE4u);
  // A BUSY target (RESERVE here) is reported as an error, and the REQUEST
  // SENSE right after it meets the busy scanner too: an error, no sense.
  Bytes sense(14, 0xEE);
  EXPECT_EQ(esc({0x16, 0, 0, 0, 0, 0}, sti::kDirectionNone, nullptr, 0), S_OK);
  EXPECT_EQ(esc.status.Status, sti::kStatusError);
  ASSERT_EQ(esc({0x03, 0, 0, 0, 14, 0}, sti::kDirectionIn, sense.data(), 14), S_OK);
  EXPECT_EQ(esc.status.Status, sti::kStatusError);
  // The 0xEE filling is still there, which shows that the failed command wrote nothing into the
  // buffer.
  EXPECT_EQ(sense, Bytes(14, 0xEE));
  // Only the sense request that follows: the next one reaches the scanner.
  ASSERT_EQ(esc({0x03, 0, 0, 0, 14, 0}, sti::kDirectionIn, sense.data(), 14), S_OK);
  EXPECT_EQ(esc.status.Status, sti::kStatusGood);

  // 200 dpi grey over the whole transport, 2 inches long.
  Bytes window(52, 0);
  // The 52 bytes are an 8-byte header and one window descriptor of 44 bytes. Multi-byte fields are
  // big-endian, so the low byte of each comes last.
  window[7] = 44;
  window[11] = 200;
  window[13] = 200;
  // Width and length are in 1/1200 inch: 12096 * 200 / 1200 = 2016 pixels, and 2400 * 200 / 1200 =
  // 400 lines. With one byte per pixel the page is 806400 bytes, the total checked after the read
  // loop.
  window[24] = 0x2F, window[25] = 0x40;  // 12096
  window[28] = 0x09, window[29] = 0x60;  // 2400
  window[30] = window[31] = window[32] = 128;
  window[33] = 2;
  window[34] = 8;
  ASSERT_EQ(esc({0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0}, sti::kDirectionOut, window.data(), 52), S_OK);
  EXPECT_EQ(esc.status.Status, sti::kStatusGood);
  uint8_t front = 0;
  // SCAN carries a list of window identifiers as its data, here the single identifier 0.
  ASSERT_EQ(esc({0x1B, 0, 0, 0, 1, 0}, sti::kDirectionOut, &front, 1), S_OK);
  ASSERT_EQ(esc.status.Status, sti::kStatusGood);
  Bytes piece(65503);
  size_t got = 0;
  int reads = 0;
  // The page size is not a multiple of the piece, so the loop ends on a short read: 12 full pieces
  // make 786036 bytes and the 13th read finds only 20364 left. The bound of 100 keeps a scanner
  // that never reports the end from looping forever.
  for (; reads < 100; ++reads) {
    // Bytes 6 to 8 of the command are the transfer length, 0x00FFDF = 65503, and must agree with
    // the length passed beside it.
    ASSERT_EQ(esc({0x28, 0, 0, 0, 0, 0, 0x00, 0xFF, 0xDF, 0}, sti::kDirectionIn, piece.data(), 65503), S_OK);
    if (esc.status.Status != sti::kStatusGood) break;
    got += piece.size();
  }
  EXPECT_EQ(esc.status.Status, sti::kStatusError);
  // Asked for directly after the failed read, since SCSI sense data describes the command just
  // before it.
  ASSERT_EQ(esc({0x03, 0, 0, 0, 14, 0}, sti::kDirectionIn, sense.data(), 14), S_OK);
  EXPECT_TRUE(sense[2] & 0x20) << "the page ends with an incorrect length";
  // The information field holds the requested length minus the bytes delivered, here 65503 - 20364
  // = 45139. The last read was not added to got, so its share is worked out from this residue.
  const uint32_t residue = uint32_t(sense[3]) << 24 | sense[4] << 16 | sense[5] << 8 | sense[6];
  EXPECT_EQ(got + (65503 - residue), size_t(2016) * 400);  // 2016 bytes per line, 400 lines

  EXPECT_EQ(device->UnLockDevice(), S_OK);
  EXPECT_EQ(runProbe(), 0) << "released: the second program gets the device";
  // The objects go before the library, because their code lives in the DLL.
  device->Release();
  sti->Release();
  FreeLibrary(lib);
}

using SendProc = DWORD(__cdecl*)(void*);

TEST(StandInAspi, AdapterTargetsStatusesAndAbort) {
  HMODULE lib = LoadLibraryW(L"WNASPI32.DLL");
  ASSERT_NE(lib, nullptr);
  auto support = reinterpret_cast<DWORD(__cdecl*)()>(GetProcAddress(lib, "GetASPI32SupportInfo"));
  auto send = reinterpret_cast<SendProc>(GetProcAddress(lib, "SendASPI32Command"));
  ASSERT_TRUE(support && send && GetProcAddress(lib, "GetASPI32Buffer") && GetProcAddress(lib, "FreeASPI32Buffer"));
  // The low byte is the number of adapters, 1, and the byte above it is the status.
  EXPECT_EQ(support(), (DWORD(SS_COMP) << 8) | 1);

  SRB_HAInquiry ha{};
  ha.SRB_Cmd = SC_HA_INQUIRY;
  EXPECT_EQ(send(&ha), SS_COMP);
  EXPECT_EQ(ha.HA_Count, 1);
  EXPECT_EQ(ha.HA_Unique[0], 0x03);

  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Fills a request block from scratch and sends it with event notification. The block belongs to
  // the caller because a pending request still uses it after the call returns; it must stay in
  // place until the event is set.
  auto exec = [&](uint8_t target, Bytes cdb, uint8_t flags, uint8_t* data, uint32_t length, SRB_ExecSCSICmd& srb) {
    srb = {};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Target = target;
    srb.SRB_Flags = flags | SRB_EVENT_NOTIFY;
    srb.SRB_BufPointer = data;
    srb.SRB_BufLen = length;
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = uint8_t(cdb.size());
    srb.SRB_PostProc = done;
    std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
    // The event is manual-reset, so the signal of the previous command would otherwise still be
    // there and count for this one.
    ResetEvent(done);
    return send(&srb);
  };
  SRB_ExecSCSICmd srb;
  Bytes data(36);
  EXPECT_EQ(exec(4, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, data.data(), 36, srb), SS_COMP);
  // A zero timeout: when the call returns SS_COMP the event must already be set.
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  // 0x06 is the SCSI device type for a scanner.
  EXPECT_EQ(data[0], 0x06);
  EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 26), "VZ-5280CII");
  // Nobody at target 3.
  EXPECT_EQ(exec(3, {0x12, 0, 0, 0, 36, 0}, SRB_DIR_IN, data.data(), 36, srb), SS_ERR);
  EXPECT_EQ(srb.SRB_HaStat, HASTAT_SEL_TO);
  // CHECK CONDITION brings its sense; BUSY is a target status.
  exec(4, {0xC7, 0, 0, 0, 0, 0}, 0, nullptr, 0, srb);
  EXPECT_EQ(srb.SRB_Status, SS_COMP);
  EXPECT_EQ(srb.SRB_TargStat, 2);
  // Sense key 5 with additional code 0x20 means an illegal request with an unknown operation code.
  // No REQUEST SENSE was sent; the sense arrived in the block itself.
  EXPECT_EQ(srb.SenseArea[2] & 0x0F, 5);
  EXPECT_EQ(srb.SenseArea[12], 0x20);
  exec(4, {0x16, 0, 0, 0, 0, 0}, 0, nullptr, 0, srb);
  EXPECT_EQ(srb.SRB_TargStat, 8);
  // A command that never completes stays pending until it is aborted.
  EXPECT_EQ(exec(4, {0xD9, 0, 0, 0, 1, 0}, 0, nullptr, 0, srb), SS_PENDING);
  EXPECT_EQ(WaitForSingleObject(done, 100), DWORD(WAIT_TIMEOUT));
  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  // The request to abort is named by the address of its block, so this has to be the same srb that
  // is still pending.
  abort.SRB_ToAbort = &srb;
  EXPECT_EQ(send(&abort), SS_COMP);
  // An aborted request signals its event too. Its status is read only after this wait, and the
  // event handle is closed only once nothing is pending on it.
  EXPECT_EQ(WaitForSingleObject(done, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(srb.SRB_Status, SS_ABORTED);
  CloseHandle(done);

  // The file version says 4.5 or later: large transfers are handled.
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(lib, path, MAX_PATH);
  DWORD handle = 0, size = GetFileVersionInfoSizeW(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // The high word is the major and the low word the minor version, so 4.5 reads as 0x00040005.
  // fixed points into block, which has to outlive these checks.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 4);
  EXPECT_GE(LOWORD(fixed->dwFileVersionMS), 5);
  FreeLibrary(lib);
}

}  // namespace
