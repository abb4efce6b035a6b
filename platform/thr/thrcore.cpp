/*
 * Turns 8-bit grey rows into 1-bit rows through function pointers that ThrOpen places in the
 * caller's handle. Write gathers grey bytes in the instance; the first Read thresholds all of
 * them, and that call and later ones hand out the result in pieces that fit the caller's buffer. A
 * Write after a Read starts a new image. ThrInit must come before ThrOpen and the enumeration
 * calls, which check a count shared by the whole library.
 */
#include "platform/thr/thrcore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char kVersion[] = "VZ software thresholder 1.0";

struct Kind {
  std::uint32_t kind;  // 1: adaptive, 2: highest speed, 3: adaptive with fine detail
  const char* name;
};
// The order matters: ThrPropNum takes an index into this table, and ThrPropHndl counts on 0 being
// the fastest and 1 the adaptive thresholder.
constexpr Kind kKinds[] = {{2, "Highest speed"}, {1, "Adaptive"}, {3, "Adaptive fine detail"}};

// Number of ThrInit calls not yet matched by ThrDeInit.
std::atomic<int> g_initCount{0};

// State behind one open handle, created by ThrOpen and deleted by ThrClose.
struct Instance {
  bool adaptive = false;
  std::int32_t brightness = 50;
  std::int32_t contrast = 50;
  // Only the address is compared, to notice a change of job; it is not read through or owned.
  const ThrJob* job = nullptr;  // job of the image being collected
  // False while Write collects, true once Read has begun to threshold the image.
  bool reading = false;
  std::uint32_t width = 0;
  std::uint32_t resolution = 300;
  std::vector<std::uint8_t> grey;
  std::vector<std::uint8_t> bits;  // thresholded image
  std::size_t readPos = 0;
  std::uint32_t lines = 0;
};

Instance* Of(ThrHandle* h) { return h != nullptr ? static_cast<Instance*>(h->pInstance) : nullptr; }

// Black when darker than a fixed level; brightness 50 puts it at mid-grey,
// a higher brightness makes the page lighter.
void ThresholdGlobal(Instance& in) {
  // Brightness 0 gives level 255, 50 gives 128 and 100 gives 1. The clamp keeps the level at 1 or
  // more, so pure black is black at every setting.
  const int level = std::clamp(128 + (50 - in.brightness) * 255 / 100, 1, 255);
  const std::size_t rowBytes = (in.width + 7) / 8;
  for (std::uint32_t y = 0; y < in.lines; ++y) {
    const std::uint8_t* src = in.grey.data() + static_cast<std::size_t>(y) * in.width;
    std::uint8_t* dst = in.bits.data() + y * rowBytes;
    for (std::uint32_t x = 0; x < in.width; ++x)
      if (src[x] < level) dst[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
  }
}

// Black when clearly darker than the local mean (window about 1/20 inch
// each side); the contrast sets how much darker, the brightness shifts it.
void ThresholdAdaptive(Instance& in, bool fine) {
  const std::uint32_t w = in.width, h = in.lines;
  // At 300 dpi the window reaches 15 pixels each way, or 7 for fine detail, and never less than 2.
  const int radius = std::max(2, static_cast<int>(in.resolution) / (fine ? 40 : 20));
  // Summed-area table: entry (y, x) holds the sum of all grey values above and to the left. The
  // extra row and column of zeros spare the lookups a special case at the image edge.
  std::vector<std::uint64_t> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint64_t row = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      row += in.grey[static_cast<std::size_t>(y) * w + x];
      sum[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] = sum[static_cast<std::size_t>(y) * (w + 1) + x + 1] + row;
    }
  }
  const int percent = std::clamp(in.contrast / 5, 0, 50);  // 50 -> 10 %
  const int offset = (in.brightness - 50) * 255 / 200;     // +-64 grey levels
  const std::size_t rowBytes = (w + 7) / 8;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t y0 = y > static_cast<std::uint32_t>(radius) ? y - radius : 0;
    // The end positions y1 and x1 are exclusive. At the borders the window is cut off, and count
    // shrinks with it, so the mean covers real pixels only.
    const std::uint32_t y1 = std::min(h, y + radius + 1);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t x0 = x > static_cast<std::uint32_t>(radius) ? x - radius : 0;
      const std::uint32_t x1 = std::min(w, x + radius + 1);
      // Window sum from four corners: the strips above and to the left are taken off, and the
      // corner they share is added back. An intermediate value may wrap below zero, but unsigned
      // arithmetic brings the final sum out right.
      const std::uint64_t s =
          sum[static_cast<std::size_t>(y1) * (w + 1) + x1] - sum[static_cast<std::size_t>(y0) * (w + 1) + x1] -
          sum[static_cast<std::size_t>(y1) * (w + 1) + x0] + sum[static_cast<std::size_t>(y0) * (w + 1) + x0];
      const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      const int v = in.grey[static_cast<std::size_t>(y) * w + x] + offset;
      // Compares pixel and mean without dividing. At contrast 50 percent is 10, so with a local
      // mean of 200 a pixel is black below 180. Negative values are raised to 0 before the cast,
      // which would otherwise make them huge.
      if (static_cast<std::uint64_t>(std::max(v, 0)) * 100 * count < s * static_cast<std::uint64_t>(100 - percent))
        in.bits[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
}

