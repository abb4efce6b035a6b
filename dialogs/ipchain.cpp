#include "dialogs/ipchain.h"

#include <algorithm>

namespace vz::dialogs {

std::string ChainNameCounter::MakeUnique(const std::string& name) {
  const int n = ++m_counts[name];
  return name + " " + std::to_string(n);
}

std::vector<ChainMoveStep> PlanChainMove(const std::vector<bool>& selected, int delta) {
  std::vector<ChainMoveStep> steps;
  const int count = static_cast<int>(selected.size());
  if (delta == 0 || count == 0) return steps;
  // Walk towards the far end: first to last when moving up, last to first
  // when moving down. Entries already passed keep their places, so the walk
  // can go on by index after each step.
  const int s = delta < 0 ? 1 : -1;
  int i = delta < 0 ? 0 : count - 1;
  bool first = true;
  int t = 0;
  for (; i >= 0 && i < count; i += s) {
    if (!selected[std::size_t(i)]) continue;
    if (first) {
      t = std::clamp(i - s, 0, count - 1);
      first = false;
    }
    if (t != i) steps.push_back({i, t});
    t += s;
  }
  return steps;
}

}  // namespace vz::dialogs
