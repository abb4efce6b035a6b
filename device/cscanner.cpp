// The driver object, its construction and destruction, the framework
// overrides that hand off, and the library's entry point.
#include "device/cscanner.h"

#include <windows.h>

#include <vector>

#include "device/driverlog.h"
#include "device/hostrecord.h"
#include "device/servicewnd.h"
#include "isis/sdkprint.h"
#include "tags/featuretable.h"
#include "tags/sdkcataloghost.h"

CScannerDriver::CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver init"); }

CScannerDriver::~CScannerDriver() {
  // An object that never reached EndDriver still gives back its share of
  // the load count; its buffers and handles go with their holders.
  if (m_bNewDriverCounted) EndDriver();
  g_msgwnd.EndFor(this);
  SDKDebugPrintUnknown("CScannerDriver destroyed");
}

const SDKDefaultRow* CScannerDriver::GetDefaultTagTable() { return GetVZ5280FeatureTable(); }

int32_t CScannerDriver::TagRestoreFileEx(SDKProfileReader reader, void* data) {
  if (!m_bStarted || !m_bDevInitialized) return 0;
  const int32_t result = SDKBaseClassC::TagRestoreFileEx(reader, data);
  SDKCatalogHostC& host = CatalogHost();
  if (host.AreAppSwitchesRead() && !host.HostBatchSepFlag()) m_TagMembers.m_DetectJobSep.AssignLong(0);
  return result;
}

int32_t CScannerDriver::SendGammaWorker(SDKTagBaseC* tag) {
  // Only a table of exactly 256 values is read; anything else is refused by
  // the command set (-4501) before the scanner is touched.
  std::vector<long> values;
  if (tag && tag->GetLength() == static_cast<long>(vz::kTableLength)) {
    values.resize(vz::kTableLength);
    for (long i = 0; i < static_cast<long>(vz::kTableLength); ++i) values[i] = tag->GetLong(i);
  }
  return SendGammaTable(values, m_TagMembers.m_GammaColor.GetLong(0));
}

// Raises std::bad_alloc (reported as -4500) when the memory cannot be had.
SDKDriverBaseC* CreateDriverObject() { return new CScannerDriver; }

// Every command-set operation is built for the driver, used yet or not.
template class vz::CScannerCommandSetT<CScannerDriver>;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason > 3) return TRUE;
  if (reason == DLL_PROCESS_ATTACH) {
    vz::InitDriverSection(instance);
    SetDriverLogLevel(vz::ReadDriverIniInt("WriteLog", 0));
    if (GetDriverLogLevel() != 0) {
      vz::DriverLog().WriteRaw("");
      DriverLogPrintf("DLL_PROCESS_ATTACH, lpreserved = %#08llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(reserved)));
      char exe[MAX_PATH] = {};
      GetModuleFileNameA(nullptr, exe, sizeof exe);
      DriverLogPrintf("%s", exe);
    }
    // The host program is recognised at the first NewDriver, outside the
    // loader lock.
  }
  return TRUE;
}
