// Recognition of the six patch-code separator sheets: four black bars and
// three gaps in narrow and wide widths, read along parallel scan lines in one
// of four orientations. Pure: no files, no windows, no process-wide state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/imagerecord.h"

namespace vzdev {

inline constexpr int kPatchTypeCount = 6;
inline constexpr int kPatchMaxMatches = 20;

// The ISIS bar-type value of patch type 1 to 6; 0 for anything else.
int PatchBarTypeValue(int type);
// The result text of patch type 1 to 6, "not detected" for anything else.
const char* PatchTypeText(int type);

// Resolution-dependent lengths, truncated products of the resolution with a
// double constant formed exactly.
int PatchScaled(int resolution, double factor);
// Width class of a run of w samples: 1 thin, 2 narrow, 3 between, 4 wide,
// 5 too wide.
int PatchWidthClass(int w, int resolution);
bool PatchQuietZone(int w, int resolution);
// Extents of the region read for patch detection.
int PatchRegionLength(int resolution);  // R * 3.75
int PatchRegionWidth(int resolution);   // R * 0.22

// One recorded match: where its sequence began and the type it matched.
struct PatchMatch {
  int x = 0, y = 0;
  int type = 0;
};

// Reads the patch type (1 to 6) of the region of `image`, 0 when none.
// `xResolution` classifies runs measured along x, `yResolution` those along y
// (a sheet scanned at unequal resolutions reads the same). `slice` is the
// darkness threshold for 8-bit data, `orientation` 1 to 4 (others act as 1),
// `typeMask` enables types by bit 0x01 (type 1) to 0x20 (type 6).
// A record whose geometry does not fit its rows yields no patch.
int ReadPatch(const ImageRecord& image, int xResolution, int yResolution, int slice, int orientation, uint32_t typeMask,
              std::vector<PatchMatch>* matches = nullptr);

// The decision over a page's matches: fewer than 4 give none; otherwise the
// first smallest and the first largest position along the scan line are left
// out and the most frequent type of the others wins, the lower type on a tie.
int VotePatch(const std::vector<PatchMatch>& matches, bool alongY);

// The bytes a saved patch candidate holds: the record (address as 0), the
// resolution, the slice, the orientation index, then (y_pos + height) page
// lines of pixels.
std::vector<uint8_t> PatchCandidateBytes(const ImageRecord& image, int resolution, int slice, int orientationIndex);
// "%04d%02d%02d%02d%02d%02d%03d.tmp" of a local time.
std::string PatchCandidateFileName(int year, int month, int day, int hour, int minute, int second, int millisecond);

// The reader as the driver calls it once per side. The driver supplies its
// settings and hooks; the reader itself shows nothing and writes nothing.
class PatchCodeReader {
 public:
  struct Settings {
    bool simulatePatch = false;  // ask the operator instead of reading
    bool saveImage = false;      // keep pages on which no patch was found
  };
  struct Hooks {
    std::function<void(const std::string&)> log;
    // Asks "Patch II ?" with Yes / No / Cancel; answers the patch type
    // (2, 5 or 0). Only used with simulatePatch.
    std::function<int()> askSimulated;
    // Shows the result text; only used with simulatePatch.
    std::function<void(const std::string&)> showResult;
    // Receives a candidate page to save (the caller decides where, and
    // whether its log is on).
    std::function<void(const std::vector<uint8_t>&)> saveCandidate;
  };

  PatchCodeReader(Settings settings, Hooks hooks) : settings_(settings), hooks_(std::move(hooks)) {}

  // Returns the ISIS bar-type value (0 when none). `grey`, when given, is the
  // side's grey copy and is read instead of `image`. Never throws.
  int IsPatchCode(bool front, const ImageRecord& image, const ImageRecord* grey, int xResolution, int yResolution,
                  int slice, int orientation, uint32_t typeMask) noexcept;

 private:
  void Log(const std::string& s) const;
  Settings settings_;
  Hooks hooks_;
};

}  // namespace vzdev
