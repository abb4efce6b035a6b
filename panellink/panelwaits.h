// The polling loops of the operator requests, apart from the panel and the
// clock so they can be checked without either. Each pass sleeps 100 ms; the
// waited time is counted in sleeps. Portable.
#pragma once

#include <cstdint>
#include <functional>

inline constexpr uint32_t kPanelPollMillis = 100;

struct ButtonWaitProbe {
  std::function<int32_t()> readButton;  // Button, 0 when absent or unreadable
  std::function<bool()> panelExists;    // the panel's main window
  std::function<void(uint32_t)> sleep;  // milliseconds
};

// The operator's button: 1 or 2 at once, another non-zero value after one
// sleep; -1 when the panel is gone, -2 once the time-out (ms, -1 none) is
// reached.
int32_t WaitForButtonValue(int32_t timeoutMillis, const ButtonWaitProbe& probe);

inline constexpr int32_t kPrescanPending = 5;

struct PrescanPollProbe {
  std::function<int32_t()> readResult;  // PrescanResult, 5 when unreadable
  std::function<bool()> panelExists;
  std::function<bool()> cancelled;    // the driver gave up (may be empty)
  std::function<bool()> raiseDialog;  // brings the dialog forward if it exists; true once done
  std::function<void(uint32_t)> sleep;
};

// Polls PrescanResult while it is pending: the outcome read; 2 (cancel) when
// the panel went away, the driver cancelled or `limitMillis` passed.
int32_t PollPrescanResult(uint32_t limitMillis, const PrescanPollProbe& probe);
