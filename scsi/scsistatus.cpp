#include "scsi/scsistatus.h"

#include "isis/aspi.h"
#include "isis/sdkisis.h"
#include "scsi/sdkblocks.h"

int32_t AspiCompletionCode(uint8_t srbStatus, uint8_t adapterStatus, uint8_t targetStatus) {
    switch (srbStatus) {
    case SS_PENDING: return -4556;
    case SS_COMP:
        if (adapterStatus != 0) return PIX_ERR_CHECKCONDITION;
        switch (targetStatus) {
        case STATUS_GOOD: return 0;
        case STATUS_BUSY: return -4437;
        case STATUS_RESCONF: return -4579;
        default: return PIX_ERR_CHECKCONDITION;  // CHECK CONDITION and anything unknown
        }
    case SS_ABORTED: return -4557;
    case SS_INVALID_CMD: return -4558;
    case SS_INVALID_HA: return -4559;
    case SS_NO_DEVICE: return -4560;
    default: return PIX_ERR_CHECKCONDITION;
    }
}

int32_t StiCompletionCode(uint32_t status) {
    switch (status) {
    case 0x00: return -4556;
    case 0x01:
    case 0x03:
    case 0xE0:
    case 0xE4:
    case 0xE6: return 0;
    case 0x02: return -4557;
    case 0x80: return -4558;
    case 0x81: return -4559;
    case 0x82: return -4560;
    default: return PIX_ERR_CHECKCONDITION;  // includes 4, set after the automatic REQUEST SENSE
    }
}

int32_t SenseKeyCode(uint8_t senseKey, uint16_t ascAscq) {
    struct Row {
        uint8_t key;
        uint16_t ascAscq;
        int32_t code;
    };
    static constexpr Row kTable[] = {
        {1, 0x3700, -4701},
        {3, 0x3A00, -4401}, {3, 0x8000, -4426}, {3, 0x8001, -4429}, {3, 0x8002, -4702},
        {4, 0x8001, -4703}, {4, 0x8002, -4704}, {4, 0x8003, -4705}, {4, 0x8004, -4431},
        {5, 0x1A00, -4408}, {5, 0x2000, -4624}, {5, 0x2400, -4706}, {5, 0x2500, -4707},
        {5, 0x2600, -4408}, {5, 0x2C00, -4438}, {5, 0x2C01, -4708}, {5, 0x3A00, -4401},
        {5, 0x3D00, -4709},
        {6, 0x2900, -4716}, {6, 0x2A00, -4710},
        {11, 0x0000, -4557}, {11, 0x4500, -4711}, {11, 0x4700, -4712}, {11, 0x4800, -4713},
        {11, 0x4900, -4714}, {11, 0x8000, -4410},
    };
    for (const Row& row : kTable)
        if (row.key == senseKey && row.ascAscq == ascAscq) return row.code;
    return -4523;
}

SenseVerdict JudgeSense(const SenseData& sense) {
    if (sense.ILI.Get()) return {-4700, true, sense.dwInformationBytes.Get()};
    if (sense.EOM.Get()) return {-4401, false, 0};
    return {SenseKeyCode(sense.SenseKey.Get(), sense.wSenseCodeQualifier.Get()), false, 0};
}
