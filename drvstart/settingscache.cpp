#include "drvstart/settingscache.h"

#include <mutex>

std::string SDKSettingsCacheC::Read(const SDKSettingsStampC& stamp, bool settled, const char* section, const char* key,
                                    const char* fallback, std::size_t maxLength, const Reader& read) {
  // The fallback and the length are part of the question: a missing key
  // answers the fallback, and a long value comes out cut to the length.
  std::string question;
  for (const char* part : {section, key, fallback}) {
    question += part ? part : "";
    question += '\0';
  }
  question += std::to_string(maxLength);
  std::uint64_t drops = 0;
  {
    std::lock_guard lock(m_lock);
    if (m_stamp != stamp) {
      m_answers.clear();
      m_stamp = stamp;
      ++m_nDrops;
    }
    if (auto kept = m_answers.find(question); kept != m_answers.end()) return kept->second;
    drops = m_nDrops;
  }
  // Read outside the lock; a change of the file meanwhile shows as a new
  // stamp at the next read, which drops this answer again.
  std::string answer = read();
  std::lock_guard lock(m_lock);
  if (settled && m_nDrops == drops) m_answers.emplace(std::move(question), answer);
  return answer;
}

void SDKSettingsCacheC::Forget() {
  std::lock_guard lock(m_lock);
  m_answers.clear();
  m_stamp.reset();
  ++m_nDrops;
}
