// Change bits of the panel settings block: which settings a tag change
// sends to the panel program.
#pragma once

inline constexpr unsigned long DRVSET_RESOLUTION = 0x1;
inline constexpr unsigned long DRVSET_BRIGHTNESS = 0x80;
inline constexpr unsigned long DRVSET_BRIGHTNESSAUTO = 0x100;
inline constexpr unsigned long DRVSET_CONTRAST = 0x200;
inline constexpr unsigned long DRVSET_CONTRASTAUTO = 0x400;
inline constexpr unsigned long DRVSET_SAMPLESPERPIXEL = 0x800;
inline constexpr unsigned long DRVSET_BITSPERSAMPLE = 0x1000;
inline constexpr unsigned long DRVSET_DUPLEX = 0x2000;
inline constexpr unsigned long DRVSET_INITIALDUPLEX = 0x4000;
inline constexpr unsigned long DRVSET_MANUALFEED = 0x20000;
inline constexpr unsigned long DRVSET_DITHER = 0x40000;
inline constexpr unsigned long DRVSET_PAGEWIDTH = 0x200000;
inline constexpr unsigned long DRVSET_PAGELENGTH = 0x400000;
inline constexpr unsigned long DRVSET_MODEEX = 0x800000;
