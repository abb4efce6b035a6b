// Compiles the shared transport structures in every build, so their layout
// assertions hold on each target, and checks the driver's Still Image blocks
// against those the stand-in STI.DLL declares for itself: the two sides of
// the escape must agree to the byte, or the stand-in reads its buffer and
// status addresses from the wrong place.
#include <cstddef>
#include <cstdint>

#include "isis/aspi.h"
#include "platform/sti/stiscsi.h"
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

// The two sides name their codes in enums of their own: compare the values.
constexpr bool Same(uint32_t driver, uint32_t standIn) { return driver == standIn; }

static_assert(Same(STI_ESCAPE_SCSI_REQUEST, sti::kEscapeScsiCommand));
static_assert(Same(STI_ESCAPE_QUERY_LARGE, sti::kEscapeGetLargeTransfer));
static_assert(Same(STI_ESCAPE_ENABLE_LARGE, sti::kEscapeSetLargeTransfer));
static_assert(Same(STI_DIR_NONE, sti::kDirectionNone) && Same(STI_DIR_IN, sti::kDirectionIn) &&
              Same(STI_DIR_OUT, sti::kDirectionOut) && Same(STI_DIR_SET_SENSE_LENGTH, sti::kDirectionSetSenseLength));
static_assert(Same(SS_PENDING, sti::kStatusPending) && Same(SS_COMP, sti::kStatusGood) &&
              Same(SS_ABORTED, sti::kStatusAborted) && Same(SS_ERR, sti::kStatusError) &&
              Same(SS_INVALID_CMD, sti::kStatusInvalidCommand) && Same(SS_INVALID_HA, sti::kStatusInvalidAdapter) &&
              Same(SS_NO_DEVICE, sti::kStatusNoDevice));

}  // namespace
