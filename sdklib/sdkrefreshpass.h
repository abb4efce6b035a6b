// The refresh pass running on this thread. RefreshAll numbers every pass so
// the controls it refreshes can share what they read of a tag within it.
#pragma once

#include <cstdint>

// The number of the pass now running on this thread, 0 outside a pass. A
// pass nested in another (a write made while refreshing) gets its own
// number, and the outer pass continues under a new one, so nothing read
// before the write is taken for after it.
uint64_t SDKCurrentRefreshPass();
