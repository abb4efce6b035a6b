// Answers read from the settings file, kept until the file changes. A read
// through the system opens and parses the whole file (most of a millisecond
// under Wine), and the tags' choices read some keys on every page. The caller
// passes the file's stamp as it stands at each read: a different stamp drops
// every kept answer, so an edit by another program is seen at the next read.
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
  std::uint64_t writeTime = 0;
  std::uint64_t size = 0;
  bool operator==(const SDKSettingsStampC&) const = default;
};

class SDKSettingsCacheC {
 public:
  using Reader = std::function<std::string()>;
  // The kept answer of (section, key, fallback, maxLength), or the reader's
  // answer, kept under `stamp`.
  std::string Read(const SDKSettingsStampC& stamp, const char* section, const char* key, const char* fallback,
                   std::size_t maxLength, const Reader& read);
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