// Reads brightness and contrast from the first two entries. They are used when an image is
// thresholded, so a change after its first Read affects only the next image.
int THRAPI SetGeneric(ThrHandle* handle, const std::int32_t* generic) {
  Instance* in = Of(handle);
  if (in == nullptr || generic == nullptr) return kThrErrParam;
  in->brightness = std::clamp(generic[0], 0, 100);
  in->contrast = std::clamp(generic[1], 0, 100);
  return 0;
}

// Pieces may be of any length and need not end at a row, because Read cuts the rows by width
// afterwards.
int THRAPI Write(ThrHandle* handle, ThrJob* job) {
  Instance* in = Of(handle);
  if (in == nullptr || job == nullptr || (job->pSrc == nullptr && job->dwSrcBytes != 0)) return kThrErrParam;
  if (job->dwSrcFormat == kThrSourceJpeg) return kThrErrUnsupported;
  if (in->reading || in->job != job) {  // the first piece of a new image
    in->job = job;
    in->reading = false;
    in->width = job->dwSrcWidth;
    in->resolution = job->dwSrcXResolution != 0 ? job->dwSrcXResolution : 300;
    in->grey.clear();
    if (in->width == 0) return kThrErrUnsupported;
  }
  try {
    in->grey.insert(in->grey.end(), job->pSrc, job->pSrc + job->dwSrcBytes);
  } catch (const std::bad_alloc&) {
    return kThrErrNoMemory;
  }
  return 0;
}

int THRAPI Read(ThrHandle* handle, ThrJob* job) {
  Instance* in = Of(handle);
  if (in == nullptr || job == nullptr || job->pDst == nullptr) return kThrErrParam;
  if (!in->reading) {
    in->reading = true;
    in->readPos = 0;
    // Only whole rows count: 1050 bytes at width 100 give 10 lines, and the last 50 bytes are left
    // out.
    in->lines = in->width != 0 ? static_cast<std::uint32_t>(in->grey.size() / in->width) : 0;
    const std::size_t rowBytes = (in->width + 7) / 8;
    try {
      // The thresholders only set black bits, so the buffer must start out all white.
      in->bits.assign(rowBytes * in->lines, 0);
    } catch (const std::bad_alloc&) {
      return kThrErrNoMemory;
    }
    // Fine detail depends on the mode in the caller's handle at the first Read, not on the mode
    // given to ThrOpen.
    if (!in->adaptive)
      ThresholdGlobal(*in);
    else
      ThresholdAdaptive(*in, handle->dwMode == 4);
    job->dwDstWidth = in->width;
    job->dwDstLength = in->lines;
    job->dwDstXResolution = in->resolution;
    job->dwDstYResolution = job->dwSrcYResolution != 0 ? job->dwSrcYResolution : in->resolution;
  }
  // Once everything has been handed out n is 0, and the caller sees the end as dwDstBytes 0.
  const std::size_t n = std::min<std::size_t>(job->dwDstSize, in->bits.size() - in->readPos);
  std::memcpy(job->pDst, in->bits.data() + in->readPos, n);
  in->readPos += n;
  job->dwDstBytes = static_cast<std::uint32_t>(n);
  return 0;
}

}  // namespace

