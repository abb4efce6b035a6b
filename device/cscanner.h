// CScannerDriver: the device driver, the most derived class of the driver
// object. For now it adds only its default-value table; its tags, its
// device and its scan cycle join as they are built.
#pragma once

#include "sdklib/sdkdrvr.h"

class CScannerDriver : public SDKBaseClassC {
 public:
  CScannerDriver();
  ~CScannerDriver() override;

  const SDKDefaultRow* GetDefaultTagTable() override;
};
