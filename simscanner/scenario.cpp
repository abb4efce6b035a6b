/*
 * Turns scenario text into a Scenario, one directive per line, and stops at the first mistake with
 * an exception that names the scenario and the line. parseScenario() reads plain values itself and
 * hands the rest of a sheet, fault or arrival line to a parser of its own, which takes name=value
 * options. The small helpers refuse numbers that do not fit their field. loadScenarioFile() adds a
 * trial read of each image and the file's time stamp, and scenarioOrRefusal() turns an exception
 * into a Scenario that carries the message.
 */
#include "simscanner/scenario.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "simscanner/image/raster.h"

namespace vzsim {
namespace {

struct NamedSense {
  uint8_t key, asc, ascq;
};

// The scanner's own sense conditions, by the names a scenario uses.
const std::map<std::string, NamedSense>& senseNames() {
  // Key 3 with code 0x80 has a further effect in Scanner::applyFaults(): these three conditions
  // also take a loaded sheet out of the transport.
  static const std::map<std::string, NamedSense> names = {
      {"rounded", {1, 0x37, 0}},
      {"no-paper", {3, 0x3A, 0}},
      {"double-feed", {3, 0x80, 0}},
      {"cover-open", {3, 0x80, 1}},
      {"jam", {3, 0x80, 2}},
      {"cpu-error", {4, 0x80, 1}},
      {"ram-error", {4, 0x80, 2}},
      {"rom-error", {4, 0x80, 3}},
      {"hardware-error", {4, 0x80, 4}},
      {"param-list-length", {5, 0x1A, 0}},
      {"invalid-opcode", {5, 0x20, 0}},
      {"invalid-cdb", {5, 0x24, 0}},
      {"unsupported-lun", {5, 0x25, 0}},
      {"invalid-param", {5, 0x26, 0}},
      {"sequence-error", {5, 0x2C, 0}},
      {"too-many-windows", {5, 0x2C, 1}},
      {"no-medium", {5, 0x3A, 0}},
      {"invalid-identify", {5, 0x3D, 0}},
      {"unit-attention", {6, 0x29, 0}},
      {"param-changed", {6, 0x2A, 0}},
      {"aborted", {11, 0, 0}},
      {"reselect-failure", {11, 0x45, 0}},
      {"parity-error", {11, 0x47, 0}},
      {"initiator-error", {11, 0x48, 0}},
      {"invalid-message", {11, 0x49, 0}},
      {"timeout", {11, 0x80, 0}},
  };
  return names;
}

// Being noreturn, it lets functions such as yesNo() and side() end in a call to it without
// returning a value.
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

long long number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    // Base 0 takes the prefix into account: 0x28 is 40, and 010 is octal, so 8.
    long long v = std::stoll(text, &used, 0);
    // stoll stops at the first character it cannot use, so without this test 12ab would pass as
    // 12. The exception thrown here is a runtime_error and passes the handler below, which catches
    // stoll's own errors for text without a number or a value too large.
    if (used != text.size()) bad(where, "not a number: " + text);
    return v;
  } catch (const std::logic_error&) {
    bad(where, "not a number: " + text);
  }
}

// A whole number that must fit the field it goes into: a value outside
// [low, high] is refused rather than cut down to the field's width.
long long ranged(const std::string& text, const std::string& where, long long low, long long high) {
  const long long v = number(text, where);
  if (v < low || v > high)
    bad(where, "out of range (" + std::to_string(low) + " to " + std::to_string(high) + "): " + text);
  return v;
}

