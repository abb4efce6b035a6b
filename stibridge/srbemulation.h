// Answers one ASPI for Win32 request over the bridge's device: executes a
// SCSI command (the outcome in the request block, its event signalled), fills
// an adapter inquiry, answers a device type; requests it cannot carry out
// answer a status that says so.
#pragma once

#include <cstdint>

#include "stibridge/scsiif.h"

// Signals the completion event of a request (SRB_PostProc).
using SrbSignalFn = void (*)(void* event);

// deviceFound: the probe found a scanner. Returns what SendASPI32Command
// returns: SS_PENDING for an executed command (complete, the outcome in
// SRB_Status, SRB_HaStat, SRB_TargStat and SenseArea), else the request's
// status.
uint32_t EmulateSrb(void* request, CScsiIF& device, bool deviceFound, SrbSignalFn signal);

// Answers a request the bridge cannot take at all (no bridge started): its
// status is set, and an execution request's event is signalled, so that a
// caller waiting on either is not kept waiting. Returns the status.
uint32_t RefuseSrb(void* request, uint8_t status, SrbSignalFn signal);
