// rmslant.dll: straightens a scanned page and reports the sheet it found.
// Loaded by name; the entry points are C functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Straightens source into destination. bytesPerLine is one plane's line;
// pixelCode 1 (1-bit, a 1 bit is paper), 8 (grey) or 124 (colour as three
// plane rows per line). Grey levels above threshold are paper. Answers 0
// when straightened, 1 when no skew could be measured (the destination then
// holds a copy), negative for unusable arguments (-1, destination untouched)
// or lack of memory (-2).
int rm_slant(unsigned char* source, unsigned char* destination, int bytesPerLine, int width, int lines, int pixelCode,
             int threshold);

// Mode of the following rm_slant calls on this thread: bit 2 (4) cuts the
// result to the sheet, bit 1 (2) fills uncovered areas with the backing
// instead of white. Answers the previous mode. Default 6.
int rms_modeset(int mode);

// The last rm_slant on this thread: skew angle in radians (positive when
// lines fall to the right), and the width and lines of its result.
double get_slant(void);
int rms_getwidth(void);
int rms_getheight(void);

#ifdef __cplusplus
}
#endif
