// CScannerDriver: the device driver, the most derived class of the driver
// object. For now it adds only its default-value table; its tags, its
// device and its scan cycle join as they are built.
#pragma once

#include "sdklib/sdkdrvr.h"
#include "tags/tagmembers.h"

class CScannerDriver : public SDKBaseClassC {
 public:
  CScannerDriver();
  ~CScannerDriver() override;

  const SDKDefaultRow* GetDefaultTagTable() override;

  // The 147 tag members; each registers itself with the tag table.
  SDKTagMembersC m_TagMembers{m_Tags};
};
