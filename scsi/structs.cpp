// Compiles the shared transport structures in every build, so their layout
// assertions hold on each target, and holds them against the stand-in
// libraries' own declarations: the driver and the stand-ins must agree to the
// byte.
#include <cstddef>

#include "platform/sti/stiscsi.h"
#include "platform/wnaspi32/aspi.h"
#include "scsi/aspi.h"
#include "scsi/stiscsi.h"

#define SAME_FIELD(ours, theirs, a, b) \
    static_assert(offsetof(ours, a) == offsetof(theirs, b) && sizeof(ours::a) == sizeof(theirs::b))

static_assert(sizeof(StiScsiRequest) == sizeof(sti::StiScsiRequest));
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, dwDirection, Direction);
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, Cdb, Cdb);
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, wCdbLength, CdbLength);
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, dwDataLength, DataLength);
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, pData, Data);
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, pStatus, Status);
SAME_FIELD(StiScsiRequest, sti::StiScsiRequest, dwReserved, Reserved);
static_assert(sizeof(StiScsiStatus) == sizeof(sti::StiScsiStatus));
SAME_FIELD(StiScsiStatus, sti::StiScsiStatus, Sense, Sense);

static_assert(sizeof(SRB_ExecSCSICmd) == sizeof(aspi::SRB_ExecSCSICmd));
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, SRB_BufLen, SRB_BufLen);
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, SRB_BufPointer, SRB_BufPointer);
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, SRB_SenseLen, SRB_SenseLen);
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, SRB_TargStat, SRB_TargStat);
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, SRB_PostProc, SRB_PostProc);
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, CDBByte, CDBByte);
SAME_FIELD(SRB_ExecSCSICmd, aspi::SRB_ExecSCSICmd, SenseArea, SenseArea);
static_assert(sizeof(SRB_HAInquiry) == sizeof(aspi::SRB_HAInquiry));
SAME_FIELD(SRB_HAInquiry, aspi::SRB_HAInquiry, HA_SCSI_ID, HA_SCSI_ID);
SAME_FIELD(SRB_HAInquiry, aspi::SRB_HAInquiry, HA_Identifier, HA_Identifier);
SAME_FIELD(SRB_HAInquiry, aspi::SRB_HAInquiry, HA_Unique, HA_Unique);
SAME_FIELD(SRB_Abort, aspi::SRB_Abort, SRB_ToAbort, SRB_ToAbort);
SAME_FIELD(SRB_GetSetTimeouts, aspi::SRB_GetSetTimeouts, SRB_Target, SRB_Target);
SAME_FIELD(SRB_GetSetTimeouts, aspi::SRB_GetSetTimeouts, SRB_Timeout, SRB_Timeout);
