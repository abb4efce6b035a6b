/*
 * Builds the preview from one raw side and keeps it as the work image that each later step reads
 * and replaces. Process decides whether a run is needed and puts the previous image back when
 * memory runs out; ProcessAll then takes one of two orders. Either the geometry is found on the
 * untouched scan and the tones are mapped on a kept straight copy, or the image is mapped or
 * binarised first and measured afterwards. Width detection must come before the deskew, which uses
 * the detected width, and the crop works on the finished image.
 */
#include "deskpanel/prescanrender.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "deskpanel/processplan.h"

namespace vz::panel {
namespace {

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::int64_t Pad4(std::int64_t n) { return (n + 3) / 4 * 4; }
// Eight pixels to a byte, then padded: 33 pixels need 5 bytes and take 8.
std::int64_t BilevelLine(std::int32_t width) { return Pad4((std::int64_t(width) + 7) / 8); }

// The record points into the image's own buffer, so the image must stay alive and unresized while
// a library works with the record. `sync` is the length of one plane row, not of all three colour
// rows together.
vzdev::ImageRecord RecordOf(PrescanWork& w) {
  vzdev::ImageRecord r;
  r.image = w.data.data();
  r.width = w.width;
  r.height = w.lines;
  r.sync = std::int32_t(w.planeLine);
  r.bpp = w.bits;
  r.spp = w.samples;
  r.layout = w.samples == 3 ? 1 : 0;
  return r;
}

// White is a clear bit in 1-bit images but 255 in 8-bit ones, so the fill value depends on the
// depth.
PrescanWork SameShapeWhite(const PrescanWork& w) {
  PrescanWork t;
  t.width = w.width;
  t.lines = w.lines;
  t.planeLine = w.planeLine;
  t.bits = w.bits;
  t.samples = w.samples;
  t.data.assign(w.data.size(), std::uint8_t(w.bits == 1 ? 0 : 255));
  return t;
}

ThresholdSettings ThresholdInput(const DRVSETTING& s) {
  return ThresholdSettings{s.UserGamma, s.ModeEx, s.Brightness, s.Contrast};
}

std::string WithNumber(const char* text, int n) { return std::string(text) + " (" + std::to_string(n) + ")"; }

}  // namespace

PrescanImage PrescanWork::Image() {
  PrescanImage im;
  im.data = data.data();
  im.width = width;
  im.height = lines;
  im.bytesPerLine = planeLine;
  im.bits = bits;
  im.samples = samples;
  im.layout = samples == 3 ? 1 : 0;
  return im;
}

// Joins both sides into one column range in front coordinates. With nominal 1000, a front at 100
// of width 500 covers columns 100 to 599; a back at 350 of width 600 is mirrored to 50 to 649. The
// result is left 50, width 600.
WidthExtent MergeWidths(std::int32_t nominal, bool frontFound, std::int32_t frontLeft, std::int32_t frontWidth,
                        bool backFound, std::int32_t backLeft, std::int32_t backWidth) {
  // Starts as an inverted range, so the test after both sides also catches the case that neither
  // side was found.
  std::int32_t from = INT32_MAX, to = INT32_MIN;  // inclusive columns
  if (frontFound && frontWidth > 0) {
    from = std::min(from, frontLeft);
    to = std::max(to, frontLeft + frontWidth - 1);
  }
  if (backFound && backWidth > 0) {
    // The back is seen from the other side: its columns are mirrored.
    from = std::min(from, nominal - backLeft - backWidth);
    to = std::max(to, nominal - backLeft - 1);
  }
  if (to < from) return {};
  from = std::max(from, 0);
  // A range that covers the whole nominal width needs no cut; width 0 tells the caller to leave
  // the image alone.
  if (to < from || (from == 0 && to - from + 1 >= nominal)) return {};
  return {from, to - from + 1};
}

PrescanWork CutOut(const PrescanWork& src, std::int32_t left, std::int32_t top, std::int32_t width,
                   std::int32_t lines) {
  PrescanWork out;
  out.bits = src.bits;
  out.samples = src.samples;
  // At least one pixel and one line, so the result is never an empty image.
  out.width = std::max(width, 1);
  out.lines = std::max(lines, 1);
  out.planeLine = src.bits == 1 ? BilevelLine(out.width) : Pad4(out.width);
  const std::uint8_t white = src.bits == 1 ? 0 : 255;
  const std::size_t bytes = std::size_t(out.planeLine * out.samples * out.lines);
  // The source columns that really exist. With left -10, width 100 and a source 80 wide, x0 is 0
  // and x1 is 80: each row gets 10 white bytes, 80 copied ones and 10 white ones.
  const std::int32_t x0 = std::max(left, 0), x1 = std::min(left + out.width, src.width);
  if (src.bits == 8) {
    // Each line is written once: white beside the part the source has.
    out.data.reserve(bytes);
    for (std::int32_t y = 0; y < out.lines; ++y) {
      const std::int32_t sy = top + y;
      for (int p = 0; p < src.samples; ++p) {
        if (sy < 0 || sy >= src.lines || x1 <= x0) {
          out.data.insert(out.data.end(), std::size_t(out.planeLine), white);
          continue;
        }
        const std::uint8_t* from = src.data.data() + (std::int64_t(sy) * src.samples + p) * src.planeLine;
        const std::size_t lead = std::size_t(x0 - left), kept = std::size_t(x1 - x0);
        out.data.insert(out.data.end(), lead, white);
        out.data.insert(out.data.end(), from + x0, from + x1);
        // Fills the right side and the padding together. The three inserts must add up to exactly
        // one plane row, or all later rows would shift.
        out.data.insert(out.data.end(), std::size_t(out.planeLine) - lead - kept, white);
      }
    }
    return out;
  }
  out.data.assign(bytes, white);
  for (std::int32_t y = 0; y < out.lines; ++y) {
    const std::int32_t sy = top + y;
    // The buffer is already white, so lines outside the source are simply skipped.
    if (sy < 0 || sy >= src.lines || x1 <= x0) continue;
    for (int p = 0; p < src.samples; ++p) {
      const std::uint8_t* from = src.data.data() + (std::int64_t(sy) * src.samples + p) * src.planeLine;
      std::uint8_t* to = out.data.data() + (std::int64_t(y) * out.samples + p) * out.planeLine;
      for (std::int32_t x = x0; x < x1; ++x) {
        const std::int32_t d = x - left;
        // Pixels run from the high bit down, and the cut may start inside a byte, so bits are
        // moved one by one. With left 3, column 10 is read from byte 1, shift 5, and lands in byte
        // 0 as mask 0x01. Clear bits need no write because the buffer starts at 0.
        if ((from[x >> 3] >> (7 - (x & 7))) & 1) to[d >> 3] = std::uint8_t(to[d >> 3] | (0x80 >> (d & 7)));
      }
    }
  }
  return out;
}

void PrescanRenderer::Fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

// Returns false, with the work image untouched, when settings, tables or front are null or when
// nothing it watches has changed.
bool PrescanRenderer::Process(const RenderRequest& r, bool reprocess) {
  if (!r.settings || !r.tables || !r.front) return false;
  const DRVSETTING& s = *r.settings;
  if (!dirty_ && !reprocess && s.Brightness == lastBrightness_ && s.Contrast == lastContrast_ &&
      s.TextEnhanceBrightness == lastTextBrightness_)
    return false;
  // Without memory for this processing the last one's image stays shown.
  PrescanWork kept = std::move(work_);
  const std::string keptFailure = failure_;
  try {
    // Called inside the try block so that an exception from it takes the same way back as a failed
    // allocation.
    if (r.reserveWork) r.reserveWork(r.sideBytes);
    ProcessAll(r, reprocess);
  } catch (const std::bad_alloc&) {
    // Undoes a run that stopped halfway. `rawGeometry_` may still be set and the straight copy may
    // be half replaced, so neither may be relied on. The slider values were already recorded, so
    // only `dirty_` makes the next call run again.
    work_ = std::move(kept);
    failure_ = keptFailure;
    rawGeometry_ = false;
    geometryKept_ = false;
    dirty_ = true;
    throw;
  }
  return true;
}

void PrescanRenderer::ProcessAll(const RenderRequest& r, bool reprocess) {
  const DRVSETTING& s = *r.settings;
  lastBrightness_ = s.Brightness;
  lastContrast_ = s.Contrast;
  lastTextBrightness_ = s.TextEnhanceBrightness;
  failure_.clear();
  const ProcessSettings ps{s.SamplesPerPixel, s.BitsPerSample,   s.UserGamma, s.ModeEx,
                           s.BrightnessAuto,  s.TextEnhanceMode, s.Dither,    r.newModel};
  // Geometry comes first only for 8-bit tone-mapped pages with both tone functions present and a
  // geometry step to do. Colour edge pages are left out because the edge filter runs inside
  // ProcessImage after the tones, and this path calls ToneMap alone.
  const bool geometryFirst = ChooseProcessing(ps) == ProcessStep::Tone && ProcessingBits(ps) == 8 && !r.colourEdge &&
                             libs_.GammaFunc && libs_.OffsetFunc && (s.Deskew || s.DetectPageSize);
  if (geometryFirst) {
    // When only brightness or contrast moved, the kept straight copy is still right and the
    // detection and deskew are skipped.
    if (dirty_ || reprocess || !geometryKept_) {
      // Clears the last sheet's result: Deskew takes any width above 0 as detected on this one.
      detectedLeft_ = -1;
      detectedWidth_ = 0;
      rawGeometry_ = true;
      ProcessImage(r, true, r.front, work_, false);
      DetectPageWidth(r);
      Deskew(r);
      rawGeometry_ = false;
      // Kept beside the straight copy, because a later run that only maps tones has cleared
      // `failure_` and must still report a geometry step that failed.
      geometryFailure_ = failure_;
      straight_ = work_;
      geometryKept_ = true;
    } else {
      work_ = straight_;
      failure_ = geometryFailure_;
    }
    // ToneMap works in place and may have changed the pixels before it failed, so the unmapped
    // copy is put back.
    if (!ToneMap(r, true, work_)) work_ = straight_;
  } else {
    // Here the geometry is measured on the mapped or binarised image, so it depends on the sliders
    // and has to be found again on each run.
    geometryKept_ = false;
    detectedLeft_ = -1;
    detectedWidth_ = 0;
    ProcessImage(r, true, r.front, work_);
    DetectPageWidth(r);
    Deskew(r);
  }
  // Needs a nonzero low word and nothing above it: 0x0001 crops, 0x10000 and 0x10001 do not. It
  // comes last because it measures the image after the cut and the deskew.
  if ((s.Crop & 0xFFFF) != 0 && s.Crop < 0x10000 && work_.lines > 0)
    CropImage(work_.Image(), s.Resolution, Thresholds(r, true).detectWidth, r.crop);
  // Cleared only at the end, so a run broken off by an exception never counts as done.
  dirty_ = false;
}

// `rawGeometry_` must match the state of the image being measured: set for untouched scans, clear
// once tones were mapped.
DetectionThresholds PrescanRenderer::Thresholds(const RenderRequest& r, bool front) const {
  // On the scanned image the thresholds apply as set; on the mapped image
  // through the same tables.
  return rawGeometry_ ? r.ini : ComputeThresholds(*r.tables, ThresholdInput(*r.settings), front, r.ini);
}

// True also means there was nothing to do, for instance without the libraries or for 1-bit data.
// False comes only after a library failure, when the image may already be half mapped.
bool PrescanRenderer::ToneMap(const RenderRequest& r, bool front, PrescanWork& img) {
  if (!libs_.GammaFunc || !libs_.OffsetFunc || img.bits != 8 || img.lines <= 0) return true;
  const DRVSETTING& s = *r.settings;
  const ToneSelection sel = ToneTablesFor(front, img.samples == 3, r.model150);
  const std::uint8_t* tables[3];
  std::int32_t offsets[3];
  for (int p = 0; p < 3; ++p) {
    tables[p] = r.tables->Contrast(sel.contrast[std::size_t(p)], s.Contrast).data();
    offsets[p] = r.tables->BrightnessOffset(sel.brightness[std::size_t(p)], s.Brightness);
  }
  // Mapped in place; the caller puts the image back on a failure.
  vzdev::ImageRecord rec = RecordOf(img);
  // Contrast goes first and brightness works on its result; a failed first call skips the second.
  if (libs_.GammaFunc(&rec, &rec, tables) == 1 && libs_.OffsetFunc(&rec, &rec, offsets) == 1) return true;
  Fail("GammaFunc/OffsetFunc failed");
  return false;
}

void PrescanRenderer::ProcessImage(const RenderRequest& r, bool front, const std::uint8_t* source, PrescanWork& out,
                                   bool mapTone) {
  const DRVSETTING& s = *r.settings;
  const ProcessSettings ps{s.SamplesPerPixel, s.BitsPerSample,   s.UserGamma, s.ModeEx,
                           s.BrightnessAuto,  s.TextEnhanceMode, s.Dither,    r.newModel};
  out.bits = ProcessingBits(ps);
  out.samples = s.SamplesPerPixel == 3 ? 3 : 1;
  out.width = std::max(s.ImageWidth, 0);
  // Rounds up to whole bytes: 100 pixels take 13 bytes at 1 bit, or 16 with padding, and 100 bytes
  // at 8 bits.
  const std::int64_t plane = (std::int64_t(out.bits) * out.width + 7) / 8;
  out.planeLine = r.noPadding ? plane : Pad4(plane);
  // The line count follows the bytes received, not the length in the settings. Grey rows of 1000
  // bytes in 5500 bytes give 5 lines, and the broken sixth is dropped. A zero width would divide
  // by zero, so it gives no lines instead.
  out.lines = out.planeLine > 0 ? std::int32_t(r.sideBytes / out.planeLine / out.samples) : 0;
  // The image starts as the scanner delivered it: a step that cannot run
  // leaves exactly that.
  out.data.assign(source, source + out.planeLine * out.samples * out.lines);
  if (out.lines <= 0 || out.width <= 0 || !mapTone) return;

  switch (ChooseProcessing(ps)) {
    case ProcessStep::Copy:
    case ProcessStep::None: break;
    case ProcessStep::Tone:
      // The tones were mapped in place, so the scan is copied in again after a failure.
      if (!ToneMap(r, front, out)) out.data.assign(source, source + out.data.size());
      break;
    default: Binarise(r, front, out); break;
  }

  // Writes to a second image of the same shape, so a failure leaves the result of the step before.
  if (r.colourEdge && libs_.EdgeFunc && libs_.EdgeFuncStart && libs_.EdgeFuncFinish) {
    PrescanWork edged = out;
    std::fill(edged.data.begin(), edged.data.end(), std::uint8_t(0));
    vzdev::ImageRecord from = RecordOf(out), to = RecordOf(edged);
    if (libs_.EdgeFunc(&from, &to, s.EdgeEmphasis) == 1)
      out = std::move(edged);
    else
      Fail("EdgeFunc failed");
  }
}

// Makes packed 1-bit lines from 8-bit grey. The result is built in `dst` and taken over only at
// the end, so each early return leaves the grey image as it was.
void PrescanRenderer::Binarise(const RenderRequest& r, bool front, PrescanWork& img) {
  const DRVSETTING& s = *r.settings;
  if (img.samples != 1 || img.bits != 8) return;
  const ProcessSettings ps{s.SamplesPerPixel, s.BitsPerSample,   s.UserGamma, s.ModeEx,
                           s.BrightnessAuto,  s.TextEnhanceMode, s.Dither,    r.newModel};
  const std::int64_t dstLine = BilevelLine(img.width);
  std::vector<std::uint8_t> dst(std::size_t(dstLine * img.lines), 0);
  const std::uint8_t* grey = img.data.data();
  std::vector<std::uint8_t> mapped;
  bool done = false;
  switch (ChooseProcessing(ps)) {
    case ProcessStep::TextEngine: {
      if (!libs_.StartCLVOJOB32 || !libs_.SetCLVOParameter32 || !libs_.CLVOBinarize32 || !libs_.EndCLVOJOB32) return;
      // The engine's failures are the operator's to see, in its own words.
      const auto warn = [&r](const std::string& text) {
        if (r.engineWarning) r.engineWarning(text);
      };
      void* job = libs_.StartCLVOJOB32();
      if (!job) {
        warn("Failed to StartCLVOJOB32");
        return;
      }
      const vzdev::EngineParameters params = PanelParameterSet(r.parameters, front, s.Dropout, s.ColorEmphasis);
      // The engine takes grey lines padded to 4 bytes.
      std::vector<std::uint8_t> padded;
      // Without padding a 101-pixel line is 101 bytes long, while the engine expects 104. The rows
      // are copied apart and the 3 extra bytes stay white.
      if (img.planeLine != Pad4(img.width)) {
        padded.assign(std::size_t(Pad4(img.width) * img.lines), 255);
        for (std::int32_t y = 0; y < img.lines; ++y)
          std::memcpy(padded.data() + y * Pad4(img.width), grey + y * img.planeLine, std::size_t(img.width));
      }
      const vzdev::EngineImage request{padded.empty() ? grey : padded.data(), dst.data(), img.width, img.lines};
      if (libs_.SetCLVOParameter32(job, &params) != 1) {
        warn("Failed to SetCLVOParameter32");
      } else if (const int answer = libs_.CLVOBinarize32(job, &request); answer != 1) {
        warn("Failed to CLVOBinarize32\nError " + std::to_string(answer));
      } else {
        // Turned to the work image's sense, where a clear bit is white.
        InvertBilevelLines(dst.data(), dstLine, img.width, img.lines);
        done = true;
      }
      // Reached after success and failure alike, so a job that was started is also ended.
      libs_.EndCLVOJOB32(job);
      break;
    }
    case ProcessStep::TableBinarizer: {
      if (!libs_.Table_Bina_Ex) return;
      const vzdev::TableSource from{grey, std::int32_t(img.planeLine), img.lines, 0, 0, img.width, img.lines};
      const vzdev::TableDestination to{dst.data(), std::int32_t(dst.size()), std::int32_t(dstLine)};
      // The text brightness takes effect here, which is why Process watches it beside brightness
      // and contrast.
      const int answer = libs_.Table_Bina_Ex(from, to, TableBinarizerOffset(s.TextEnhanceBrightness));
      if (answer != 1) {
        Fail(WithNumber("Table_Bina_Ex failed", answer));
        return;
      }
      InvertBilevelLines(dst.data(), dstLine, img.width, img.lines);
      done = true;
      break;
    }
    case ProcessStep::ErrorDiffusion:
    case ProcessStep::Threshold: {
      const bool diffusion = ChooseProcessing(ps) == ProcessStep::ErrorDiffusion;
      // Error diffusion cannot run without GammaFunc; the plain threshold can, and then uses the
      // grey values unmapped.
      if (!libs_.BinalizeRect || (diffusion && !libs_.GammaFunc)) return;
      const bool map = diffusion || (r.newModel && libs_.GammaFunc);
      if (map) {
        // Maps into a copy, because the grey image must survive if this call or BinalizeRect
        // fails.
        PrescanWork t = img;
        const std::uint8_t* table = diffusion ? r.tables->Contrast(1, ErrorDiffusionLevel(s.Brightness)).data()
                                              : r.tables->Contrast(0, s.Contrast).data();
        const std::uint8_t* tables[3] = {table, table, table};
        vzdev::ImageRecord from = RecordOf(img), to = RecordOf(t);
        if (libs_.GammaFunc(&from, &to, tables) != 1) {
          Fail("GammaFunc failed");
          return;
        }
        // Moving the vector keeps its buffer alive after `t` is gone, so `grey` stays valid until
        // BinalizeRect has read it.
        mapped = std::move(t.data);
        grey = mapped.data();
      }
      // Brightness acts in one place only: through the mapping table for error diffusion, which
      // then uses a fixed 128, and through the threshold itself otherwise.
      const int threshold = diffusion ? 128 : r.tables->Threshold(front, s.Brightness);
      const std::int32_t width = r.noPadding || diffusion ? img.width : (img.width + 31) / 32 * 32;
      int carried = 128;
      if (libs_.BinalizeRect(diffusion ? 1 : 0, dst.data(), width, img.lines, grey, threshold, 0, &carried,
                             std::int32_t(img.planeLine)) != 1) {
        Fail("BinalizeRect failed");
        return;
      }
      done = true;
      break;
    }
    default: return;
  }
  if (!done) return;
  // Data, depth and line length have to change together, since RecordOf describes the image from
  // all three.
  img.data = std::move(dst);
  img.bits = 1;
  img.planeLine = dstLine;
}

// Cuts the work image to the paper's columns, measured on the front and, if there is one, the
// back. With no usable extent the image stays as it is.
void PrescanRenderer::DetectPageWidth(const RenderRequest& r) {
  const DRVSETTING& s = *r.settings;
  if (!s.DetectPageSize || (s.Deskew && libs_.rms_getwidth) || !libs_.DetectWidth || work_.lines <= 0) return;
  // In this mode the width is cut down to a multiple of 64, so 1000 becomes 960. The back's
  // columns are mirrored about this value.
  const std::int32_t nominal = s.ModeEx == 1 ? s.PageWidth / 64 * 64 : s.PageWidth;
  // Lines left out at the top and at the bottom: 236 each at 300 dpi. An image of 472 lines or
  // fewer is therefore not measured.
  const std::int32_t band = std::int32_t(std::int64_t(s.Resolution) * 20000 / 25400);
  auto detect = [&](PrescanWork& img, int threshold, std::int32_t& left, std::int32_t& width) {
    if (img.lines - 2 * band <= 0) return false;
    vzdev::ImageRecord rec = RecordOf(img);
    rec.y_pos = band;
    rec.height = img.lines - 2 * band;
    return libs_.DetectWidth(&rec, &width, &left, threshold) == 1;
  };
  const DetectionThresholds tf = Thresholds(r, true);
  std::int32_t fl = 0, fw = 0, bl = 0, bw = 0;
  const bool frontFound = detect(work_, tf.detectWidth, fl, fw);
  bool backFound = false;
  if (r.back) {
    PrescanWork back;
    // The back gets tone mapping only if the front had it, so that both sides fit the thresholds
    // used. It serves the measurement and is then dropped.
    ProcessImage(r, false, r.back, back, !rawGeometry_);
    const DetectionThresholds tb = Thresholds(r, false);
    backFound = detect(back, tb.detectWidth, bl, bw);
  }
  WidthExtent e = MergeWidths(nominal, frontFound, fl, fw, backFound, bl, bw);
  if (e.width <= 0) return;
  // The low byte is a signed number of millimetres: 10 at 300 dpi adds 118 pixels on each side,
  // while 0xFB means -5 and takes 59 away.
  const std::int32_t margin = std::int32_t(std::int8_t(s.MarginLength & 0xFF)) * s.Resolution * 10 / 254;
  const std::int32_t from = std::clamp(e.left - margin, 0, work_.width),
                     to = std::clamp(e.left + e.width + margin, 0, work_.width);
  if (to <= from) return;
  work_ = CutOut(work_, from, 0, to - from, work_.lines);
  // Deskew uses this width for its cut when the straightener does not report one.
  detectedLeft_ = from;
  detectedWidth_ = to - from;
}

// Straightens into a second image, then cuts the page out of it. The work image is replaced only
// by the last statement, so a failure leaves it whole.
void PrescanRenderer::Deskew(const RenderRequest& r) {
  const DRVSETTING& s = *r.settings;
  if (!s.Deskew || !libs_.rm_slant || work_.lines <= 0) return;
  const bool crop = (s.Crop & 0xFFFF) != 0;
  if (libs_.rms_modeset) libs_.rms_modeset(crop ? 4 : 6);
  const int code = work_.bits == 1 ? 1 : work_.samples == 3 ? 124 : 8;
  const DetectionThresholds t = Thresholds(r, true);
  // The straightener takes paper as set bits: it gets an inverted copy, so
  // the work image is never left turned.
  std::vector<std::uint8_t> inverted;
  if (work_.bits == 1) {
    inverted = work_.data;
    InvertBilevelLines(inverted.data(), work_.planeLine, work_.width, work_.lines);
  }
  // Must have the same shape as the work image: rm_slant gets one line length, width and line
  // count for both buffers.
  PrescanWork straight = SameShapeWhite(work_);
  const int answer = libs_.rm_slant(inverted.empty() ? work_.data.data() : inverted.data(), straight.data.data(),
                                    std::int32_t(work_.planeLine), work_.width, work_.lines, code, t.deskew);
  // Only negative answers are failures. Zero and positive ones both give an image but lead to
  // different cuts below.
  if (answer < 0) {
    Fail(WithNumber("rm_slant failed", answer));
    return;
  }
  if (work_.bits == 1) InvertBilevelLines(straight.data.data(), straight.planeLine, straight.width, straight.lines);

  const std::int32_t res = std::max(s.Resolution, 1);
  std::int32_t left = 0, top = 0, width, lines;
  if (s.DetectPageSize) {
    const std::int32_t m = ((s.MarginLength >> 8) & 0xFF) * res * 10 / 254;
    lines = std::max(work_.lines - 2 * m, 64);
    width = detectedWidth_ > 0 ? detectedWidth_ : s.PageWidth;
    if (answer != 0) {
      top = m;
    } else {
      // On answer 0 the reported width replaces the estimate, while the reported height may only
      // shorten the page.
      if (libs_.rms_getwidth) width = libs_.rms_getwidth();
      if (libs_.rms_getheight) lines = std::min(lines, libs_.rms_getheight());
    }
  } else {
    width = s.OriginalImageWidth;
    lines = s.OriginalImageLength;
    if (answer != 0) {
      // Finds the wanted window inside the larger scanned one: an original left of 100 in a scan
      // that starts at 40 begins at column 60.
      left = s.OriginalWindowLeft - s.WindowLeft;
      top = s.OriginalWindowTop - s.WindowTop;
    } else {
      if (libs_.rms_getwidth) width = std::min(width, libs_.rms_getwidth());
      if (libs_.rms_getheight) lines = std::min(lines, libs_.rms_getheight());
    }
  }
  // The bounds are in order because an image of zero width has no lines and returned at the top.
  width = std::clamp(width, 1, work_.width);
  lines = std::clamp(lines, 1, work_.lines);
  work_ = CutOut(straight, left, top, width, lines);
}

}  // namespace vz::panel
