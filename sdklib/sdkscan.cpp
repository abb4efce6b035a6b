// Scan side of the driver: temporary bodies until the scan engine lands.
// The driver answers as one whose feeder is always empty.
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"

#define BAD(op) SDK_BAD_CALL("SDKDriverBaseC", op)

int32_t SDKDriverBaseC::ScanPages(int32_t, uint32_t) { BAD("ScanPages"); return 0; }
int32_t SDKDriverBaseC::ScanForwardTags(uint32_t) { BAD("ScanForwardTags"); return 0; }
void SDKDriverBaseC::HandleBatchSep() { BAD("HandleBatchSep"); }
int32_t SDKDriverBaseC::HandleControlSheet() { BAD("HandleControlSheet"); return 0; }
int32_t SDKDriverBaseC::QueueJobSepDetected() { BAD("QueueJobSepDetected"); return 0; }
void SDKDriverBaseC::StartPage(bool) { BAD("StartPage"); SDKThrow(PIX_ERR_NOPAGE); }
int32_t SDKDriverBaseC::PageLoaded(uint32_t) { BAD("PageLoaded"); return PIX_DRV_STACKNOPAGE; }
void SDKDriverBaseC::Forward(uintptr_t) { BAD("Forward"); }
int32_t SDKDriverBaseC::PutData(void*, uint32_t) { BAD("PutData"); SDKThrow(PIX_ERR_SOFTWARE); }
int32_t SDKDriverBaseC::ScanAheadClear() { BAD("ScanAheadClear"); return 0; }
void SDKDriverBaseC::ScanAheadClearInternal() { BAD("ScanAheadClearInternal"); }
void SDKDriverBaseC::DrainUntilScanEnds() { BAD("DrainUntilScanEnds"); }
