#include "device/cscanner.h"

#include "sdklib/sdkprint.h"
#include "tags/featuretable.h"

CScannerDriver::CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver init"); }

CScannerDriver::~CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver destroyed"); }

const SDKDefaultRow* CScannerDriver::GetDefaultTagTable() { return GetVZ5280FeatureTable(); }

// Raises std::bad_alloc (reported as -4500) when the memory cannot be had.
SDKDriverBaseC* CreateDriverObject() { return new CScannerDriver; }

// Every command-set operation is built for the driver, used yet or not.
template class vz::CScannerCommandSetT<CScannerDriver>;
