// SDKDriverBaseC: construction, destruction and the base behaviour of the
// virtual operations that have no subsystem of their own.
#include "sdklib/sdkdrvr.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "isis/sdkprint.h"
#include "sdklib/sdkthrload.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module (the driver DLL)

SDKDriverBaseC::SDKDriverBaseC() {
  SDKDebugPrintUnknown("SDKDriverBaseC init");
  SetDriver(this);
  m_nLockCount = 0;
  InitModuleName();
  m_nDialogNumber = -1;
  m_dwDialogActive = 0;
  LoadPixip(0);
}

SDKDriverBaseC::~SDKDriverBaseC() {
  // A modeless dialog still open when the driver goes takes its count along.
  m_pModelessLock.reset();
  if (m_pControlClasses) {
    if (const SDKDialogSystemC* system = SDKGetDialogSystem(); system && system->unregisterClasses)
      system->unregisterClasses(m_pControlClasses);
    m_pControlClasses = nullptr;
  }
  SDKDebugPrintUnknown("SDKDriverBaseC destroyed");
  // THR.DLL outlives every thread that may still threshold through it. The
  // wait is bounded; PixMain stops the threads before the derived parts go.
  if (ShutdownScan()) {
    SDKUnloadThresholder(m_Thresholder, m_ThresholderLib);
  } else {
    SDKDebugPrintUnknown("SDKDriverBaseC destroyed with a scan thread still running; THR.DLL stays loaded");
    AbandonScanThreads();
  }
}

SDKBaseClassC::~SDKBaseClassC() = default;

void SDKDriverBaseC::InitModuleName() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(reinterpret_cast<HMODULE>(&__ImageBase), path, sizeof path);
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  size_t n = 0;
  for (; base[n] && base[n] != '.' && n < sizeof m_szModuleName - 1; ++n) {
    const char c = base[n];
    m_szModuleName[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  m_szModuleName[n] = '\0';
}

bool SDKDriverBaseC::AcceptDevice(const char*) { return true; }

bool SDKDriverBaseC::AllowFeatureBit(uint32_t features) { return (features & 4u) != 0; }

void SDKDriverBaseC::SetScanCancel() {
  SDKDebugPrintUnknown("SetScanCancel called");
  m_bScanCancel = true;
}

void SDKDriverBaseC::SetScanStop() {
  SDKDebugPrintUnknown("SetScanStop called with current state == %d", m_ScanState.load());
  m_bScanStop = true;
}

// The scan callbacks of a device without effects: a batch scans without
// doing anything and a page is always there.
int32_t SDKDriverBaseC::ScanBatchStart(uint32_t) { return 0; }
int32_t SDKDriverBaseC::ScanBatchFinish(uint32_t) { return 0; }
bool SDKDriverBaseC::ScanPageLoaded(uint32_t) { return true; }
int32_t SDKDriverBaseC::ScanPageStart(uint32_t) { return 0; }
int32_t SDKDriverBaseC::ScanPageFinish(uint32_t) { return 0; }
void SDKDriverBaseC::ScanPageToAppFinish(int32_t) {}
int32_t SDKDriverBaseC::ScanReadData(uint32_t, SDKMsgC**) { return 0; }
int32_t SDKDriverBaseC::ScanReadFirstData(uint32_t, SDKMsgC**) { return 0; }
int32_t SDKDriverBaseC::ScanCancel(uint32_t) { return 0; }
int32_t SDKDriverBaseC::ScanStop(uint32_t) { return 0; }
void SDKDriverBaseC::PreScanHook() {}

void SDKDriverBaseC::NormalizeNoValue(int32_t* value) {
  if (value && *value == -1) *value = 0;
}

void SDKDriverBaseC::ScanThreadInit() {
  if (m_hScanThreadInitEvent) SetEvent(static_cast<HANDLE>(m_hScanThreadInitEvent));
}

void SDKDriverBaseC::ScanThreadExit() {}

int32_t SDKDriverBaseC::ReadGammaFile(uint16_t tag, HWND owner) {
  return ReadGammaFileWorker(FindTagNE(tag), FindTagNE(static_cast<uint16_t>(tag - 16)), owner);
}

int32_t SDKDriverBaseC::SendGammaWorker(SDKTagBaseC*) { return 0; }

int32_t SDKDriverBaseC::SendGamma(uint16_t tag) { return SendGammaWorker(FindTag(tag)); }

int32_t SDKDriverBaseC::ReadDitherFile(uint16_t tag, HWND owner) {
  return ReadDitherFileWorker(FindTagNE(tag), FindTagNE(static_cast<uint16_t>(tag - 48)),
                              FindTagNE(static_cast<uint16_t>(tag - 16)), owner);
}

int32_t SDKDriverBaseC::SendDitherWorker(SDKTagBaseC*) { return 0; }

int32_t SDKDriverBaseC::SendDither(uint16_t tag) { return SendDitherWorker(FindTag(tag)); }

void SDKDriverBaseC::ScanEndResetWindow() {
  if (m_pWindowTag && FindTagNE(TAG_WINDOW) == m_pWindowTag) TagSetLong(TAG_WINDOW, 0, 0);
}
