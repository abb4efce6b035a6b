#include "panellink/settingacks.h"

namespace {

// The words a block's masks carry (a field beyond a block's size has its bit
// cleared by IncomingSetting already).
PanelSettingAcks::Words CarriedWords(const DRVSETTING& block) {
  PanelSettingAcks::Words w;
  const auto mask = static_cast<uint32_t>(block.Mask);
  for (size_t k = 0; k < 32; ++k)
    if (mask & (uint32_t{1} << k)) w.set(k + 1);
  const auto mask2 = static_cast<uint32_t>(block.Mask2);
  for (size_t k = 0; k < kSettingWords - kSecondGroupFirstWord; ++k)
    if (mask2 & (uint32_t{1} << k)) w.set(kSecondGroupFirstWord + k);
  return w;
}

}  // namespace

PanelSettingAcks::Exchange PanelSettingAcks::Begin(uintptr_t panel, int modelFlag,
                                                   const std::optional<DRVSETTING>& stored,
                                                   const DRVSETTING& incoming) {
  Exchange e;
  e.panel = panel;
  e.modelFlag = modelFlag;
  e.values = ToWords(incoming);
  e.carried = CarriedWords(incoming);
  std::lock_guard g(lock_);
  e.number = ++begun_;
  const bool unchanged =
      trusted_ && panel != 0 && panel == panel_ && modelFlag == modelFlag_ && stored && ToWords(*stored) == stored_;
  if (!unchanged) return e;
  for (size_t w = 0; w < kSettingWords; ++w)
    if (e.carried[w] && held_[w] && sent_[w] == e.values[w]) e.panelHas.set(w);
  return e;
}

void PanelSettingAcks::End(const Exchange& e, bool delivered, const std::optional<DRVSETTING>& stored) {
  std::lock_guard g(lock_);
  // Another exchange began meanwhile, a field went astray, or there is no
  // panel or stored block to hold anything: nothing is known.
  if (e.number != begun_ || !delivered || e.panel == 0 || !stored) {
    trusted_ = false;
    held_.reset();
    return;
  }
  trusted_ = true;
  panel_ = e.panel;
  modelFlag_ = e.modelFlag;
  stored_ = ToWords(*stored);
  for (size_t w = 0; w < kSettingWords; ++w) {
    if (e.carried[w]) {
      sent_[w] = e.values[w];
      held_.set(w);
    }
    // The panel may have changed a field while it took another (its mode
    // rule does), or it held something else already.
    if (held_[w] && sent_[w] != stored_[w]) held_.reset(w);
  }
}

void PanelSettingAcks::Forget() {
  std::lock_guard g(lock_);
  ++begun_;  // an exchange still under way ends with nothing known
  trusted_ = false;
  held_.reset();
}
