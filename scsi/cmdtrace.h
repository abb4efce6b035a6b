// Where the command layer's trace lines go.
//
// The field machinery is portable and is also linked into programs that have
// no framework trace log, so it does not call the trace log directly: it
// writes through a process-wide sink that the driver points at its trace log
// at load time. Without a sink the lines are dropped.
#pragma once

#include <cstdint>
#include <string>

// Trace categories (bits), shared with the framework's trace log.
enum : int32_t {
  TRACE_ALWAYS = -1,
  TRACE_UNKNOWN = 1,
  TRACE_SCSI_CMD = 2,
  TRACE_SCSI_DATA = 4,
};

// One trace line in a category. The text carries no line end; the sink adds
// its own.
using CmdTraceSinkFn = void (*)(int32_t category, const char* line);

// Installs the process-wide sink (null drops every line) and returns the
// previous one.
CmdTraceSinkFn SetCmdTraceSink(CmdTraceSinkFn sink);
CmdTraceSinkFn GetCmdTraceSink();

// Writes one line through the current sink; trailing CR and LF are removed.
void CmdTrace(int32_t category, const std::string& line);
// printf-style form of CmdTrace.
void CmdTracef(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
