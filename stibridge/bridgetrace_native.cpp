#include "stibridge/bridgetrace.h"

// The native build has no debugger output; the lines are dropped.
void BridgeTrace(const char*, ...) {}
void SetBridgeTraceSink(BridgeTraceSink) {}
