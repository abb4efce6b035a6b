// An in-process Still Image service for the device tests: a device list,
// device creation and locking (a device may be held by another program), and
// escape 1 answering SCSI requests with a status word and, for REQUEST SENSE,
// the held sense bytes.
#pragma once

#include <windows.h>

#include <cstring>
#include <functional>
#include <sti.h>
#include <string>
#include <vector>

#include "isis/aspi.h"
#include "scsi/stiscsi.h"

// The script and the record of one device: tests set the answers beforehand and afterwards read
// what arrived, such as cdbs, senseLengthsSet and largeEnabled.
struct FakeStiDevice {
  std::wstring internalName;
  std::wstring description;
  // Makes LockDevice fail with ERROR_BUSY; creating the device still works.
  bool heldElsewhere = false;
  // What the query of the large-transfer mode reports. Whether the caller then switched the mode
  // on is kept in largeEnabled.
  bool large = true;
  std::vector<uint8_t> inquiry;
  // Set: answers every SCSI request in place of the fields below (on the
  // thread that sends it), for scanners whose answer depends on the order.
  std::function<void(StiScsiRequest&)> answer;
  uint32_t status = SS_COMP;       // answer to every command but REQUEST SENSE
  uint32_t senseStatus = SS_COMP;  // answer to REQUEST SENSE
  HRESULT result = S_OK;           // what escape 1 returns for every command but REQUEST SENSE
  std::vector<uint8_t> sense;
  uint32_t shortBy = 0;             // a read delivers this many bytes less
  HANDLE holdUntil = nullptr;       // set: a command waits for this event before it completes
  bool refuseLargeQuery = false;    // the query of the large-transfer mode fails
  HANDLE senseStarted = nullptr;    // set when a REQUEST SENSE arrives
  HANDLE holdSenseUntil = nullptr;  // set: a REQUEST SENSE waits for this event
  std::vector<std::vector<uint8_t>> cdbs;
  const void* lastData = nullptr;  // where the last command's data went
  std::vector<uint32_t> senseLengthsSet;
  bool largeEnabled = false;
  // Locks currently held: 0 after use means that each successful lock was released.
  int locks = 0;
};

// The state behind all the fake interfaces. Device objects keep references into the devices
// vector, so it must not be resized while one of them is alive.
struct FakeStiService {
  std::vector<FakeStiDevice> devices;
  // The name reported as the launching device; empty means there was no launch, and the query
  // fails.
  std::wstring launchedBy;
  int created = 0;
};

inline FakeStiService g_fakeSti;

// A device object over an entry of g_fakeSti, which it refers to but does not own. It starts with
// one reference, belonging to whoever asked for it, and deletes itself on the last Release.
class FakeIStiDevice final : public IStiDevice {
 public:
  explicit FakeIStiDevice(FakeStiDevice& d) : m_d(d) {}
  STDMETHODIMP QueryInterface(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first, because the member no longer exists once the object is deleted.
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return S_OK; }
  STDMETHODIMP GetCapabilities(PSTI_DEV_CAPS) override { return E_NOTIMPL; }
  STDMETHODIMP GetStatus(PSTI_DEVICE_STATUS) override { return E_NOTIMPL; }
  STDMETHODIMP DeviceReset() override { return S_OK; }
  STDMETHODIMP Diagnostic(LPSTI_DIAG) override { return E_NOTIMPL; }
  // Mode queries are answered at once, and SCSI requests go on below the switch. There the order
  // matters: a sense length setting is not a command and must be taken out first, then the answer
  // callback gets its chance, and only then is the CDB recorded and answered from the fields.
  STDMETHODIMP Escape(STI_RAW_CONTROL_CODE code, LPVOID in, DWORD, LPVOID, DWORD, LPDWORD) override {
    switch (code) {
      // The result is written through the input pointer; the output buffer is not used.
      case STI_ESCAPE_QUERY_LARGE:
        if (m_d.refuseLargeQuery) return E_NOTIMPL;
        *static_cast<uint32_t*>(in) = m_d.large ? 1 : 0;
        return S_OK;
      // The pointer value itself is the flag and is not dereferenced: 1 switches the mode on,
      // anything else off.
      case STI_ESCAPE_ENABLE_LARGE: m_d.largeEnabled = reinterpret_cast<uintptr_t>(in) == 1; return S_OK;
      case STI_ESCAPE_SCSI_REQUEST: break;
      default: return E_INVALIDARG;
    }
    auto* request = static_cast<StiScsiRequest*>(in);
    if (request->dwDirection == STI_DIR_SET_SENSE_LENGTH) {
      // The length travels in the first two CDB bytes, low byte first: 0x12 0x00 means 18.
      m_d.senseLengthsSet.push_back(request->Cdb[0] | (request->Cdb[1] << 8));
      return S_OK;
    }
    // With a callback set, neither cdbs nor lastData is updated, and the call itself succeeds; a
    // failure can be told only through the request's status word.
    if (m_d.answer) {
      m_d.answer(*request);
      return S_OK;
    }
    m_d.cdbs.emplace_back(request->Cdb, request->Cdb + request->wCdbLength);
    m_d.lastData = request->pData;
    // Waits without a limit, REQUEST SENSE included, so the test has to set the event or the
    // sending thread stays blocked.
    if (m_d.holdUntil) WaitForSingleObject(m_d.holdUntil, INFINITE);
    const uint8_t op = request->Cdb[0];
    auto* data = static_cast<uint8_t*>(request->pData);
    // REQUEST SENSE has its own status and ignores the result field, so a command can fail while
    // fetching its sense succeeds, or the other way round.
    if (op == 0x03) {
      // Signalled before the wait below, so a test can act while the sense request is under way.
      // That wait ends after 30 seconds even if nobody sets the event, and the request then
      // completes as usual.
      if (m_d.senseStarted) SetEvent(m_d.senseStarted);
      if (m_d.holdSenseUntil) WaitForSingleObject(m_d.holdSenseUntil, 30000);
      std::memcpy(data, m_d.sense.data(), std::min<size_t>(m_d.sense.size(), request->dwDataLength));
      request->pStatus->dwStatus = m_d.senseStatus;
      return S_OK;
    }
    if (request->dwDirection == STI_DIR_IN && data) {
      // The comparison keeps the unsigned subtraction from wrapping: 100 bytes short by 4 give 96,
      // while 10 short by 16 give 0.
      const uint32_t n = request->dwDataLength > m_d.shortBy ? request->dwDataLength - m_d.shortBy : 0;
      if (op == 0x12)
        std::memcpy(data, m_d.inquiry.data(), std::min<size_t>(m_d.inquiry.size(), n));
      else
        std::memset(data, 0x5A, n);
    }
    // The status word and the returned HRESULT are set separately, so tests can make either one
    // fail alone.
    request->pStatus->dwStatus = m_d.status;
    return m_d.result;
  }
  STDMETHODIMP GetLastError(LPDWORD error) override {
    *error = 0;
    return S_OK;
  }
  STDMETHODIMP LockDevice(DWORD) override {
    if (m_d.heldElsewhere) return HRESULT_FROM_WIN32(ERROR_BUSY);
    ++m_d.locks;
    return S_OK;
  }
  STDMETHODIMP UnLockDevice() override {
    // An unlock without a lock leaves the count at 0 instead of going negative.
    if (m_d.locks > 0) --m_d.locks;
    return S_OK;
  }
  STDMETHODIMP RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  STDMETHODIMP RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  STDMETHODIMP RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  STDMETHODIMP RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
  STDMETHODIMP Subscribe(LPSTISUBSCRIBE) override { return E_NOTIMPL; }
  STDMETHODIMP GetLastNotificationData(LPSTINOTIFY) override { return E_NOTIMPL; }
  STDMETHODIMP UnSubscribe() override { return E_NOTIMPL; }
  STDMETHODIMP GetLastErrorInfo(STI_ERROR_INFO* info) override {
    info->dwGenericError = 0;
    return S_OK;
  }

