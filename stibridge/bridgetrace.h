// Progress lines of the bridge, written to the debugger output.
#pragma once

// printf-style; the text carries its own line end.
void BridgeTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every line as well (tests); null: none.
using BridgeTraceSink = void (*)(const char* line);
void SetBridgeTraceSink(BridgeTraceSink sink);
