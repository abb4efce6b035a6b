/*
 * Exports the docimage helpers under C names, with arguments checked and exceptions turned into 0.
 * Most calls stand alone, but piecewise edge emphasis keeps a stream for each thread in a shared
 * table: EdgeFuncStart creates it, EdgeFuncCont feeds it and EdgeFuncFinish ends it, all on the
 * same thread. View does its own work, converting the visible part to a bitmap and stretching it
 * into the window.
 */
#include "platform/vtqmisc/vtqmisc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/docimage/blank.h"
#include "platform/docimage/edge.h"
#include "platform/docimage/tonemap.h"
#include "platform/docimage/width.h"

namespace {

// Each scan thread streams its own page through the piecewise edge filter.
// The streams live in the library's own table, not in thread-local storage,
// so that nothing of the library is left to run at a thread's exit after
// the driver has freed it.
class EdgeStreams {
 public:
  // Runs f on the calling thread's stream, making one first if create is set. The lock is held
  // while f runs, so threads take turns and f must not call WithStream again.
  template <class F>
  bool WithStream(bool create, F f) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(GetCurrentThreadId());
    if (it == streams_.end()) {
      // Continuing or finishing without a started page is refused.
      if (!create) return false;
      it = streams_.emplace(GetCurrentThreadId(), std::make_unique<docimage::EdgeStream>()).first;
    }
    const bool ok = f(*it->second);
    // A stream that is no longer active is dropped at once. Windows reuses thread ids, so a
    // leftover entry could be taken up by an unrelated later thread.
    if (!it->second->Active()) streams_.erase(it);
    return ok;
  }

 private:
  std::mutex mutex_;
  std::map<DWORD, std::unique_ptr<docimage::EdgeStream>> streams_;
};

// Constructed on first use and shared by all threads.
EdgeStreams& Streams() {
  static EdgeStreams streams;
  return streams;
}

