// The settings block the driver exchanges with the panel program, made from
// the driver's tag values: the changed fields announced to the panel, the
// snapshot of the settings in force, and the panel's side choice read back.
// Pure: the driver fills PanelTagValues from its tags and members.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/geometry.h"
#include "panellink/drvsetting.h"

namespace vz {

// The tag values and members the block is made from.
struct PanelTagValues {
  int32_t xResolution = 200;  // whole parts
  int32_t yResolution = 200;
  int32_t scanningSpeed = 0;
  int32_t xPosition = 0, yPosition = 0;
  int32_t imageWidth = 0, imageLength = 0;
  int32_t brightness = 128, brightnessAuto = 0;
  int32_t contrast = 128, contrastAuto = 0;
  int32_t samplesPerPixel = 1, bitsPerSample = 1;
  int32_t scanSide = 0;
  bool duplex2 = false;  // m_bDuplex2
  int32_t edgeEmphasis = 0;
  int32_t dropOut = 0;
  int32_t manualFeed = 0;  // the tag's own value, unchecked
  int32_t dither = 1;      // 1 none, 2 error diffusion, 3 text enhanced
  int32_t autoStartDelay = 0;
  int32_t gamma = 0;
  int32_t modeEx = 0;
  int32_t detectPageSize = 0;
  int32_t autoNewFile = 0, detectJobSep = 0;
  int32_t deskew = 0;
  int32_t marginX = 0, marginY = 0;  // m_nMarginXLength, m_nMarginYLength (mm)
  int32_t cropDetect = 0, cropMethod = 0;
  int32_t colorEmphasis = 0, colorSmoothing = 0;
  int32_t textEnhancedMode = 0, textEnhancedBrightness = 0;
  int32_t pageWidth = 0, pageLength = 0;  // m_nPageWidth, m_nPageLength
  uint32_t autoLength = 0;                // m_nAutoLength, 1/1200 inch

  bool BlackAndWhite() const { return samplesPerPixel == 1 && bitsPerSample == 1; }
  bool AutoSize() const { return detectPageSize == 1; }
};

// Options of SendSettingToPanel: what the duplex field carries.
inline constexpr uint32_t kPanelSendScanSide = 0x1;    // ScanSide
inline constexpr uint32_t kPanelSendDuplexFlag = 0x2;  // m_bDuplex2

using PanelLog = std::function<void(const std::string&)>;

// Puts the fields whose bits are set in `mask` and `mask2` into `block`,
// with the masks; fields of clear bits keep what they held. The duplex
// field goes only with an option bit, the dither only in black and white:
// otherwise their bits are cleared in the block's mask.
void FillSettingToPanel(DRVSETTING& block, uint32_t options, uint32_t mask, uint32_t mask2, const PanelTagValues& v,
                        const ScanGeometry& geometry, const PanelLog& log = {});

// The settings in force: mask all ones; the side fields only with a
// non-zero side flag; page sizes and the fields of the panel's display
// alone are left as they were.
void FillSettingSnapshot(DRVSETTING& block, int32_t sideFlag, const PanelTagValues& v, const ScanGeometry& geometry);

// What the panel's side choice does to the driver (kind 1 at batch start,
// 2 after a prescan or the panel's Start).
struct PanelSideChange {
  bool apply = false;            // ScanSide and m_bDuplex2 change
  bool leaveSinglePage = false;  // TwainScanModeEx 2 becomes 0
  int32_t scanSide = 0;
  bool duplex2 = false;
};
PanelSideChange PanelSideRule(int32_t kind, const DRVSETTING& panel, int32_t twainScanModeEx);

// The Dither text of the panel's dither value; null for a value it has none for.
const char* PanelDitherText(int32_t dither);

}  // namespace vz
