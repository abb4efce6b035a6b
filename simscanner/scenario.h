// The virtual scanner's scenario: which scanner it is, how it is connected,
// what lies in its feeder and which faults it shows. Read from a plain-text
// file (one directive per line, '#' starts a comment):
//
//   model VZ-5280CII              product name (VZ-5280CII or VZ-5280C)
//   firmware 1.05                 product revision, 4 characters ("DE12"...)
//   connection both               usb | scsi | both
//   scsi 0 4                      ASPI adapter and target of the scanner
//   offset 6350                   front/back reading-line distance, micrometres
//   features 0xF4                 feature byte 28 of vendor page 0xF0
//   autolength 17196              automatic scan length, 1/1200 inch
//   counters 1000 20 20 3         total count, front/back lamp time, jams
//   power-on-reset yes            first command gets UNIT ATTENTION
//   large-transfer yes            Still Image device offers large transfers
//   read-delay-us 0               time each READ(10) of image data takes
//   hang-ms 10000                 how long a hung Still Image escape blocks
//   aspi-timeout-ms 0             the ASPI adapter's own command time-out: a
//                                 hung command comes back aborted after it
//                                 (0: it stays pending until aborted)
//   refill yes                    a feeder found empty is filled again when the batch ends
//   state DIR                     folder of the shared state (default: temp)
//   sheet front=text back=blank size=a4 count=3 seed=7 skew=2 backing=noisy margin=10
//                                 backing: flat (an even dark plate), noisy (a
//                                 real transport's, grey about 28 with sensor
//                                 noise) or white (a white plate on which the
//                                 sheet's edges cast a thin shadow); skewed
//                                 sheets default to noisy; flat:LEVEL and
//                                 noisy:LEVEL give the plate another grey
//                                 level (a worn or grey transport); margin:
//                                 millimetres of backing read around the
//                                 sheet on every side, before its leading
//                                 edge and after its trailing edge too;
//                                 plate=MM: the plate is that wide, centred,
//                                 and beyond it the transport's dark frame
//                                 (level 12) shows
//   fault jam sheet=2 at-byte=100000
//   fault slow on=0x31 value=400 count=0   (a command that takes its time)
//   fault slow on=0x28 value=700 count=0 image=yes   (only READs of image data)
//   service busy=2 dust=3        the adjustment tool's side: see service_spec.h
//   arrival sheet=3 at-ms=1500 gone-ms=4000
//                                 sheet 3 lies in the feeder only from 1500
//                                 to 4000 ms after the sheet before it was
//                                 taken in (sheet 1: after the first look for
//                                 paper); several lines give several spells,
//                                 a sheet without one is there from the start
//
// Side sources: text, blank, specks (blank with a few dust specks), line (one
// short line of text), photo, patch1..patch6, separator, border, grid,
// white, pnm:PATH (optionally pnm:PATH@DPI). Sizes: a4, a5, letter, legal,
// card, WxHmm (millimetres).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simscanner/service_spec.h"

namespace vzsim {

enum class Connection { Usb, Scsi, Both };

struct SideSpec {
  std::string kind = "text";  // generator name or "pnm"
  std::string path;           // PNM file for kind "pnm"
  int dpi = 0;                // PNM resolution (0: fit the sheet size)
  std::string where;          // the scenario line that named it, for reports
};

struct SheetSpec {
  SideSpec front;
  SideSpec back{"blank", {}, 0};
  uint32_t widthMicrons = 210000;  // A4
  uint32_t lengthMicrons = 297000;
  double skewDegrees = 0.0;
  uint32_t seed = 1;
  enum class Backing { Auto, Flat, Noisy, White } backing = Backing::Auto;
  int backingLevel = -1;       // grey level of a flat or noisy plate; -1: the kind's own
  uint32_t marginMicrons = 0;  // backing read around the sheet on every side
  uint32_t plateMicrons = 0;   // width of the backing plate, beyond which the dark frame shows (0: the whole transport)