// Nothing thrown inside may cross into the caller.
template <class F>
int Guarded(F f) {
  try {
    return f();
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

int WINAPI GammaFunc(const VtqImageRecord* src, VtqImageRecord* dst, const unsigned char* const* tables) {
  // The null checks come first, so the records are dereferenced only when both pointers are set.
  return Guarded([&] { return src && dst && docimage::MapRecord(*src, *dst, tables) ? 1 : 0; });
}

int WINAPI OffsetFunc(const VtqImageRecord* src, VtqImageRecord* dst, const std::int32_t* offsets) {
  return Guarded([&] { return src && dst && docimage::OffsetRecord(*src, *dst, offsets) ? 1 : 0; });
}

int WINAPI EdgeFunc(const VtqImageRecord* src, VtqImageRecord* dst, int level) {
  return Guarded([&] { return src && dst && docimage::EmphasiseEdges(*src, *dst, level) ? 1 : 0; });
}

int WINAPI EdgeFuncStart(const VtqImageRecord* src, VtqImageRecord* dst, int level) {
  return Guarded([&] {
    return src && dst && Streams().WithStream(true, [&](docimage::EdgeStream& s) { return s.Start(*src, *dst, level); })
               ? 1
               : 0;
  });
}

// The level is ignored; only EdgeFuncStart passes one to the stream.
int WINAPI EdgeFuncCont(const VtqImageRecord* src, VtqImageRecord* dst, int) {
  return Guarded([&] {
    return src && dst && Streams().WithStream(false, [&](docimage::EdgeStream& s) { return s.Continue(*src, *dst); })
               ? 1
               : 0;
  });
}

int WINAPI EdgeFuncFinish(const VtqImageRecord*, VtqImageRecord* dst, int) {
  return Guarded([&] {
    // Without an image or a line to write into, the stream gets null and merely ends the page.
    const bool line = dst && dst->image && dst->height > 0;
    return Streams().WithStream(false, [&](docimage::EdgeStream& s) { return s.Finish(line ? dst : nullptr); }) ? 1 : 0;
  });
}

int WINAPI IsBlankPage(const VtqImageRecord* region, int percent, int threshold) {
  // A percentage is a slice of a scale of 100, so this gives the same answer as IsBlankPageEx with
  // scale 100.
  return Guarded([&] { return region && docimage::JudgeBlank(*region, percent, threshold, 100).blank ? 1 : 0; });
}

int WINAPI IsBlankPageEx(const VtqImageRecord* region, int slice, int threshold, int scale) {
  return Guarded([&] { return region && docimage::JudgeBlank(*region, slice, threshold, scale).blank ? 1 : 0; });
}

int WINAPI DetectWidth(const VtqImageRecord* region, std::int32_t* pImageWidth, std::int32_t* pXPosition,
                       int threshold) {
  return Guarded([&] {
    if (!region || !pImageWidth || !pXPosition) return 0;
    // The result is kept in a local first, so the caller's variables stay untouched when no sheet
    // is found.
    const docimage::WidthResult r = docimage::FindSheetWidth(*region, threshold);
    if (!r.found) return 0;
    *pImageWidth = r.width;
    *pXPosition = r.left;
    return 1;
  });
}

DWORD WINAPI GetScsiMaxTransferSize(int) {
  // ASPI adapters of this scanner class move 64 KB per command.
  return 0x10000;
}

// The image height is not a parameter, so the caller must make sure that visible->bottom lies
// within the image.
int WINAPI View(const unsigned char* image, int samplesPerPixel, int bitsPerSample, int bytesPerLine,
                const RECT* visible, HWND window, int x, int y, int cx, int cy) {
  return Guarded([&] {
    if (!image || !visible || !IsWindow(window) || bytesPerLine <= 0 || cx <= 0 || cy <= 0) return 0;
    const bool grey = samplesPerPixel == 1 && (bitsPerSample == 8 || bitsPerSample == 1);
    const bool colour = samplesPerPixel == 3 && bitsPerSample == 8;
    const long vw = visible->right - visible->left, vh = visible->bottom - visible->top;
    if ((!grey && !colour) || visible->left < 0 || visible->top < 0 || vw <= 0 || vh <= 0) return 0;
    // A colour line holds its three planes one after another, each a third of bytesPerLine long.
    const long planeLine = colour ? bytesPerLine / 3 : bytesPerLine;
    // Compares in bits so that one test serves both depths: a right edge of 20 needs 20 bits in a
    // 1-bit image and 160 in an 8-bit one.
    const long needBits = (visible->right) * (bitsPerSample == 1 ? 1 : 8);
    if (needBits > long(planeLine) * 8) return 0;

    // The visible part as a top-down DIB: 8-bit with a grey palette, or
    // 24-bit BGR for colour.
    const long dibLine = ((colour ? vw * 3 : vw) + 3) / 4 * 4;
    // DIB rows are padded to four bytes: five colour pixels take 15 bytes, stored as 16.
    std::vector<unsigned char> dib(std::size_t(dibLine) * std::size_t(vh), 0);
    for (long r = 0; r < vh; ++r) {
      const unsigned char* line = image + std::size_t(visible->top + r) * std::size_t(bytesPerLine);
      unsigned char* out = dib.data() + std::size_t(r) * std::size_t(dibLine);
      for (long c = 0; c < vw; ++c) {
        const long px = visible->left + c;
        if (colour) {
          // Plane 0 goes to the third byte and plane 2 to the first, which turns red, green, blue
          // into the DIB's order.
          for (int p = 0; p < 3; ++p) out[c * 3 + (2 - p)] = line[p * planeLine + px];
        } else if (bitsPerSample == 1) {
          // The leftmost pixel is the highest bit, and a set bit is drawn black.
          out[c] = ((line[px >> 3] >> (7 - (px & 7))) & 1) ? 0 : 255;
        } else {
          out[c] = line[px];
        }
      }
    }
    // BITMAPINFO declares room for a single palette entry, so this layout supplies all 256 behind
    // the header.
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD palette[256];
    } bmi{};
    bmi.h.biSize = sizeof(BITMAPINFOHEADER);
    bmi.h.biWidth = vw;
    // A negative height marks the rows as running from top to bottom.
    bmi.h.biHeight = -vh;
    bmi.h.biPlanes = 1;
    bmi.h.biBitCount = WORD(colour ? 24 : 8);
    bmi.h.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) bmi.palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    HDC dc = GetDC(window);
    if (!dc) return 0;
    // HALFTONE averages source pixels when shrinking, which keeps thin strokes visible in a small
    // preview.
    SetStretchBltMode(dc, HALFTONE);
    const int lines = StretchDIBits(dc, x, y, cx, cy, 0, 0, int(vw), int(vh), dib.data(),
                                    reinterpret_cast<BITMAPINFO*>(&bmi), DIB_RGB_COLORS, SRCCOPY);
    // The device context is given back before the result is judged, so a failed draw releases it
    // too.
    ReleaseDC(window, dc);
    return lines > 0 ? 1 : 0;
  });
}

}  // extern "C"
