// Framework start and end of a driver: temporary bodies until they land.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

void SDKDriverBaseC::NewDriver() { BAD("NewDriver"); m_bStarted = false; }
void SDKDriverBaseC::StartDriver() { BAD("StartDriver"); m_bStarted = true; }
void SDKDriverBaseC::EndDriver() { BAD("EndDriver"); m_bStarted = false; }
