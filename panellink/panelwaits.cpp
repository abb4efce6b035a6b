/*
 * Both loops reach the panel, the registry and the clock only through the probe's functions, and
 * count time by adding kPanelPollMillis per sleep, so time spent inside the probes is not counted.
 */
#include "panellink/panelwaits.h"

namespace {
constexpr int32_t kPrescanCancel = 2;
}

int32_t WaitForButtonValue(int32_t timeoutMillis, const ButtonWaitProbe& probe) {
  int64_t waited = 0;
  for (;;) {
    const int32_t button = probe.readButton();
    if (button == 1 || button == 2) return button;
    probe.sleep(kPanelPollMillis);
    if (timeoutMillis != -1) {
      waited += kPanelPollMillis;
      // With a time-out of 250 this is reached after the third sleep, at 300.
      if (waited >= timeoutMillis) return -2;
    }
    if (!probe.panelExists()) return -1;
    if (button != 0) return button;
  }
}

int32_t PollPrescanResult(uint32_t limitMillis, const PrescanPollProbe& probe) {
  uint64_t waited = 0;
  bool raised = false;
  int32_t result = kPrescanPending;
  while (result == kPrescanPending) {
    if (!raised && probe.raiseDialog) raised = probe.raiseDialog();
    if (!probe.panelExists()) return kPrescanCancel;
    if (probe.cancelled && probe.cancelled()) return kPrescanCancel;
    result = probe.readResult();
    if (result != kPrescanPending) break;
    // Tested after the read, so a result that arrives during the last sleep still counts.
    if (waited >= limitMillis) return kPrescanCancel;
    probe.sleep(kPanelPollMillis);
    waited += kPanelPollMillis;
  }
  return result;
}