// The limits of T must fit a long long, which rules out a 64-bit unsigned field. A uint8_t is read
// as a number from 0 to 255, not as a character.
template <class T>
T field(const std::string& text, const std::string& where) {
  return T(ranged(text, where, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A finite decimal number taking the whole text (no NaN, no infinity).
double real(const std::string& text, const std::string& where) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also accepts nan and inf and stops quietly at trailing text; all of these are refused
  // here, so callers can compare the result with their limits directly.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) bad(where, "not a number: " + text);
  return v;
}

bool yesNo(const std::string& text, const std::string& where) {
  if (text == "yes" || text == "on" || text == "1" || text == "true") return true;
  if (text == "no" || text == "off" || text == "0" || text == "false") return false;
  bad(where, "expected yes or no: " + text);
}

SideSpec side(const std::string& text, const std::string& where) {
  SideSpec s;
  if (text.rfind("pnm:", 0) == 0) {
    s.kind = "pnm";
    s.where = where;
    s.path = text.substr(4);
    auto at = s.path.rfind('@');
    if (at != std::string::npos) {
      s.dpi = int(ranged(s.path.substr(at + 1), where, 1, 9600));
      s.path.resize(at);
    }
    // Tested after the resolution is cut off, so that pnm:@300 is refused as well.
    if (s.path.empty()) bad(where, "pnm: needs a file");
    return s;
  }
  static const char* kinds[] = {"text",   "blank",     "photo",  "patch1", "patch2", "patch3", "patch4", "patch5",
                                "patch6", "separator", "border", "grid",   "white",  "specks", "line"};
  for (const char* k : kinds)
    if (text == k) {
      s.kind = text;
      return s;
    }
  bad(where, "unknown side source: " + text);
}

void sheetSize(SheetSpec& sheet, const std::string& text, const std::string& where) {
  static const std::map<std::string, std::pair<uint32_t, uint32_t>> sizes = {
      {"a4", {210000, 297000}},     {"a5", {148000, 210000}},    {"a6", {105000, 148000}},
      {"letter", {215900, 279400}}, {"legal", {215900, 355600}}, {"card", {86000, 54000}},
  };
  auto it = sizes.find(text);
  if (it != sizes.end()) {
    sheet.widthMicrons = it->second.first;
    sheet.lengthMicrons = it->second.second;
    return;
  }
  auto x = text.find('x');
  if (x == std::string::npos || text.size() < 4 || text.substr(text.size() - 2) != "mm")
    bad(where, "unknown sheet size: " + text);
  const double w = real(text.substr(0, x), where);
  // Drops the x and the closing mm: in 210x297mm the x is at 3 and the size is 9, so 3 characters,
  // 297, are left. The text ends in mm, so the x lies before it and the count cannot fall below
  // zero.
  const double l = real(text.substr(x + 1, text.size() - x - 3), where);
  if (!(w > 0 && l > 0 && w <= 400 && l <= 5000)) bad(where, "sheet size out of range: " + text);
  sheet.widthMicrons = uint32_t(w * 1000);
  sheet.lengthMicrons = uint32_t(l * 1000);
}

// backing=KIND or KIND:LEVEL; only the dark plates take a level.
void sheetBacking(SheetSpec& sheet, const std::string& text, const std::string& where) {
  const auto colon = text.find(':');
  // Without a colon, find() gives npos and substr() takes the whole text.
  const std::string kind = text.substr(0, colon);
  if (kind == "flat")
    sheet.backing = SheetSpec::Backing::Flat;
  else if (kind == "noisy")
    sheet.backing = SheetSpec::Backing::Noisy;
  else if (kind == "white" && colon == std::string::npos)
    sheet.backing = SheetSpec::Backing::White;
  else
    bad(where, "backing is flat, noisy (each with an optional :LEVEL) or white: " + text);
  if (colon != std::string::npos) sheet.backingLevel = field<uint8_t>(text.substr(colon + 1), where);
}

// Reads the rest of the line. The map hands options back sorted by name, not as written, so a
// parser must not depend on their order; a name given twice keeps its last value. Words are split
// at white space, so a value, such as an image path, cannot contain a blank.
std::map<std::string, std::string> options(std::istringstream& in, const std::string& where) {
  std::map<std::string, std::string> out;
  std::string word;
  while (in >> word) {
    auto eq = word.find('=');
    if (eq == std::string::npos) bad(where, "expected name=value: " + word);
    // Split at the first equals sign; later ones belong to the value.
    out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

void parseSheet(Scenario& sc, std::istringstream& in, const std::string& where) {
  SheetSpec sheet;
  // The default seed is the sheet's position counted from 1, and each copy takes the next: after
  // six sheets, a line with count=2 gets seeds 7 and 8.
  sheet.seed = uint32_t(sc.sheets.size() + 1);
  long long count = 1;
  for (auto& [k, v] : options(in, where)) {
    if (k == "front")
      sheet.front = side(v, where);
    else if (k == "back")
      sheet.back = side(v, where);
    else if (k == "size")
      sheetSize(sheet, v, where);
    else if (k == "count")
      count = number(v, where);
    else if (k == "seed")
      sheet.seed = field<uint32_t>(v, where);
    else if (k == "skew")
      sheet.skewDegrees = real(v, where);
    else if (k == "backing")
      sheetBacking(sheet, v, where);
    else if (k == "margin") {
      const double mm = real(v, where);
      if (!(mm >= 0 && mm <= 50)) bad(where, "margin out of range (0 to 50 mm): " + v);
      // Rounded, so that a decimal such as 2.3 mm gives 2300 even if the product falls just below
      // it.
      sheet.marginMicrons = uint32_t(std::lround(mm * 1000));
    } else if (k == "plate") {
      const double mm = real(v, where);
      if (!(mm > 0 && mm <= 400)) bad(where, "plate width out of range (above 0, up to 400 mm): " + v);
      sheet.plateMicrons = uint32_t(std::lround(mm * 1000));
    } else
      bad(where, "unknown sheet option: " + k);
  }
  // The feeder holds every sheet as a spec, so the whole scenario is bounded,
  // not each line.
  if (count < 0 || count > kMaxSheets - static_cast<long long>(sc.sheets.size()))
    bad(where, "sheet count out of range (at most " + std::to_string(kMaxSheets) + " sheets in all)");
  if (sheet.skewDegrees < -20 || sheet.skewDegrees > 20) bad(where, "skew out of range");
  // A count of 0 is accepted and adds no sheet.
  for (long long i = 0; i < count; ++i) {
    sc.sheets.push_back(sheet);
    ++sheet.seed;
  }
}

void parseFault(Scenario& sc, std::istringstream& in, const std::string& where) {
  FaultSpec f;
  in >> f.name;
  const auto& names = senseNames();
  // The name sets the kind and its starting values; the options are read afterwards and can
  // replace them, so jam with ascq=1 becomes another condition. The plain name sense leaves the
  // codes to key=, asc= and ascq=.
  if (auto it = names.find(f.name); it != names.end()) {
    f.kind = FaultKind::Sense;
    f.senseKey = it->second.key;
    f.asc = it->second.asc;
    f.ascq = it->second.ascq;
  } else if (f.name == "sense") {
    f.kind = FaultKind::Sense;
  } else if (f.name == "busy") {
    f.kind = FaultKind::Busy;
  } else if (f.name == "reservation-conflict") {
    f.kind = FaultKind::ReservationConflict;
  } else if (f.name == "escape-status") {
    f.kind = FaultKind::EscapeStatus;
    // The status reported unless value= gives another.
    f.value = 2;
  } else if (f.name == "short-read") {
    f.kind = FaultKind::ShortRead;
  } else if (f.name == "hang") {
    f.kind = FaultKind::Hang;
  } else if (f.name == "slow") {
    f.kind = FaultKind::Slow;
  } else if (f.name == "disconnect") {
    f.kind = FaultKind::Disconnect;
  } else if (f.name == "held") {
    f.kind = FaultKind::Held;
    // 0 means no limit: the device stays held unless count= sets one.
    f.count = 0;
  } else {
    bad(where, "unknown fault: " + f.name);
  }
  for (auto& [k, v] : options(in, where)) {
    if (k == "key")
      f.senseKey = uint8_t(ranged(v, where, 0, 15));
    else if (k == "asc")
      f.asc = field<uint8_t>(v, where);
    else if (k == "ascq")
      f.ascq = field<uint8_t>(v, where);
    else if (k == "on")
      f.opcode = field<uint8_t>(v, where);
    else if (k == "sheet")
      f.sheet = int(ranged(v, where, 1, kMaxSheets));
    else if (k == "at-byte")
      f.atByte = ranged(v, where, 0, std::numeric_limits<long long>::max());
    else if (k == "image")
      f.imageOnly = yesNo(v, where);
    else if (k == "after")
      f.after = field<uint32_t>(v, where);
    else if (k == "count")
      f.count = field<uint32_t>(v, where);
    else if (k == "value" || k == "bytes")
      f.value = field<uint32_t>(v, where);
    else
      bad(where, "unknown fault option: " + k);
  }
  // A fault's place in this list is also the index of its counters in the shared state, so the
  // list has to stay bounded and keep its order.
  if (sc.faults.size() >= 16) bad(where, "at most 16 faults");
  sc.faults.push_back(f);
}

void parseArrival(Scenario& sc, std::istringstream& in, const std::string& where) {
  ArrivalSpec a;
  bool sheet = false;
  for (auto& [k, v] : options(in, where)) {
    if (k == "sheet") {
      a.sheet = uint32_t(ranged(v, where, 1, kMaxSheets));
      sheet = true;
    } else if (k == "at-ms") {
      a.atMillis = field<uint32_t>(v, where);
    } else if (k == "gone-ms") {
      a.goneMillis = field<uint32_t>(v, where);
    } else {
      bad(where, "unknown arrival option: " + k);
    }
  }
  if (!sheet) bad(where, "arrival needs sheet=N");
  // Equal times are refused too: at-ms=500 with gone-ms=500 would leave no time for the sheet to
  // be there.
  if (a.goneMillis <= a.atMillis) bad(where, "arrival ends before it begins");
  if (sc.arrivals.size() >= 64) bad(where, "at most 64 arrivals");
  sc.arrivals.push_back(a);
}

}  // namespace

Scenario parseScenario(const std::string& text, const std::string& name) {
  Scenario sc;
  sc.name = name;
  sc.fingerprint = 1469598103934665603ULL;
  // FNV-1a over the whole text, comments included. The scanner stamps its state with this value
  // and starts afresh when the two differ, so even an edited comment counts as a new scenario.
  for (unsigned char c : text) sc.fingerprint = (sc.fingerprint ^ c) * 1099511628211ULL;
  std::istringstream lines(text);
  std::string line;
  int number_of_line = 0;
  while (std::getline(lines, line)) {
    ++number_of_line;
    // Cuts at the first # wherever it stands, so no value or path can contain one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string key;
    // Blank and comment lines are skipped but already counted, which keeps the reported line
    // numbers right. A carriage return counts as white space here.
    if (!(in >> key)) continue;
    const std::string where = name + ":" + std::to_string(number_of_line);
    std::string v;
    // Takes the next word of the line; it also stays in v, which the connection directive reads
    // after the call.
    auto value = [&]() -> std::string {
      if (!(in >> v)) bad(where, key + " needs a value");
      return v;
    };
    if (key == "model") {
      sc.model = value();
      // 16 characters here and 4 for the firmware are the widths of the product and revision
      // fields in a standard INQUIRY answer.
      if (sc.model.size() > 16) bad(where, "model name longer than 16 characters");
    } else if (key == "firmware") {
      sc.firmware = value();
      if (sc.firmware.size() > 4) bad(where, "firmware revision longer than 4 characters");
    } else if (key == "connection") {
      value();
      if (v == "usb")
        sc.connection = Connection::Usb;
      else if (v == "scsi")
        sc.connection = Connection::Scsi;
      else if (v == "both")
        sc.connection = Connection::Both;
      else
        bad(where, "connection is usb, scsi or both");
    } else if (key == "scsi") {
      // Adapter first, then target; each call to value() takes one word, so the order of these
      // statements is the order in the file.
      sc.scsiAdapter = uint8_t(ranged(value(), where, 0, 7));
      sc.scsiTarget = uint8_t(ranged(value(), where, 0, 15));
    } else if (key == "offset") {
      sc.offsetMicrons = field<int32_t>(value(), where);
    } else if (key == "features") {
      sc.features = field<uint8_t>(value(), where);
    } else if (key == "autolength") {
      sc.autoLength = field<uint32_t>(value(), where);
    } else if (key == "counters") {
      // All four numbers are required, in this order.
      sc.totalCount = field<uint32_t>(value(), where);
      sc.frontLampTime = field<uint32_t>(value(), where);
      sc.backLampTime = field<uint32_t>(value(), where);
      sc.jamCount = field<uint32_t>(value(), where);
    } else if (key == "power-on-reset") {
      sc.powerOnReset = yesNo(value(), where);
    } else if (key == "large-transfer") {
      sc.largeTransfer = yesNo(value(), where);
    } else if (key == "read-delay-us") {
      sc.readDelayMicros = field<uint32_t>(value(), where);
    } else if (key == "hang-ms") {
      sc.hangMillis = field<uint32_t>(value(), where);
    } else if (key == "aspi-timeout-ms") {
      sc.aspiTimeoutMillis = field<uint32_t>(value(), where);
    } else if (key == "refill") {
      sc.refill = yesNo(value(), where);
    } else if (key == "state") {
      sc.stateDir = value();
      // Kept because the folder is only tried later, in Scanner::openStateStore(), whose report
      // names this line.
      sc.stateWhere = where;
    } else if (key == "sheet") {
      parseSheet(sc, in, where);
    } else if (key == "fault") {
      parseFault(sc, in, where);
    } else if (key == "service") {
      std::string rest;
      std::getline(in, rest);
      parseServiceDirective(sc.service, rest, where);
    } else if (key == "arrival") {
      parseArrival(sc, in, where);
    } else {
      bad(where, "unknown directive: " + key);
    }
  }
  return sc;
}

Scenario loadScenarioFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read scenario " + path);
  std::stringstream text;
  text << in.rdbuf();
  // The state folder is named after the file, so two scenarios never share one.
  std::string name = path;
  // The whole path goes into one folder name: C:\t\a b.txt becomes C__t_a_b.txt. parseScenario()
  // also puts this changed name into its error messages.
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == ' ') c = '_';
  Scenario sc = parseScenario(text.str(), name);
  // Each image is read once now, so that a file that cannot serve as a side
  // is reported with its line instead of failing a sheet later.
  std::set<std::string> checked;
  for (const SheetSpec& sheet : sc.sheets)
    for (const SideSpec* side : {&sheet.front, &sheet.back}) {
      // A path already in the set is skipped, so an image shared by many sheets is read once and
      // reported with the first line that uses it.
      if (side->kind != "pnm" || !checked.insert(side->path).second) continue;
      try {
        (void)readPnm(side->path);
      } catch (const std::exception& e) {
        bad(side->where, "image " + side->path + " cannot be used: " + e.what());
      }
    }
  // A rewritten file powers the scanner on afresh, as a test that writes its
  // scenario expects; programs reading the same file share one power-on.
  std::error_code ec;
  // With ec, a time that cannot be read does not throw; a fixed value is mixed in instead.
  const auto stamp = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
  sc.fingerprint = (sc.fingerprint ^ uint64_t(stamp)) * 1099511628211ULL;
  return sc;
}

// Goes through the same parser as a file but gets no time stamp, so each process arrives at the
// same fingerprint and can share the state. It holds 6 + 2 + 1 + 1 = 10 sheets.
Scenario defaultScenario() {
  return parseScenario(
      "sheet front=text back=text size=a4 count=6\n"
      "sheet front=photo back=blank size=letter count=2\n"
      "sheet front=patch2 back=blank size=a4\n"
      "sheet front=text back=grid size=a5\n"
      "refill yes\n",
      "default");
}

Scenario scenarioFromEnvironment() {
  const char* path = std::getenv(kScenarioVariable);
  // A variable that is set but empty counts as not set; a path that cannot be read throws.
  if (path == nullptr || *path == 0) return defaultScenario();
  return loadScenarioFile(path);
}

Scenario scenarioOrRefusal() {
  try {
    return scenarioFromEnvironment();
  } catch (const std::exception& e) {
    // Only the name and the message are filled in; a non-empty refusal is what makes
    // Scanner::execute() answer Disconnected.
    Scenario refused;
    refused.name = "refused";
    refused.refusal = e.what();
    return refused;
  }
}

}  // namespace vzsim
