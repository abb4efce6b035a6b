/*
 * Turns the name=value words of a service line into fields of a ServiceSpec, throwing at the first
 * word it cannot accept.
 */
#include "simscanner/service_spec.h"

#include <sstream>
#include <stdexcept>

namespace vzsim {

void parseServiceDirective(ServiceSpec& spec, const std::string& words, const std::string& where) {
  std::istringstream in(words);
  std::string word;
  // Throws, so the code after a call to bad() runs only for accepted input.
  auto bad = [&](const std::string& what) { throw std::runtime_error(where + ": " + what); };
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) bad("expected name=value: " + word);
    const std::string k = word.substr(0, eq), v = word.substr(eq + 1);
    if (k == "no-feed" || k == "boot-loader") {
      if (v != "yes" && v != "no") bad("expected yes or no: " + v);
      (k == "no-feed" ? spec.noFeed : spec.startsInLoader) = v == "yes";
      continue;
    }
    if (k == "loader") {
      if (v.size() != 4) bad("a revision is 4 characters: " + v);
      spec.loaderRevision = v;
      continue;
    }
    size_t used = 0;
    unsigned long n = 0;
    try {
      // Base 0 takes 0x5 as hexadecimal and 010 as octal 8; an empty value throws and is reported
      // as not a number.
      n = std::stoul(v, &used, 0);
    } catch (const std::exception&) {
      bad("not a number: " + v);
    }
    // Comparing used with the length refuses trailing text such as 200ms.
    if (used != v.size() || n > 100000) bad("out of range: " + v);
    const uint32_t value = uint32_t(n);
    // Limits are part of the conditions: white=1024 matches no branch and ends in the final error.
    if (k == "busy")
      spec.busyPolls = value;
    else if (k == "port-ms")
      spec.portMillis = value;
    else if (k == "white" && value <= 1023)
      spec.whiteLevel = value;
    else if (k == "dust" && value <= 3024)
      spec.dustColumns = value;
    else if (k == "dark" && value <= 2024)
      spec.darkColumns = value;
    else if (k == "dip" && value <= 15)
      spec.dip = value;
    else
      bad("unknown or out-of-range service option: " + word);
  }
}

}  // namespace vzsim
