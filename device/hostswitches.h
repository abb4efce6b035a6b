// The host-application record: which program loaded the driver and the 32
// switches that adapt the driver to it. The switches come from a table of
// known hosts, a data-source module's version and the host's own INI section
// "Trick-<exe>"; a key in that section always wins.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

// The switches in the order they are read from the host's section.
enum class HostSwitch : int {
  TrickBitsPerSample,
  UseNoPageTime,
  TrickResolution,
  TrickDither,
  TrickScanAheadPages,
  TrickGetImageSize,
  TrickGetXYPosition,
  TrickSetImageSize,
  TrickSetImageSizePlusMargin,
  TrickScanTypeAutoIsScanPage,
  TrickDeskewNoMargin,
  SkipScanBatchFunc,
  ScanAheadOffAfterScanning,
  TrickBatchStartIsPageLoaded,
  SetScanTypeEnabled,
  UseOldDetectPageSize,
  BlankSkipInPageLoaded,
  TrickBrightness,
  ExtendedDialogDisabled,
  ScanAheadDisabled,
  TwainScanModeDisabled,
  LargeImageSizeEnabled,
  ReleaseUnitDisabled,
  CatchBatchStartError,
  ScanTypeDisabledInBlankSkip,
  BlankSkipDontSetScan,
  SetDetectPageTag,
  RestoreImageSize,
  IgnoreScanAheadWhetherBlankSkip,
  TrickIgnoreMargin,
  TagTextEnhancedDisabled,
  IgnoreManualFeedBeforeDialog,
  Count
};
inline constexpr int kHostSwitchCount = static_cast<int>(HostSwitch::Count);

struct HostSwitchInfo {
  const char* member;  // as the log names it ("m_bTrickDither")
  const char* key;     // key in the section "Trick-<exe>"
};
const HostSwitchInfo& GetHostSwitchInfo(HostSwitch s);

struct HostSwitches {
  std::array<bool, kHostSwitchCount> on{};
  bool operator[](HostSwitch s) const { return on[static_cast<size_t>(s)]; }
  bool& operator[](HostSwitch s) { return on[static_cast<size_t>(s)]; }
};

// Application index of a host executable's file name (case ignored), 0 for
// a program that is not in the table of known hosts.
int FindHostIndex(std::string_view exeFileName);

// What GetAppIndex gathers before it sets the switches.
struct HostFacts {
  int appIndex = 0;
  std::string hostVersion;                       // ProductVersion or FileVersion, may be empty
  std::optional<std::string> dataSourceVersion;  // set when the foreign data source is loaded
  bool areAppSwitchesRead = false;               // the host asked for TWAIN information
};

// Reads one integer key of the host's section with its default.
using HostKeyReader = std::function<int(const char* key, int fallback)>;
// Called with the member name of each switch that ends up on.
using HostSwitchLogger = std::function<void(const char* member)>;

// The defaults (all off but BlankSkipInPageLoaded), then the data-source
// defaults, then the index defaults, then every key of the host's section.
HostSwitches ComputeHostSwitches(const HostFacts& facts, const HostKeyReader& read, const HostSwitchLogger& log = {});

// The file name part of a path: after the last backslash or slash.
std::string_view FileNamePart(std::string_view path);

// The module name of the foreign TWAIN data source whose version changes the
// defaults.
inline constexpr const char* kForeignDataSourceModule = "OTHERSRC.DS";

}  // namespace vz
