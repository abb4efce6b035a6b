// Merging a driver's settings block into the stored block, field by field,
// in the order the panel expects them. Portable.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "panellink/drvsetting.h"

// The incoming block: the first `size` bytes of the caller's block (size is
// clamped to the whole block), the tail zero and the mask bits of fields
// beyond the size cleared, so a short block carries no field it does not
// hold. A null block gives an all-zero block.
DRVSETTING IncomingSetting(const void* block, size_t size);

// Which mask a forwarded field belongs to.
enum class SettingGroup { First, Second };

// Sends one field to the panel; answers whether the panel took it (false
// when the send failed or timed out).
using SettingSender = std::function<bool(SettingGroup group, uint32_t bit, int32_t value)>;

struct SettingMergeResult {
  int sent = 0;              // fields handed to the sender
  bool allDelivered = true;  // no send failed (true when nothing was sent)
};

// For every field carried by the incoming masks: forward it through `send`
// (when given, unless its word is in `panelHas`) and copy it into `stored`.
// First group in the order bits 23, 11, 12, then 0-10, 13-22 and 24-31; then
// second group bits 0-4. After the first failed send the panel is taken as
// hung: the remaining fields are merged but no longer sent. The stored
// block's masks are never changed.
SettingMergeResult MergeSetting(DRVSETTING& stored, const DRVSETTING& incoming, const SettingSender& send,
                                const std::bitset<kSettingWords>& panelHas = {});