 private:
  FakeStiDevice& m_d;
  ULONG m_refs = 1;
};

// Each instance works on the shared g_fakeSti, so a service object created later sees the same
// devices and counters.
class FakeIStillImage final : public IStillImageW {
 public:
  STDMETHODIMP QueryInterface(REFIID, LPVOID*) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Initialize(HINSTANCE, DWORD) override { return S_OK; }
  STDMETHODIMP GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) override {
    const size_t n = g_fakeSti.devices.size();
    // The list is one LocalAlloc block, which the caller frees. The extra entry keeps the size
    // above zero when there are no devices, and LPTR clears the block, so a name cut to the
    // maximum length still ends in a null.
    auto* list = static_cast<STI_DEVICE_INFORMATIONW*>(LocalAlloc(LPTR, sizeof(STI_DEVICE_INFORMATIONW) * (n + 1)));
    for (size_t i = 0; i < n; ++i) {
      list[i].dwSize = sizeof(STI_DEVICE_INFORMATIONW);
      list[i].DeviceType = StiDeviceTypeScanner;
      wcsncpy(list[i].szDeviceInternalName, g_fakeSti.devices[i].internalName.c_str(),
              STI_MAX_INTERNAL_NAME_LENGTH - 1);
      // Points into the strings of g_fakeSti, not into the block, so the list is good only while
      // the devices stay unchanged.
      list[i].pszDeviceDescription = const_cast<LPWSTR>(g_fakeSti.devices[i].description.c_str());
      list[i].pszLocalName = list[i].pszDeviceDescription;
    }
    *count = static_cast<DWORD>(n);
    *buffer = list;
    return S_OK;
  }
  STDMETHODIMP GetDeviceInfo(LPWSTR, LPVOID*) override { return E_NOTIMPL; }
  // The name must equal the internal name exactly, including letter case. The new object's single
  // reference passes to the caller, who has to release it.
  STDMETHODIMP CreateDevice(LPWSTR name, DWORD, PSTIDEVICE* device, LPUNKNOWN) override {
    for (auto& d : g_fakeSti.devices) {
      if (d.internalName == name) {
        ++g_fakeSti.created;
        *device = new FakeIStiDevice(d);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  STDMETHODIMP GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetSTILaunchInformation(LPWSTR name, DWORD* code, LPWSTR) override {
    if (g_fakeSti.launchedBy.empty()) return E_FAIL;
    // Copied without a length check, so the caller's buffer must have room for launchedBy and its
    // null.
    wcscpy(name, g_fakeSti.launchedBy.c_str());
    *code = 0;
    return S_OK;
  }
  STDMETHODIMP RegisterLaunchApplication(LPWSTR, LPWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterLaunchApplication(LPWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP EnableHwNotifications(LPCWSTR, WINBOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetHwNotificationState(LPCWSTR, WINBOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP RefreshDeviceBus(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override { return E_NOTIMPL; }
  STDMETHODIMP SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) override { return E_NOTIMPL; }
  STDMETHODIMP WriteToErrorLog(DWORD, LPCWSTR) override { return S_OK; }

 private:
  ULONG m_refs = 1;
};

// Has the shape of the system's creation function, so it can be used in its place. The object is
// handed over with its one reference.
inline HRESULT WINAPI FakeStiCreateInstanceW(HINSTANCE, DWORD, IStillImageW** sti, LPUNKNOWN) {
  *sti = new FakeIStillImage;
  return S_OK;
}
