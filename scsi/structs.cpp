// Compiles the shared transport structures in every build, so their layout
// assertions hold on each target, and checks the driver's Still Image blocks
// against those the stand-in STI.DLL declares for itself: the two sides of
// the escape must agree to the byte, or the stand-in reads its buffer and
// status addresses from the wrong place.
#include <cstddef>

#include "platform/sti/stiscsi.h"
#include "scsi/aspi.h"
#include "scsi/stiscsi.h"

namespace {

static_assert(sizeof(StiScsiRequest) == sizeof(sti::StiScsiRequest));
static_assert(alignof(StiScsiRequest) == alignof(sti::StiScsiRequest));
static_assert(offsetof(StiScsiRequest, dwDirection) == offsetof(sti::StiScsiRequest, Direction));
static_assert(offsetof(StiScsiRequest, Cdb) == offsetof(sti::StiScsiRequest, Cdb));
static_assert(sizeof(StiScsiRequest::Cdb) == sizeof(sti::StiScsiRequest::Cdb));
static_assert(offsetof(StiScsiRequest, wCdbLength) == offsetof(sti::StiScsiRequest, CdbLength));
static_assert(offsetof(StiScsiRequest, dwDataLength) == offsetof(sti::StiScsiRequest, DataLength));
static_assert(offsetof(StiScsiRequest, pData) == offsetof(sti::StiScsiRequest, Data));
static_assert(offsetof(StiScsiRequest, pStatus) == offsetof(sti::StiScsiRequest, Status));
static_assert(offsetof(StiScsiRequest, dwReserved) == offsetof(sti::StiScsiRequest, Reserved));

static_assert(sizeof(StiScsiStatus) == sizeof(sti::StiScsiStatus));
static_assert(offsetof(StiScsiStatus, Sense) == offsetof(sti::StiScsiStatus, Sense));
static_assert(sizeof(StiScsiStatus::Sense) == sizeof(sti::StiScsiStatus::Sense));

static_assert(STI_ESCAPE_SCSI_REQUEST == sti::kEscapeScsiCommand);
static_assert(STI_ESCAPE_QUERY_LARGE == sti::kEscapeGetLargeTransfer);
static_assert(STI_ESCAPE_ENABLE_LARGE == sti::kEscapeSetLargeTransfer);
static_assert(STI_DIR_NONE == sti::kDirectionNone && STI_DIR_IN == sti::kDirectionIn &&
              STI_DIR_OUT == sti::kDirectionOut && STI_DIR_SET_SENSE_LENGTH == sti::kDirectionSetSenseLength);
static_assert(SS_PENDING == sti::kStatusPending && SS_COMP == sti::kStatusGood && SS_ABORTED == sti::kStatusAborted &&
              SS_ERR == sti::kStatusError && SS_INVALID_CMD == sti::kStatusInvalidCommand &&
              SS_INVALID_HA == sti::kStatusInvalidAdapter && SS_NO_DEVICE == sti::kStatusNoDevice);

}  // namespace
