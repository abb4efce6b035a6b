/*
 * Works out which behaviour switches apply to the program that loaded the driver. A file name
 * without its folder is matched, ignoring case, against a fixed table to get an application index.
 * ComputeHostSwitches takes that index with the other gathered facts, lays several sets of
 * defaults over each other and lets the host's own keys have the last word. The tables are
 * constant and nothing is kept between calls, so the result depends on the arguments alone.
 */
#include "device/hostswitches.h"

#include <cctype>

namespace vz {
namespace {

// Indexed by the enum value, so rows must stay in the order of HostSwitch; a missing row would
// still compile and leave null pointers at the end. The two names can differ by more than the
// prefix: m_bUseNoPageTime is read from the key UseNoPageTimer.
constexpr HostSwitchInfo kSwitches[kHostSwitchCount] = {
    {"m_bTrickBitsPerSample", "TrickBitsPerSample"},
    {"m_bUseNoPageTime", "UseNoPageTimer"},
    {"m_bTrickResolution", "TrickResolution"},
    {"m_bTrickDither", "TrickDither"},
    {"m_bTrickScanAheadPages", "TrickScanAheadPages"},
    {"m_bTrickGetImageSize", "GetImageSize"},
    {"m_bTrickGetXYPosition", "GetXYPosition"},
    {"m_bTrickSetImageSize", "SetImageSize"},
    {"m_bTrickSetImageSizePlusMargin", "SetImageSizePlusMargin"},
    {"m_bTrickScanTypeAutoIsScanPage", "ScanTypeAutoIsScanPage"},
    {"m_bTrickDeskewNoMargin", "DeskewNoMargin"},
    {"m_bSkipScanBatchFunc", "SkipScanBatchFunc"},
    {"m_bScanAheadOffAfterScanning", "ScanAheadOffAfterScanning"},
    {"m_bTrickBatchStartIsPageLoaded", "BatchStartIsPageLoaded"},
    {"m_bSetScanTypeEnabled", "SetScanTypeEnabled"},
    {"m_bUseOldDetectPageSize", "OldDetectPageSize"},
    {"m_bBlankSkipInPageLoaded", "BlankSkipInPageLoaded"},
    {"m_bTrickBrightness", "TrickBrightness"},
    {"m_bExtendedDialogDisabled", "ExtendedDialogDisabled"},
    {"m_bScanAheadDisabled", "ScanAheadDisabled"},
    {"m_bTwainScanModeDisabled", "TwainScanModeDisabled"},
    {"m_bLargeImageSizeEnabled", "LargeImageSizeEnabled"},
    {"m_bReleaseUnitDisabled", "ReleaseUnitDisabled"},
    {"m_CatchBatchStartError", "CatchBatchStartError"},
    {"m_bScanTypeDisabledInBlankSkip", "ScanTypeDisabledInBlankSkip"},
    {"m_bBlankSkipDontSetScan", "BlankSkipDontSetScan"},
    {"m_bSetDetectPageTag", "SetDetectPageTag"},
    {"m_bRestoreImageSize", "RestoreImageSize"},
    {"m_bIgnoreScanAheadWhetherBlankSkip", "IgnoreScanAhead"},
    {"m_bTrickIgnoreMargin", "IgnoreMargin"},
    {"m_bTagTextEnhancedDisabled", "TagTextEnhancedDisabled"},
    {"m_bIgnoreManualFeedBeforeDialog", "IgnoreManualFeedBeforeDialog"},
};

// Capture programs whose behaviour the switches were made for. Only the
// indexes named in ComputeHostSwitches change defaults; the other rows
// identify the host in the log.
struct KnownHost {
  const char* exe;
  int index;
};
constexpr KnownHost kKnownHosts[] = {
    {"DOCSTORE.EXE", 1},  {"ARCHIVR.EXE", 2},   {"DOCSTORE32.EXE", 3}, {"DOCSTOREW.EXE", 4}, {"SCANDESK.EXE", 5},
    {"FILEROOM.EXE", 6},  {"PAGEBIN.EXE", 7},   {"LEDGERCAP.EXE", 8},  {"FORMREAD.EXE", 9},  {"BATCHIN.EXE", 10},
    {"MAILROOM.EXE", 11}, {"CASEFILE.EXE", 12}, {"IMGPORT.EXE", 13},   {"CAPSTAT.EXE", 14},  {"VIEWSCAN.EXE", 15},
    {"TWAINHUB.EXE", 16}, {"OCRDESK.EXE", 17},  {"FAXSEND.EXE", 18},   {"DOCVAULT.EXE", 19}, {"FILEMGR.EXE", 20},
    {"QUICKCAP.EXE", 21}, {"INDEXER.EXE", 22},  {"RECORDS.EXE", 23},
};
static_assert(std::size(kKnownHosts) == 23);

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

const HostSwitchInfo& GetHostSwitchInfo(HostSwitch s) { return kSwitches[static_cast<size_t>(s)]; }

// Expects the bare file name; a full path matches no row and gives 0, so FileNamePart has to be
// applied first.
int FindHostIndex(std::string_view exeFileName) {
  for (const KnownHost& h : kKnownHosts)
    if (EqualNoCase(h.exe, exeFileName)) return h.index;
  return 0;
}

std::string_view FileNamePart(std::string_view path) {
  // Either separator counts, whichever comes last: "C:\Apps/DOCSTORE.EXE" gives "DOCSTORE.EXE",
  // and a path ending in a separator gives an empty view. The result points into the caller's text
  // and must not outlive it.
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

HostSwitches ComputeHostSwitches(const HostFacts& facts, const HostKeyReader& read, const HostSwitchLogger& log) {
  using S = HostSwitch;
  HostSwitches sw;
  sw[S::BlankSkipInPageLoaded] = true;

  // No version at all leaves these defaults out, while a present but empty one takes the else
  // branch.
  if (facts.dataSourceVersion) {
    const std::string& v = *facts.dataSourceVersion;
    if (!v.empty() && v[0] > '3') {
      for (S s : {S::TrickBitsPerSample, S::TrickDither, S::TrickGetImageSize, S::UseNoPageTime, S::SetScanTypeEnabled,
                  S::TrickSetImageSizePlusMargin, S::ScanAheadOffAfterScanning, S::BlankSkipDontSetScan,
                  S::RestoreImageSize, S::ScanTypeDisabledInBlankSkip})
        sw[s] = true;
    } else {
      for (S s : {S::TrickBitsPerSample, S::TrickDither, S::TrickGetImageSize, S::TrickBatchStartIsPageLoaded,
                  S::TrickSetImageSizePlusMargin, S::RestoreImageSize})
        sw[s] = true;
    }
  }

  // The cases only turn switches on, so they add to the data-source defaults and never undo them.
  switch (facts.appIndex) {
    case 1:
    case 3:
    case 4: sw[S::TrickScanTypeAutoIsScanPage] = true; break;
    case 13: sw[S::TrickResolution] = true; break;
    case 14:
      for (S s : {S::TrickResolution, S::TrickScanAheadPages, S::TrickSetImageSizePlusMargin,
                  S::IgnoreScanAheadWhetherBlankSkip})
        sw[s] = true;
      break;
    case 16:
      // For this host the result depends on when it is computed: the three switches come on only
      // once the flag is set.
      if (facts.areAppSwitchesRead)
        for (S s : {S::TrickGetXYPosition, S::TwainScanModeDisabled, S::CatchBatchStartError}) sw[s] = true;
      break;
    case 18: sw[S::TrickDither] = true; break;
    case 19: sw[S::TagTextEnhancedDisabled] = true; break;
    case 20:
      // A prefix test: "6.1" matches, "16.0" and an empty version do not.
      if (facts.hostVersion.rfind("6.", 0) == 0) sw[S::IgnoreManualFeedBeforeDialog] = true;
      break;
    default: break;
  }

  for (int i = 0; i < kHostSwitchCount; ++i) {
    // The default worked out so far is passed as the fallback, so an absent key keeps it, 0 turns
    // a switch off and any other number turns it on. Without a reader the defaults stand.
    const bool value = read ? read(kSwitches[i].key, sw.on[i] ? 1 : 0) != 0 : sw.on[i];
    sw.on[i] = value;
    if (value && log) log(kSwitches[i].member);
  }
  return sw;
}

}  // namespace vz
