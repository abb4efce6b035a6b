#include "device/cscanner.h"

#include <vector>

#include "isis/sdkprint.h"
#include "tags/sdkcataloghost.h"
#include "tags/featuretable.h"

CScannerDriver::CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver init"); }

CScannerDriver::~CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver destroyed"); }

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
