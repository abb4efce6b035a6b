// Splitting one pass over a page's lines between threads. Each band covers
// a run of whole lines and writes only its own, so the result is the same
// bytes however many bands there are; the first band runs on the calling
// thread and the others on threads started for the call and joined before
// it returns (nothing outlives the call, nothing waits at a module's exit).
//
// Starting a thread is cheap natively (tens of microseconds) but costs one
// to three milliseconds under Wine, more than a band of a page saves there:
// the passes the driver's filters make stay on one thread, and the number
// of bands is the caller's choice.
#pragma once

#include <functional>

namespace docimage {

inline constexpr int kMaxBands = 4;

// Calls work(first, end) for `bands` runs of lines (at most kMaxBands) that
// together cover [0, lines) in order, at least `minLines` lines each (fewer
// bands when the lines run short). A band whose thread cannot be started
// runs on the calling thread. The first exception a band throws is thrown
// again here, after every band has ended.
void RunInBands(int lines, int bands, int minLines, const std::function<void(int first, int end)>& work);

}  // namespace docimage
