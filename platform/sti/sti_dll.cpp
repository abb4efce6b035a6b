// Stand-in for the Still Image service (STI.DLL): lists the virtual scanner
// as one imaging device when the scenario connects it by USB, and carries
// SCSI commands to it through device escapes.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sti.h>
#include <stierr.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/readprofile.h"
#include "platform/sti/stiscsi.h"
#include "simscanner/scanner.h"

namespace {

using vzsim::Scanner;

// The device's identity: GetDeviceInfo and CreateDevice accept exactly this string, compared case
// by case.
const wchar_t kInternalName[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// Both models install under the one device description of the driver
// family; the driver tells them apart by the scanner's INQUIRY answer.
std::wstring description() { return sti::kUsbDescription; }

bool deviceListed() { return Scanner::instance().scenario().usb(); }

// Device information in one LocalAlloc block, strings after the record,
// so that the caller frees it with LocalFree as with the system service.
void* makeDeviceInfo() {
  const std::wstring desc = description(), vendor = L"ZERIN", port = L"\\\\.\\Usbscan0", provider = L"sti.dll";
  // Every string counts with its terminator, and desc counts twice because it serves as device
  // description and as local name. The three fixed strings take 6, 13 and 8, so a desc of 10
  // characters gives 27 + 22 = 49. A further put() below needs its length added here, or it writes
  // past the block.
  const size_t chars = desc.size() + 1 + vendor.size() + 1 + port.size() + 1 + provider.size() + 1 + desc.size() + 1;
  // LPTR clears the block, which ends the internal name copied below at its full length less one
  // and leaves the fields not set here at zero.
  auto* info = static_cast<STI_DEVICE_INFORMATIONW*>(
      LocalAlloc(LPTR, sizeof(STI_DEVICE_INFORMATIONW) + chars * sizeof(wchar_t)));
  if (info == nullptr) return nullptr;
  info->dwSize = sizeof(STI_DEVICE_INFORMATIONW);
  info->DeviceType = StiDeviceTypeScanner;
  wcsncpy(info->szDeviceInternalName, kInternalName, STI_MAX_INTERNAL_NAME_LENGTH - 1);
  info->DeviceCapabilities.dwGeneric = STI_GENCAP_NOTIFICATIONS;
  auto* text = reinterpret_cast<wchar_t*>(info + 1);
  // Copies one string with its terminator to the write position, moves that position behind it and
  // returns where the copy starts. The record's pointers therefore point into its own block and
  // die with it.
  auto put = [&text](const std::wstring& s) {
    wchar_t* at = text;
    std::memcpy(text, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    text += s.size() + 1;
    return at;
  };
  info->pszVendorDescription = put(vendor);
  info->pszDeviceDescription = put(desc);
  info->pszPortName = put(port);
  info->pszPropProvider = put(provider);
  info->pszLocalName = put(desc);
  return info;
}

// One opened connection to the scanner. Calls that go through record() leave their result for
// GetLastError and GetLastErrorInfo; those that return a constant directly leave the earlier
// result standing.
class Device final : public IStiDevice {
 public:
  STDMETHODIMP QueryInterface(REFIID, LPVOID* out) override {
    if (out == nullptr) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The decision rests on the value this decrement gave, since a second read of the counter
    // could already see another thread's change.
    const ULONG n = --refs_;
    if (n == 0) {
      // A program that drops its last reference without UnLockDevice would otherwise keep the
      // scanner locked for everybody else.
      if (locked_) Scanner::instance().unlockDevice();
      delete this;
    }
    return n;
  }
  STDMETHODIMP Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return S_OK; }
  STDMETHODIMP GetCapabilities(PSTI_DEV_CAPS caps) override {
    if (caps == nullptr) return STIERR_INVALID_PARAM;
    caps->dwGeneric = STI_GENCAP_NOTIFICATIONS;
    return S_OK;
  }
  STDMETHODIMP GetStatus(PSTI_DEVICE_STATUS status) override {
    if (status == nullptr) return STIERR_INVALID_PARAM;
    status->dwOnlineState = STI_ONLINESTATE_OPERATIONAL;
    status->dwHardwareStatusCode = 0;
    return S_OK;
  }
  STDMETHODIMP DeviceReset() override { return S_OK; }
  STDMETHODIMP Diagnostic(LPSTI_DIAG) override { return STIERR_UNSUPPORTED; }
  // The SCSI request arrives as the input buffer and its answers go back through the pointers it
  // holds, so actual stays 0 even when data has moved.
  STDMETHODIMP Escape(STI_RAW_CONTROL_CODE code, LPVOID in, DWORD, LPVOID, DWORD, LPDWORD actual) override {
    if (actual) *actual = 0;
    switch (code) {
      case sti::kEscapeScsiCommand: return record(scsi(static_cast<sti::StiScsiRequest*>(in)));
      case sti::kEscapeGetLargeTransfer:
        if (in == nullptr) return record(STIERR_INVALID_PARAM);
        *static_cast<uint32_t*>(in) = Scanner::instance().scenario().largeTransfer ? 1 : 0;
        return record(S_OK);
      case sti::kEscapeSetLargeTransfer:
        if (!Scanner::instance().scenario().largeTransfer) return record(STIERR_UNSUPPORTED);
        // The setting travels in the pointer value itself and is not dereferenced: 1 turns it on,
        // any other value off.
        largeTransfer_ = reinterpret_cast<uintptr_t>(in) == 1;
        return record(S_OK);
      default: return record(STIERR_UNSUPPORTED);
    }
  }
  STDMETHODIMP GetLastError(LPDWORD error) override {
    if (error == nullptr) return STIERR_INVALID_PARAM;
    *error = DWORD(lastResult_);
    return S_OK;
  }
  // Tries at least once, even with a timeout of 0, then again about every 20 ms. With a timeout of
  // 50 the tries fall near 0, 20, 40 and 60 ms, and the last one gives up. Locks do not nest: a
  // second call on a locked device succeeds at once without being counted, so one UnLockDevice
  // releases it.
  STDMETHODIMP LockDevice(DWORD timeout) override {
    if (locked_) return S_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
      if (Scanner::instance().lockDevice()) {
        locked_ = true;
        return record(S_OK);
      }
      if (std::chrono::steady_clock::now() >= deadline) return record(STIERR_DEVICE_LOCKED);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  STDMETHODIMP UnLockDevice() override {
    // The flag belongs to this object, so a lock held through another Device cannot be released
    // from here.
    if (!locked_) return record(STIERR_NEEDS_LOCK);
    Scanner::instance().unlockDevice();
    locked_ = false;
    return record(S_OK);
  }
  STDMETHODIMP RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP Subscribe(LPSTISUBSCRIBE) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP GetLastNotificationData(LPSTINOTIFY) override { return STIERR_NOEVENTS; }
  STDMETHODIMP UnSubscribe() override { return S_OK; }
  STDMETHODIMP GetLastErrorInfo(STI_ERROR_INFO* info) override {
    if (info == nullptr) return STIERR_INVALID_PARAM;
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof *info;
    // Two levels of failure are told apart: the generic error is the result of the last recorded
    // call, the vendor error the status of the last SCSI command. A command that was carried but
    // failed at the target leaves S_OK in the first, so its text is empty and only the second
    // shows the failure.
    info->dwGenericError = DWORD(lastResult_);
    info->dwVendorError = lastStatus_;
    const wchar_t* text = lastResult_ == STIERR_DEVICE_LOCKED ? L"The scanner is in use by another program."
                          : lastResult_ != S_OK               ? L"The scanner did not complete the request."
                                                              : L"";
    wcsncpy(info->szExtendedErrorText, text, 254);
    return S_OK;
  }

 private:
  HRESULT record(HRESULT hr) {
    lastResult_ = hr;
    return hr;
  }

  // Carries one request to the scanner. The return value tells whether the escape itself worked,
  // the status block how the command ended, so a caller must look at both.
  HRESULT scsi(sti::StiScsiRequest* req) {
    if (req == nullptr || req->Status == nullptr) return STIERR_INVALID_PARAM;
    sti::StiScsiStatus& st = *req->Status;
    if (req->Direction == sti::kDirectionSetSenseLength) {
      // The length comes in the first two CDB bytes, low byte first: 0x20, 0x01 gives 288. This
      // request needs no device lock and leaves lastStatus_ as it was.
      senseLength_ = uint32_t(req->Cdb[0] | (req->Cdb[1] << 8));
      st.Status = sti::kStatusGood;
      return S_OK;
    }
    // A null data pointer passes only when no data is to move: with no direction, or with a length
    // of 0.
    if (req->CdbLength == 0 || req->CdbLength > sizeof req->Cdb || req->Direction > sti::kDirectionOut ||
        (req->Direction != sti::kDirectionNone && req->DataLength != 0 && req->Data == nullptr)) {
      st.Status = lastStatus_ = sti::kStatusInvalidCommand;
      return STIERR_INVALID_PARAM;
    }
    // The status block has no room for the target's status: a BUSY target
    // is reported as an error, as an ASPI layer reports a target status, and
    // the REQUEST SENSE that follows meets the same busy scanner, so it
    // fails as well and brings no sense.
    const bool afterBusy = std::exchange(busyAnswered_, false);
    // The exchange clears the flag whatever the command is, so only a REQUEST SENSE directly after
    // the BUSY answer fails here; with another command in between it goes to the scanner. Requests
    // refused by the checks above return earlier and keep the flag.
    if (afterBusy && req->Cdb[0] == kRequestSenseOpcode) {
      st.Status = lastStatus_ = sti::kStatusError;
      return S_OK;
    }
    // A program that has not locked the device may send a command only
    // while nobody else holds it.
    const bool borrowed = !locked_;
    // One try without waiting, unlike LockDevice. From here to the matching unlock there must be
    // no early return, or the scanner stays locked.
    if (borrowed && !Scanner::instance().lockDevice()) {
      st.Status = lastStatus_ = sti::kStatusAborted;
      return STIERR_DEVICE_LOCKED;
    }
    const vzsim::Direction dir = req->Direction == sti::kDirectionIn    ? vzsim::Direction::In
                                 : req->Direction == sti::kDirectionOut ? vzsim::Direction::Out
                                                                        : vzsim::Direction::None;
    std::span<uint8_t> data;
    if (dir != vzsim::Direction::None) data = {static_cast<uint8_t*>(req->Data), req->DataLength};
    // A transfer's data reaches the caller when the transfer ends: a
    // scenario with slow commands has them take their time first.
    std::vector<uint8_t> staged;
    if (dir == vzsim::Direction::In && !data.empty() && slowCommands()) {
      // The copy starts with the caller's own bytes because the whole buffer is copied back
      // afterwards; what the command does not fill then keeps its old content instead of turning
      // to zeros.
      staged.assign(data.begin(), data.end());
      data = staged;
    }
    vzsim::ScsiResult r;
    {
      // The inner scope ends the timer right after the command, so neither the copy back nor a
      // hang's sleep counts as scanner time.
      readprofile::Timer timer(&readprofile::Counters::scannerNs);
      r = Scanner::instance().execute({req->Cdb, req->CdbLength}, dir, data);
    }
    if (!staged.empty()) std::memcpy(req->Data, staged.data(), staged.size());
    // A borrowed lock goes back before the outcome is looked at, so the sleep of a hang does not
    // hold it; a lock taken through LockDevice stays.
    if (borrowed) Scanner::instance().unlockDevice();

    HRESULT hr = S_OK;
    switch (r.outcome) {
      case vzsim::Outcome::Hang:
        // An escape has no time-out of its own; give up after the scenario's
        // time, with whatever the transfer had moved by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(Scanner::instance().scenario().hangMillis));
        // The fill covers the full length, over anything execute wrote. Data may be null here when
        // the length is 0. The return value stays S_OK, and only the status tells of the abort.
        if (dir == vzsim::Direction::In && req->Data) std::memset(req->Data, kLateByte, req->DataLength);
        st.Status = sti::kStatusAborted;
        break;
      case vzsim::Outcome::Disconnected:
        st.Status = sti::kStatusNoDevice;
        // The one outcome that fails the call itself as well as the status.
        hr = HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
        break;
      case vzsim::Outcome::Done:
        // A status the scanner sets for the escape takes precedence over the target's own status,
        // which is reduced to good or error.
        if (r.escapeStatus != 0)
          st.Status = r.escapeStatus;
        else
          st.Status = r.status == vzsim::status::kGood ? sti::kStatusGood : sti::kStatusError;
        // Set only when the target itself answered BUSY; any other completed command clears it.
        busyAnswered_ = r.escapeStatus == 0 && r.status == vzsim::status::kBusy;
        break;
    }
    lastStatus_ = st.Status;
    return hr;
  }

  // Worked out at the first call and kept for the whole process, so faults added to the scenario
  // later are not noticed.
  static bool slowCommands() {
    static const bool slow = [] {
      for (const vzsim::FaultSpec& f : Scanner::instance().scenario().faults)
        if (f.kind == vzsim::FaultKind::Slow) return true;
      return false;
    }();
    return slow;
  }

  // What a hung transfer leaves in the caller's buffer.
  static constexpr uint8_t kLateByte = 0xE7;
  // Starts at 1 for the creator, which is why CreateDevice hands the object out without AddRef.
  std::atomic<ULONG> refs_{1};
  // True only for a lock taken with LockDevice; the lock borrowed for a single command does not
  // show here.
  bool locked_ = false;
  bool largeTransfer_ = false;
  bool busyAnswered_ = false;  // the last command met a BUSY target
  static constexpr uint8_t kRequestSenseOpcode = 0x03;
  uint32_t senseLength_ = 14;
  HRESULT lastResult_ = S_OK;
  DWORD lastStatus_ = 0;
};

// Hands out device records and Device objects. It keeps no list of them and they hold no reference
// to it, so a Device may outlive it.
class StillImage final : public IStillImageW {
 public:
  STDMETHODIMP QueryInterface(REFIID, LPVOID* out) override {
    if (out == nullptr) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Initialize(HINSTANCE, DWORD) override { return S_OK; }
  STDMETHODIMP GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) override {
    if (count == nullptr || buffer == nullptr) return STIERR_INVALID_PARAM;
    *count = 0;
    *buffer = nullptr;
    // With no device listed the caller still gets a zeroed record beside the count of 0, so there
    // is a real block to free.
    if (!deviceListed()) {
      *buffer = LocalAlloc(LPTR, sizeof(STI_DEVICE_INFORMATIONW));
      return *buffer ? S_OK : E_OUTOFMEMORY;
    }
    *buffer = makeDeviceInfo();
    if (*buffer == nullptr) return E_OUTOFMEMORY;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetDeviceInfo(LPWSTR name, LPVOID* buffer) override {
    if (name == nullptr || buffer == nullptr) return STIERR_INVALID_PARAM;
    *buffer = nullptr;
    // A scanner not connected by USB gives the same answer as an unknown name.
    if (!deviceListed() || wcscmp(name, kInternalName) != 0) return STIERR_INVALID_DEVICE_NAME;
    *buffer = makeDeviceInfo();
    return *buffer ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP CreateDevice(LPWSTR name, DWORD, PSTIDEVICE* device, LPUNKNOWN) override {
    if (name == nullptr || device == nullptr) return STIERR_INVALID_PARAM;
    *device = nullptr;
    if (!deviceListed() || wcscmp(name, kInternalName) != 0) return STIERR_INVALID_DEVICE_NAME;
    *device = new Device();
    return S_OK;
  }
  STDMETHODIMP GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) override { return STIERR_OBJECTNOTFOUND; }
  STDMETHODIMP SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) override { return STIERR_UNSUPPORTED; }
  // No program here is started by a device event: an empty device name.
  STDMETHODIMP GetSTILaunchInformation(LPWSTR name, DWORD* event, LPWSTR eventName) override {
    if (name) name[0] = 0;
    if (event) *event = 0;
    if (eventName) eventName[0] = 0;
    return S_OK;
  }
  STDMETHODIMP RegisterLaunchApplication(LPWSTR, LPWSTR) override { return S_OK; }
  STDMETHODIMP UnregisterLaunchApplication(LPWSTR) override { return S_OK; }
  STDMETHODIMP EnableHwNotifications(LPCWSTR, WINBOOL) override { return S_OK; }
  STDMETHODIMP GetHwNotificationState(LPCWSTR, WINBOOL* state) override {
    if (state) *state = FALSE;
    return S_OK;
  }
  STDMETHODIMP RefreshDeviceBus(LPCWSTR) override { return S_OK; }
  STDMETHODIMP LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) override { return STIERR_UNSUPPORTED; }
  STDMETHODIMP WriteToErrorLog(DWORD, LPCWSTR) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" HRESULT WINAPI StiCreateInstanceW(HINSTANCE, DWORD, IStillImageW** out, LPUNKNOWN outer) {
  if (out == nullptr) return STIERR_INVALID_PARAM;
  *out = nullptr;
  // Aggregation is refused. The output is already null by then, so a caller finds no stale pointer
  // after the failure.
  if (outer != nullptr) return STIERR_NOINTERFACE;
  *out = new StillImage();
  return S_OK;
}
