// The settings block that a driver and the panel program exchange, its
// change-mask bits, its sizes and the library's defaults. Portable: the panel
// program and native tests include it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 39 little-endian 32-bit words. Word 0 is the change mask of the first
// group (bit k carries word k + 1), word 33 the mask of the second group
// (bit k carries word 34 + k). No addresses: the layout is fixed.
struct DRVSETTING {
  int32_t Mask;
  int32_t Resolution;
  int32_t UnitDivisor;
  int32_t ScanningSpeed;
  int32_t WindowLeft;
  int32_t WindowTop;
  int32_t ImageWidth;
  int32_t ImageLength;
  int32_t Brightness;
  int32_t BrightnessAuto;
  int32_t Contrast;
  int32_t ContrastAuto;
  int32_t SamplesPerPixel;
  int32_t BitsPerSample;
  int32_t Duplex;
  int32_t InitialDuplex;
  int32_t EdgeEmphasis;
  int32_t Dropout;
  int32_t ManualFeed;
  int32_t Dither;
  int32_t AutoStartDelay;
  int32_t UserGamma;
  int32_t PageWidth;
  int32_t PageLength;
  int32_t ModeEx;
  int32_t DetectPageSize;
  int32_t AutoNewFile;
  int32_t Deskew;
  int32_t MarginLength;
  int32_t OriginalWindowLeft;
  int32_t OriginalWindowTop;
  int32_t OriginalImageWidth;
  int32_t OriginalImageLength;
  int32_t Mask2;
  int32_t Crop;
  int32_t ColorEmphasis;
  int32_t ColorSmoothing;
  int32_t TextEnhanceMode;
  int32_t TextEnhanceBrightness;
};
static_assert(sizeof(DRVSETTING) == 156);
static_assert(offsetof(DRVSETTING, Resolution) == 4);
static_assert(offsetof(DRVSETTING, ModeEx) == 96);
static_assert(offsetof(DRVSETTING, OriginalImageLength) == 128);
static_assert(offsetof(DRVSETTING, Mask2) == 132);
static_assert(offsetof(DRVSETTING, Crop) == 136);
static_assert(offsetof(DRVSETTING, TextEnhanceBrightness) == 152);

// First group (DRVSETTING.Mask).
inline constexpr uint32_t DRVSET_RESOLUTION = 0x00000001;
inline constexpr uint32_t DRVSET_UNITDIVISOR = 0x00000002;
inline constexpr uint32_t DRVSET_SCANNINGSPEED = 0x00000004;
inline constexpr uint32_t DRVSET_WINDOWLEFT = 0x00000008;
inline constexpr uint32_t DRVSET_WINDOWTOP = 0x00000010;
inline constexpr uint32_t DRVSET_IMAGEWIDTH = 0x00000020;
inline constexpr uint32_t DRVSET_IMAGELENGTH = 0x00000040;
inline constexpr uint32_t DRVSET_BRIGHTNESS = 0x00000080;
inline constexpr uint32_t DRVSET_BRIGHTNESSAUTO = 0x00000100;
inline constexpr uint32_t DRVSET_CONTRAST = 0x00000200;
inline constexpr uint32_t DRVSET_CONTRASTAUTO = 0x00000400;
inline constexpr uint32_t DRVSET_SAMPLESPERPIXEL = 0x00000800;
inline constexpr uint32_t DRVSET_BITSPERSAMPLE = 0x00001000;
inline constexpr uint32_t DRVSET_DUPLEX = 0x00002000;
inline constexpr uint32_t DRVSET_INITIALDUPLEX = 0x00004000;
inline constexpr uint32_t DRVSET_EDGEEMPHASIS = 0x00008000;
inline constexpr uint32_t DRVSET_DROPOUT = 0x00010000;
inline constexpr uint32_t DRVSET_MANUALFEED = 0x00020000;
inline constexpr uint32_t DRVSET_DITHER = 0x00040000;
inline constexpr uint32_t DRVSET_AUTOSTARTDELAY = 0x00080000;
inline constexpr uint32_t DRVSET_USERGAMMA = 0x00100000;
inline constexpr uint32_t DRVSET_PAGEWIDTH = 0x00200000;
inline constexpr uint32_t DRVSET_PAGELENGTH = 0x00400000;
inline constexpr uint32_t DRVSET_MODEEX = 0x00800000;
inline constexpr uint32_t DRVSET_DETECTPAGESIZE = 0x01000000;
inline constexpr uint32_t DRVSET_AUTONEWFILE = 0x02000000;
inline constexpr uint32_t DRVSET_DESKEW = 0x04000000;
inline constexpr uint32_t DRVSET_MARGINLENGTH = 0x08000000;
inline constexpr uint32_t DRVSET_ORIGINALWINDOWLEFT = 0x10000000;
inline constexpr uint32_t DRVSET_ORIGINALWINDOWTOP = 0x20000000;
inline constexpr uint32_t DRVSET_ORIGINALIMAGEWIDTH = 0x40000000;
inline constexpr uint32_t DRVSET_ORIGINALIMAGELENGTH = 0x80000000;
inline constexpr uint32_t DRVSET_ALL = 0xFFFFFFFF;

// Second group (DRVSETTING.Mask2).
inline constexpr uint32_t DRVSET_CROP = 0x01;
inline constexpr uint32_t DRVSET_COLOREMPHASIS = 0x02;
inline constexpr uint32_t DRVSET_COLORSMOOTHING = 0x04;
inline constexpr uint32_t DRVSET_TEXTENHANCE_MODE = 0x08;
inline constexpr uint32_t DRVSET_TEXTENHANCE_BRIGHTNESS = 0x10;
inline constexpr uint32_t DRVSET_ALL2 = 0x1F;

// The block sizes drivers pass: the whole block, and the shorter blocks of
// older driver modules (the missing tail counts as zero).
inline constexpr size_t kSettingSizeFull = 156;  // words 0-38
inline constexpr size_t kSettingSize148 = 148;   // words 0-36
inline constexpr size_t kSettingSize140 = 140;   // words 0-34
inline constexpr size_t kSettingSize132 = 132;   // words 0-32, no second group

inline constexpr size_t kSettingWords = 39;
inline constexpr size_t kMask2Word = 33;
inline constexpr size_t kSecondGroupFirstWord = 34;

using DrvSettingWords = std::array<int32_t, kSettingWords>;
DrvSettingWords ToWords(const DRVSETTING& block);
DRVSETTING FromWords(const DrvSettingWords& words);

// The link library's defaults, used when no block has been stored yet.
DRVSETTING InitPanelSetting();
