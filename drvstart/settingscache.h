// Answers read from the settings file, kept until the file changes. A read
// through the system opens and parses the whole file (most of a millisecond
// under Wine), and the tags' choices read some keys on every page. The caller
// passes the file's stamp as it stands at each read: a different stamp drops
// every kept answer, so an edit by another program is seen at the next read.
// A file's write time moves in ticks of the system clock, so a second write
// within the tick of the first can leave the stamp as it was: answers are
// kept only once the file's last write lies further back than any tick, and
// a write after that moves the stamp for certain.
// Portable: the reading and the stamp come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "isis/slimsync.h"

struct SDKSettingsStampC {
  bool exists = false;
  std::uint64_t writeTime = 0;  // 100 ns units
  std::uint64_t size = 0;
  bool operator==(const SDKSettingsStampC&) const = default;
};

// How far back a file's last write must lie before answers read from it are
// kept: more than the coarsest tick of a file system's write time.
inline constexpr std::uint64_t kSettledAfter = 20'000'000;  // 2 s in 100 ns units

// Whether answers read under `stamp` at time `now` (same units) may be kept.
constexpr bool SettingsSettled(const SDKSettingsStampC& stamp, std::uint64_t now) {
  return !stamp.exists || (now >= stamp.writeTime && now - stamp.writeTime >= kSettledAfter);
}

class SDKSettingsCacheC {
 public:
  using Reader = std::function<std::string()>;
  // The kept answer of (section, key, fallback, maxLength), or the reader's
  // answer, kept under `stamp` when `settled` (see SettingsSettled).
  std::string Read(const SDKSettingsStampC& stamp, bool settled, const char* section, const char* key,
                   const char* fallback, std::size_t maxLength, const Reader& read);
  // Drops every kept answer (the driver wrote the file itself).
  void Forget();

 private:
  sdk::SlimMutex m_lock;
  // The stamp the kept answers belong to, and a count of the times they were
  // dropped: an answer read before a drop is not kept.
  std::optional<SDKSettingsStampC> m_stamp;
  std::uint64_t m_nDrops = 0;
  std::map<std::string, std::string, std::less<>> m_answers;
};
