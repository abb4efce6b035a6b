// The driver's endorser and page counters as one comma-separated text, read
// and set by two driver-private messages. Portable: the driver supplies its
// counter tags and the scan side's state through CounterTags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vz::sdk {

enum class Counter { Endorser, Ia1, Ia2, Ia3 };

class CounterTags {
 public:
  virtual ~CounterTags() = default;
  virtual bool HasModeTag() const = 0;
  virtual std::int32_t Mode() const = 0;
  virtual bool HasEndorser() const = 0;
  virtual bool HasIa1() const = 0;  // IA2 and IA3 go with IA1
  virtual std::int32_t Current(Counter c) const = 0;
  virtual void Set(Counter c, std::int32_t value) = 0;
  // Values last handed to the application; for the endorser this is the
  // last page id.
  virtual std::int32_t LastDelivered(Counter c) const = 0;
  // True while the scan thread works on tag values.
  virtual bool ScanSideBusy() const = 0;
  virtual void SleepMs(unsigned ms) = 0;
};

// Builds the counter text ("endorser,IA1,IA2,IA3", the parts whose tags
// exist). Throws -4501 without the counter-mode tag.
std::string BuildCounterText(CounterTags& tags);

// Sets the counters from a text. Throws -4501 without the counter-mode tag
// or when the scan side stays busy.
void ApplyCounterText(CounterTags& tags, std::string_view text);

// Copies text into a caller's buffer of size bytes, always ending it with a
// zero inside the buffer (cut when needed); nothing for size 0.
void CopyCounterText(std::string_view text, char* buffer, std::uint16_t size);

}  // namespace vz::sdk