extern "C" {

int THRAPI ThrVerLen(std::uint32_t* length) {
  if (length == nullptr) return kThrErrParam;
  *length = sizeof kVersion;
  return 0;
}

// Copies the terminating zero too, so the buffer needs the length that ThrVerLen reports.
int THRAPI ThrVerCopy(char* text) {
  if (text == nullptr) return kThrErrParam;
  std::memcpy(text, kVersion, sizeof kVersion);
  return 0;
}

int THRAPI ThrInit() {
  g_initCount.fetch_add(1);
  return 0;
}

int THRAPI ThrDeInit() {
  int n = g_initCount.load();
  // A failed exchange reloads n, so the loop retries until it has taken one off or finds 0.
  // Afterwards n is the count before this call, which tells the two answers apart.
  while (n > 0 && !g_initCount.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : kThrErrNotInitialised;
}

int THRAPI ThrEnum(std::uint32_t* count) {
  if (g_initCount.load() <= 0) return kThrErrNotInitialised;
  if (count == nullptr) return kThrErrParam;
  *count = static_cast<std::uint32_t>(std::size(kKinds));
  return 0;
}

int THRAPI ThrPropNum(std::uint32_t index, ThrProperties* props) {
  if (g_initCount.load() <= 0) return kThrErrNotInitialised;
  if (props == nullptr || index >= std::size(kKinds)) return kThrErrParam;
  *props = ThrProperties{};
  props->dwSize = sizeof *props;
  props->dwIndex = index;
  props->dwKind = kKinds[index].kind;
  // The last byte of szName stays zero from the reset above, so the name is always terminated.
  std::strncpy(props->szName, kKinds[index].name, sizeof props->szName - 1);
  return 0;
}

int THRAPI ThrPropHndl(ThrHandle* handle, ThrProperties* props) {
  Instance* in = Of(handle);
  if (in == nullptr) return kThrErrParam;
  return ThrPropNum(in->adaptive ? 1 : 0, props);
}

int THRAPI ThrOpen(ThrHandle* handle, std::uint32_t mode) {
  if (g_initCount.load() <= 0) return kThrErrNotInitialised;
  if (handle == nullptr || (mode != kThrOpenHighestSpeed && mode != kThrOpenQuality)) return kThrErrParam;
  // An instance already in the handle is deleted here, so pInstance must be null or come from an
  // earlier ThrOpen.
  ThrClose(handle);
  auto* in = new (std::nothrow) Instance;
  if (in == nullptr) return kThrErrNoMemory;
  in->adaptive = mode == kThrOpenQuality;
  handle->pInstance = in;
  handle->pfnSetGeneric = SetGeneric;
  handle->pfnWrite = Write;
  handle->pfnRead = Read;
  return 0;
}

int THRAPI ThrClose(ThrHandle* handle) {
  if (handle == nullptr) return kThrErrParam;
  delete Of(handle);
  handle->pInstance = nullptr;
  handle->pfnSetGeneric = nullptr;
  handle->pfnWrite = nullptr;
  handle->pfnRead = nullptr;
  return 0;
}

}  // extern "C"
