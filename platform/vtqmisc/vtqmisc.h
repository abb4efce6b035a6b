// vtqmisc.dll: the maker's image helpers that the driver binds by name:
// tone mapping, brightness offsets, edge emphasis (whole and in pieces),
// blank-side and sheet-width detection, the ASPI transfer limit and the
// preview drawing. Images come as image records.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/docimage/imagerecord.h"

using VtqImageRecord = docimage::ImageRecord;

extern "C" {
// Each sample of the source region through the table of its plane into the
// destination region (may be the same). 1 done, 0 refused.
int WINAPI GammaFunc(const VtqImageRecord* src, VtqImageRecord* dst, const unsigned char* const* tables);
// Each sample moved by the signed offset of its plane, kept within 0..255.
int WINAPI OffsetFunc(const VtqImageRecord* src, VtqImageRecord* dst, const std::int32_t* offsets);
// Unsharp mask of strength 1..5 (other levels clamped). The piecewise form
// keeps one line back: Start yields the piece less its last line, Cont each
// piece with the held line first, Finish the held line into the first line
// of its destination (a null destination or image only ends the page). The
// page in progress is the calling thread's.
int WINAPI EdgeFunc(const VtqImageRecord* src, VtqImageRecord* dst, int level);
int WINAPI EdgeFuncStart(const VtqImageRecord* src, VtqImageRecord* dst, int level);
int WINAPI EdgeFuncCont(const VtqImageRecord* src, VtqImageRecord* dst, int level);
int WINAPI EdgeFuncFinish(const VtqImageRecord* src, VtqImageRecord* dst, int level);
// Non-zero when the region is blank: no mark of text size and at most
// `percent` % (or `slice` / `scale`) dark pixels, dark meaning below
// `threshold`.
int WINAPI IsBlankPage(const VtqImageRecord* region, int percent, int threshold);
int WINAPI IsBlankPageEx(const VtqImageRecord* region, int slice, int threshold, int scale);
// The sheet's left edge and width in the region, against a backing darker
// than `threshold`. 1 found (both written), 0 not found (nothing written).
int WINAPI DetectWidth(const VtqImageRecord* region, std::int32_t* pImageWidth, std::int32_t* pXPosition,
                       int threshold);
// Largest READ transfer of an ASPI host adapter, in bytes.
DWORD WINAPI GetScsiMaxTransferSize(int hostAdapter);
// Draws the visible rectangle of an image (grey, 1-bit or colour as three
// plane rows per line) into a window, scaled to cx x cy at (x, y).
int WINAPI View(const unsigned char* image, int samplesPerPixel, int bitsPerSample, int bytesPerLine,
                const RECT* visible, HWND window, int x, int y, int cx, int cy);
}
