// One read of the scanner's service data through the ASPI layer.
#include <windows.h>

#include <cstring>
#include <memory>

#include "isis/aspi.h"
#include "panellink/panellink.h"
#include "panellink/servicedata.h"

namespace {

// A READ of 128 bytes completes at once on a working scanner.
constexpr DWORD kServiceReadLimitMillis = 10000;
constexpr DWORD kAbortLimitMillis = 2000;

// The request and its data, kept together: when a request cannot be taken
// back from the ASPI layer, both stay allocated (and the library loaded),
// since the layer may still write into them.
struct ServiceRequest {
  SRB_ExecSCSICmd srb{};
  uint8_t data[kServiceDataLength]{};
};

}  // namespace

extern "C" {

int32_t ScannerReadServiceData(const uint8_t* address, uint32_t* number1, uint32_t* number2, uint32_t* number3,
                               uint32_t* number4) {
  uint32_t* outputs[] = {number1, number2, number3, number4};
  for (uint32_t* out : outputs) {
    if (out != nullptr) *out = 0;
  }
  if (address == nullptr) return 0;
  HMODULE aspi = LoadLibraryA("wnaspi32.dll");
  if (aspi == nullptr) return 0;
  auto support = reinterpret_cast<PFN_GetASPI32SupportInfo>(GetProcAddress(aspi, "GetASPI32SupportInfo"));
  auto send = reinterpret_cast<PFN_SendASPI32Command>(GetProcAddress(aspi, "SendASPI32Command"));
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (support == nullptr || send == nullptr || done == nullptr) {
    if (done != nullptr) CloseHandle(done);
    FreeLibrary(aspi);
    return 0;
  }
  support();

  auto request = std::make_unique<ServiceRequest>();
  SRB_ExecSCSICmd& srb = request->srb;
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = address[0];
  srb.SRB_Target = address[1];
  srb.SRB_Lun = address[2];
  srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  srb.SRB_BufLen = kServiceDataLength;
  srb.SRB_BufPointer = request->data;
  srb.SRB_SenseLen = 14;
  srb.SRB_CDBLen = 10;
  srb.SRB_PostProc = done;
  const auto cdb = ServiceDataCdb(address[2]);
  std::memcpy(srb.CDBByte, cdb.data(), cdb.size());

  if (send(&srb) == SS_PENDING && WaitForSingleObject(done, kServiceReadLimitMillis) != WAIT_OBJECT_0) {
    // Take the request back before its memory goes.
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = srb.SRB_HaId;
    abort.SRB_ToAbort = &srb;
    send(&abort);
    if (WaitForSingleObject(done, kAbortLimitMillis) != WAIT_OBJECT_0) {
      request.release();  // still owned by the ASPI layer
      return 0;           // the library and the event stay for it too
    }
  }
  CloseHandle(done);
  const uint8_t status = srb.SRB_Status;
  // The buffer starts zeroed, so a request that read nothing gives zeros.
  const auto numbers = DecodeServiceData(request->data);
  for (size_t i = 0; i < 4; ++i) {
    if (outputs[i] != nullptr) *outputs[i] = numbers[i];
  }
  FreeLibrary(aspi);
  return status;
}

}  // extern "C"
