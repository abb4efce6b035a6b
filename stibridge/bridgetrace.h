// Progress lines of the bridge, written to the debugger output.
#pragma once

// printf-style; the text carries its own line end.
void BridgeTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
