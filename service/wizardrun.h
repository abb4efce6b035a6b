// The one-click adjustment run of the wizard's worker: feed the adjustment
// paper, take the white reading and run every shading pass of the model,
// answering a result code the wizard turns into its message.
#pragma once

#include <functional>

#include "service/adjustment.h"

namespace vz::svc {

namespace runresult {
inline constexpr int kDone = 0, kJam = -1, kFailed = -2, kShadingFailed = -3, kNoPaper = -4, kNoScanner = -5,
                     kCoverOpen = -6;
}

// `step` is called after each shading type that passed (the progress bar).
int RunAdjustWizard(AdjustHost& host, const AdjustSettings& settings, const std::function<void()>& step = {});

}  // namespace vz::svc
