/*
 * Checks by table how the completion states of the two transports, ASPI requests and still image
 * status words, turn into the driver's error codes. Both conversions are plain functions, so no
 * device is involved.
 */
#include "scsi/scsistatus.h"

#include <gtest/gtest.h>

#include "isis/aspi.h"

namespace {

TEST(TransportStatus, AspiRequestAdapterAndTargetStatus) {
  struct Case {
    uint8_t srb, adapter, target;
    int32_t code;
  };
  // Target status counts only once the request has completed and the adapter reports 0: adapter
  // status 0x11 gives -4561 even with a good target.
  const Case cases[] = {
      {SS_PENDING, 0, 0, -4556},
      {SS_COMP, 0, STATUS_GOOD, 0},
      {SS_COMP, 0, STATUS_CHKCOND, -4561},
      {SS_COMP, 0, STATUS_BUSY, -4437},
      {SS_COMP, 0, STATUS_RESCONF, -4579},
      {SS_COMP, 0, 0x28, -4561},
      {SS_COMP, 0x11, STATUS_GOOD, -4561},
      {SS_ABORTED, 0, 0, -4557},
      {SS_INVALID_CMD, 0, 0, -4558},
      {SS_INVALID_HA, 0, 0, -4559},
      {SS_NO_DEVICE, 0, 0, -4560},
      {SS_ERR, 0, STATUS_GOOD, -4561},
      {0x83, 0, 0, -4561},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AspiCompletionCode(c.srb, c.adapter, c.target), c.code)
        << int(c.srb) << "/" << int(c.adapter) << "/" << int(c.target);
}

TEST(TransportStatus, StillImageStatusWord) {
  struct Case {
    uint32_t status;
    int32_t code;
  };
  // 0xE1 lies between accepted values yet is an error, so success is not a range.
  const Case cases[] = {{0, -4556}, {1, 0},        {3, 0},        {0xE0, 0},     {0xE4, 0},
                        {0xE6, 0},  {2, -4557},    {0x80, -4558}, {0x81, -4559}, {0x82, -4560},
                        {4, -4561}, {0xE1, -4561}, {0x100, -4561}};
  for (const auto& c : cases) EXPECT_EQ(StiCompletionCode(c.status), c.code) << std::hex << c.status;
}

}  // namespace
