// The scenario's settings of the service side of the scanner (what the
// adjustment tool talks to), from lines such as
//
//   service busy=2 port-ms=200 white=960 dust=3 dark=0 dip=0x5 flash-fail=0
//
//   busy      status reads that answer "busy" after an adjustment starts
//   port-ms   how long a sensor takes to answer the outputs that move paper
//   white     white level of the sensor (10 bits) in the white data
//   dust      columns darkened by dust specks on the glass (level 150)
//   dark      a run of dark columns from column 1000 on (level 100)
//   dip       DIP switches 1-4 of the port word
//   no-feed   yes: paper reaches the pickup sensor but never the regist sensor
//   loader    the boot loader's revision, 4 characters (default 0.20)
//   boot-loader yes: the scanner powers on in its boot loader, as one whose
//             firmware load did not finish
//
// In its boot loader the scanner names itself by the boot loader's identity
// and takes the flash commands, the restart and the switch into the boot
// loader; it refuses the other service commands.
#pragma once
#include <cstdint>
#include <string>

namespace vzsim {

struct ServiceSpec {
  uint32_t busyPolls = 2;
  uint32_t portMillis = 200;
  uint32_t whiteLevel = 960;
  uint32_t dustColumns = 0;
  uint32_t darkColumns = 0;
  uint32_t dip = 0;
  bool noFeed = false;
  std::string loaderRevision = "0.20";
  bool startsInLoader = false;
};

// Reads the words after "service"; throws std::runtime_error naming `where`.
void parseServiceDirective(ServiceSpec& spec, const std::string& words, const std::string& where);

}  // namespace vzsim
