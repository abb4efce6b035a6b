// What the tag-bound controls decide without a window: whether a value text
// suits a tag, which choices a thinned list shows, which choice a position
// control stands on, where a scroll request goes, and the dialog timer's
// states. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class SDKTagBaseC;

namespace vz::dialogs {

// True when text is an acceptable value of the tag at the selector: one of
// its listed texts, a number on its range's grid, or anything when the
// tag's choice is only its current value.
bool IsValidValue(SDKTagBaseC* tag, const std::string& text, uint32_t selector);

// Whether choice i of n (integer value v, used for number types only) is
// listed under the dividend and modulus filters (-1: not set). A filter of 0,
// or a value of 0 under a dividend filter, lists nothing it would divide by.
bool IsChoiceListed(long i, long n, long type, long v, int32_t dividend, int32_t modulus);

// The most entries a choice list fills; a larger range is thinned to the
// entries that the filters list first, the last choice always included.
inline constexpr long kMaxListedChoices = 2000;

// The index of the choice whose text (at the selector) equals value; a guess
// by arithmetic first for long numeric lists. None when nothing matches.
std::optional<long> FindCurrentChoice(SDKTagBaseC* tag, uint32_t selector, long count, const std::string& value);
// The same over a reader of choice texts by index.
std::optional<long> FindCurrentChoice(const std::function<std::string(long)>& choiceText, long count,
                                      const std::string& value);

// Where a scroll request (SB_ code) moves a range control on choice i of
// count; none when it stays. Page is the page step, thumb the thumb
// position, rangeMin/rangeMax the trackbar's ends for 6 and 7.
struct ScrollMoveC {
  long target;
  bool commit;  // the position is set and the tag written
  bool movePosition;
};
std::optional<ScrollMoveC> ScrollTarget(int request, long i, long count, long page, long thumb, long rangeMin,
                                        long rangeMax);
// The scroll bars' page: a tenth of the count, at least 1.
inline long ScrollPage(long count) { return count / 10 > 0 ? count / 10 : 1; }
// The slider's page when its text gives none: a tenth of the last index.
inline long SliderPage(long count) { return (count - 1) / 10 > 0 ? (count - 1) / 10 : 1; }

// The dialog timer of one control: what a tick does.
enum class TimerActionE { Nothing, GoSlow, GoNormal, RunHook };
struct TimerStateC {
  bool running = false;     // a tick is executing the hook
  bool slow = false;        // ticking at the slow period
  bool errorShown = false;  // a tick's error box is open
};
inline constexpr int32_t kSlowTimerPeriod = 10000;
TimerActionE TimerTick(TimerStateC& state, bool scanning, bool timerDisabled);

}  // namespace vz::dialogs