  // The backing seen beside the sheet.
  Backing backingShown() const {
    if (backing != Backing::Auto) return backing;
    return skewDegrees != 0.0 ? Backing::Noisy : Backing::Flat;
  }
};

enum class FaultKind {
  Sense,                // CHECK CONDITION with the given key/ASC/ASCQ
  Busy,                 // SCSI status BUSY
  ReservationConflict,  // SCSI status RESERVATION CONFLICT
  EscapeStatus,         // Still Image escape status word other than good
  ShortRead,            // an image READ delivers fewer bytes, the page ends
  Hang,                 // the command never completes
  Slow,                 // the command completes as usual after `value` milliseconds
  Disconnect,           // the scanner disappears
  Held,                 // the device is held by another program (lock fails)
};

struct FaultSpec {
  FaultKind kind = FaultKind::Sense;
  std::string name;  // as written in the scenario
  uint8_t senseKey = 0, asc = 0, ascq = 0;
  int opcode = -1;         // only commands with this operation code (-1: any)
  int sheet = -1;          // only while this sheet (1-based) is fed or read
  int64_t atByte = -1;     // only the image READ that crosses this page offset
  bool imageOnly = false;  // only READs of image data
  uint32_t after = 0;      // skip this many matching commands first
  uint32_t count = 1;      // fire this many times (0: forever)
  uint32_t value = 0;      // escape status word, bytes of a short read
};

// One spell in which a sheet lies in the feeder, in milliseconds after the
// sheet before it was taken in.
struct ArrivalSpec {
  uint32_t sheet = 1;  // 1-based
  uint32_t atMillis = 0;
  uint32_t goneMillis = UINT32_MAX;  // end of the spell (exclusive)
};

struct Scenario {
  std::string model = "VZ-5280CII";
  std::string firmware = "1.05";
  Connection connection = Connection::Both;
  uint8_t scsiAdapter = 0, scsiTarget = 2;
  int32_t offsetMicrons = 6350;
  uint8_t features = 0xF4;
  uint32_t autoLength = 17196;
  uint32_t totalCount = 12000, frontLampTime = 340, backLampTime = 336, jamCount = 2;
  bool powerOnReset = false;
  bool largeTransfer = true;
  uint32_t readDelayMicros = 0;
  uint32_t hangMillis = 10000;
  uint32_t aspiTimeoutMillis = 0;
  bool refill = false;
  std::string stateDir;          // empty: derived from the scenario's name
  std::string stateWhere;        // the line that chose stateDir, for reports
  std::string name = "default";  // names the shared state folder
  uint64_t fingerprint = 0;      // hash of the text (and file time): a new one powers the scanner on afresh
  std::vector<SheetSpec> sheets;
  std::vector<FaultSpec> faults;
  std::vector<ArrivalSpec> arrivals;
  std::string refusal;  // why the named scenario could not load: no scanner is connected
  ServiceSpec service;  // the adjustment tool's side (service_spec.h)

  bool revisionDE() const { return firmware.rfind("DE", 0) == 0; }
  bool isModelCII() const { return model == "VZ-5280CII"; }
  bool usb() const { return refusal.empty() && connection != Connection::Scsi; }
  bool scsi() const { return refusal.empty() && connection != Connection::Usb; }
};

// Parses scenario text; throws std::runtime_error naming the bad line.
Scenario parseScenario(const std::string& text, const std::string& name = "scenario");
// Reads and parses a scenario file and reads every image source it names;
// throws std::runtime_error naming the line of the first that cannot be used.
Scenario loadScenarioFile(const std::string& path);

// The scenario named by the environment variable VZSIM_SCENARIO, or the
// built-in default (ten duplex sheets of generated pages) when it is unset.
Scenario scenarioFromEnvironment();
// The same, but a scenario that cannot load gives a scanner that is not
// connected, with the reason (naming the line) in `refusal`.
Scenario scenarioOrRefusal();
inline constexpr const char* kScenarioVariable = "VZSIM_SCENARIO";

// Most sheets a scenario may put in the feeder, over all its sheet lines.
inline constexpr long long kMaxSheets = 100000;

Scenario defaultScenario();

}  // namespace vzsim
