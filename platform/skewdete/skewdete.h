// skewdete.dll: skew of a 1-bit text page. Loaded by name; C entry point.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// image: lines rows of bytesPerLine bytes, a 1 bit is black, the leftmost
// pixel in the top bit. resolution in dots per inch. Writes the skew in
// radians (positive when lines fall to the right) to *angle and answers 0;
// answers 1 with *angle = 0 for a page without text lines, -1 for unusable
// arguments, -2 for lack of memory.
int OCRSkew_Detect(const unsigned char* image, int bytesPerLine, int width, int lines, int resolution, double* angle);

#ifdef __cplusplus
}
#endif
