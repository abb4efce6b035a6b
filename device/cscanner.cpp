#include "device/cscanner.h"

#include "sdklib/sdkprint.h"

namespace {

// The default-value table: the model group 150 and the end row. The
// catalog's keys are added with the device tags.
const SDKDefaultRow kDefaultTagTable[] = {
    {-1, 150},
    {0, 0},
};

}  // namespace

CScannerDriver::CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver init"); }

CScannerDriver::~CScannerDriver() { SDKDebugPrintUnknown("CScannerDriver destroyed"); }

const SDKDefaultRow* CScannerDriver::GetDefaultTagTable() { return kDefaultTagTable; }

// Raises std::bad_alloc (reported as -4500) when the memory cannot be had.
SDKDriverBaseC* CreateDriverObject() { return new CScannerDriver; }

// Every command-set operation is built for the driver, used yet or not.
template class vz::CScannerCommandSetT<CScannerDriver>;
