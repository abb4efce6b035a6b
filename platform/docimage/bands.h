// Splitting one pass over a page's lines between threads. Each band covers
// a run of whole lines and writes only its own, so the result is the same
// bytes however many bands there are; the first band runs on the calling
// thread and the others on threads started for the call and joined before
// it returns (nothing outlives the call, nothing waits at a module's exit).
#pragma once

#include <cstddef>
#include <functional>

namespace docimage {

// Bands a pass over `pixels` pixels is split into: one for a small image,
// otherwise the machine's cores shared among the banded passes running at
// that moment (the two sides of a sheet filtered at once share them), at
// most kMaxBands.
inline constexpr int kMaxBands = 4;
int BandsFor(std::size_t pixels);

// While alive, counts its caller among the passes sharing the cores.
class BandShare {
 public:
  explicit BandShare(std::size_t pixels);
  BandShare(const BandShare&) = delete;
  BandShare& operator=(const BandShare&) = delete;
  ~BandShare();
  int Bands() const { return bands_; }

 private:
  int bands_ = 1;
  bool counted_ = false;
};

// Calls work(first, end) for `bands` runs of lines that together cover
// [0, lines) in order, at least `minLines` lines each (fewer bands when
// the lines run short). A band whose thread cannot be started runs on the
// calling thread. The first exception a band throws is thrown again here,
// after every band has ended.
void RunInBands(int lines, int bands, int minLines, const std::function<void(int first, int end)>& work);

}  // namespace docimage
