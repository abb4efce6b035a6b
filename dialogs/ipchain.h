// What the image-processing chain dialog decides without a window: the
// numbered names of chain entries and where a move of the selected entries
// takes each of them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vz::dialogs {

// Hands out "name 1", "name 2", ... per display name, compared exactly.
class ChainNameCounter {
 public:
  std::string MakeUnique(const std::string& name);
  void Clear() { m_counts.clear(); }

 private:
  std::map<std::string, int> m_counts;
};

// One step of a move: the entry at `from` is taken out and put back at `to`
// (indexes of the list as it stands before the step).
struct ChainMoveStep {
  int from;
  int to;
  bool operator==(const ChainMoveStep&) const = default;
};

// The steps that move the selected entries one place nearer the top (delta
// below 0) or the bottom (delta above 0), closing them up into one block; a
// block already at that end stays. A delta of 0 moves nothing.
std::vector<ChainMoveStep> PlanChainMove(const std::vector<bool>& selected, int delta);

// Applies steps to a list of entries and their selection, as the dialog
// applies them to its list box.
template <class T>
void ApplyChainMove(const std::vector<ChainMoveStep>& steps, std::vector<T>& entries, std::vector<bool>& selected) {
  for (const ChainMoveStep& s : steps) {
    if (s.from < 0 || s.to < 0 || std::size_t(s.from) >= entries.size() || std::size_t(s.to) >= entries.size())
      continue;
    T entry = std::move(entries[std::size_t(s.from)]);
    entries.erase(entries.begin() + s.from);
    selected.erase(selected.begin() + s.from);
    entries.insert(entries.begin() + s.to, std::move(entry));
    selected.insert(selected.begin() + s.to, true);
  }
}

}  // namespace vz::dialogs
