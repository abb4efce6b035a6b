/*
 * Takes the scanner through one adjustment strictly in order, returning a result code at the first
 * stage that fails, so shading starts only with paper in place and white adjusted.
 */
#include "service/wizardrun.h"

#include "service/identity.h"

namespace vz::svc {

int RunAdjustWizard(AdjustHost& host, const AdjustSettings& settings, const std::function<void()>& step) {
  CAdjustmentDlg engine(host, true, settings);
  CScanner* s = host.Scanner();
  if (s == nullptr || s->ClearManualFeed() != 0) return runresult::kFailed;
  switch (s->ObjectPosition(1)) {
    case 0: break;
    case 0x033A00: return runresult::kNoPaper;
    case 0x038000: return runresult::kJam;
    case 0x038001: return runresult::kCoverOpen;
    default: return runresult::kFailed;  // any other sense, or a failure without one
  }
  if (s->WhiteAdjust() != 0) return runresult::kFailed;
  // Starts at 2, so a wait that leaves it there counts as failure.
  uint8_t status = 2;
  engine.WaitAdjustStatus(status, 1);
  if (status == 2) return runresult::kFailed;
  // CII models run types 10 to 17, others 0 to 5.
  const bool cii = IsModelCIIProduct(s->GetProductText());
  for (int type = cii ? 10 : 0; type <= (cii ? 17 : 5); ++type) {
    if (engine.ExecShading(type) != 0) return runresult::kShadingFailed;
    if (step) step();
  }
  return runresult::kDone;
}

}  // namespace vz::svc
