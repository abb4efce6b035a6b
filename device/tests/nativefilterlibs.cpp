/*
 * Fills a table of image-library entry points with functions that call the portable cores
 * in-process. Small adapters convert the table's structs to the cores' own types and turn results
 * into 1 or 0 or a status code, while functions whose signatures already fit are bound directly.
 * The edge stream and the engine job live in file-level variables that all tables made here share,
 * so only one edge pass and one job can be under way at a time. Edge calls go start, continue,
 * finish; engine calls go start, parameters, binarize, end.
 */
#include <cstring>

#include "device/tests/testfilterlibs.h"
#include "platform/docimage/blank.h"
#include "platform/docimage/edge.h"
#include "platform/docimage/imagerecord.h"
#include "platform/docimage/textenhance.h"
#include "platform/docimage/tonemap.h"
#include "platform/docimage/width.h"
#include "platform/imgrot/imgrot.h"
#include "platform/rmslant/rmslant.h"
#include "platform/skewdete/skewdete.h"
#include "platform/vtqbfun/binalize.h"

namespace vzdev::testing {
namespace {

// Guards the field-by-field copy in Core: a field added to only one of the structs normally
// changes its size and stops the build.
static_assert(sizeof(ImageRecord) == sizeof(docimage::ImageRecord));

// The copy keeps the image pointer, so a core that writes to a destination changes the caller's
// pixels, but a size changed in the copy would not come back.
docimage::ImageRecord Core(const ImageRecord& r) {
  return {r.image, r.x_pos, r.y_pos, r.width, r.height, r.sync, r.bpp, r.spp, r.layout};
}

int Gamma(const ImageRecord* s, ImageRecord* d, const uint8_t* const* t) {
  // The null tests must stay ahead of Core, which dereferences its record; a null record answers
  // 0.
  return s && d && docimage::MapRecord(Core(*s), Core(*d), t) ? 1 : 0;
}
int Offset(const ImageRecord* s, ImageRecord* d, const int32_t* o) {
  return s && d && docimage::OffsetRecord(Core(*s), Core(*d), o) ? 1 : 0;
}
int Edge(const ImageRecord* s, ImageRecord* d, int level) {
  return s && d && docimage::EmphasiseEdges(Core(*s), Core(*d), level) ? 1 : 0;
}
docimage::EdgeStream g_stream;
int EdgeStart(const ImageRecord* s, ImageRecord* d, int level) {
  // A new stream drops whatever an unfinished page left behind, even when the call then fails on a
  // null record.
  g_stream = docimage::EdgeStream();
  return s && d && g_stream.Start(Core(*s), Core(*d), level) ? 1 : 0;
}
int EdgeCont(const ImageRecord* s, ImageRecord* d, int) {
  return s && d && g_stream.Continue(Core(*s), Core(*d)) ? 1 : 0;
}
int EdgeFinish(const ImageRecord*, ImageRecord* d, int) {
  docimage::ImageRecord core;
  // Finish runs in either case; without an image or with no lines in the destination it gets a
  // null record.
  const bool line = d && d->image && d->height > 0;
  if (line) core = Core(*d);
  return g_stream.Finish(line ? &core : nullptr) ? 1 : 0;
}
int Blank(const ImageRecord* r, int percent, int threshold) {
  // The percentage is a slice on a scale of 100: 3 here asks the same as BlankEx with slice 3 and
  // scale 100.
  return r && docimage::JudgeBlank(Core(*r), percent, threshold, 100).blank ? 1 : 0;
}
int BlankEx(const ImageRecord* r, int slice, int threshold, int scale) {
  return r && docimage::JudgeBlank(Core(*r), slice, threshold, scale).blank ? 1 : 0;
}
int Width(const ImageRecord* r, int32_t* w, int32_t* x, int threshold) {
  if (!r || !w || !x) return 0;
  const docimage::WidthResult found = docimage::FindSheetWidth(Core(*r), threshold);
  // When no sheet is found, the caller's width and left edge keep their old values.
  if (!found.found) return 0;
  *w = found.width;
  *x = found.left;
  return 1;
}
int Rotate1(const RotateBlock* s, const RotateBlock* d, RotatePoint sc, RotatePoint dc, double a) {
  // The cast needs both block structs to have the same layout, so they must change together; the
  // points are rebuilt by value.
  return free_rotate1(reinterpret_cast<const RotateImageBlock*>(s), reinterpret_cast<const RotateImageBlock*>(d),
                      ::RotatePoint{sc.x, sc.y}, ::RotatePoint{dc.x, dc.y}, a);
}
int Rotate8(const RotateBlock* s, const RotateBlock* d, RotatePoint sc, RotatePoint dc, double a) {
  return free_rotate8(reinterpret_cast<const RotateImageBlock*>(s), reinterpret_cast<const RotateImageBlock*>(d),
                      ::RotatePoint{sc.x, sc.y}, ::RotatePoint{dc.x, dc.y}, a);
}
// One engine job at a time is enough for the tests.
docimage::EngineParameters g_params;
int g_jobs = 0;
void* StartJob() {
  // Each job starts from the defaults, so settings of an earlier job do not carry over. The
  // address of g_params is the handle the other calls compare.
  g_params = docimage::DefaultEngineParameters();
  ++g_jobs;
  return &g_params;
}
int SetParams(void* job, const EngineParameters* p) {
  if (job != &g_params || !p) return docimage::kTextBadJob;
  docimage::EngineParameters q;
  // The bytes are copied into a local first, so parameters that fail the check leave the job's
  // current ones in place. Both structs must agree in layout.
  std::memcpy(&q, p, sizeof q);
  if (!docimage::EngineParametersValid(q)) return docimage::kTextBadArguments;
  g_params = q;
  return docimage::kTextOk;
}
int Binarize(void* job, const EngineImage* image) {
  if (job != &g_params || !image) return docimage::kTextBadJob;
  return docimage::EngineBinarize({image->source, image->destination, image->width, image->height}, g_params);
}
int EndJob(void* job) {
  if (job != &g_params) return 0;
  --g_jobs;
  return 1;
}
int TableBina(TableSource s, TableDestination d, int brightness) {
  return docimage::TableBinarize({s.pAddr, s.nScanWidth, s.nHeight, s.nLeft, s.nTop, s.nWidth, s.nLines},
                                 {d.pAddr, d.nLength, d.nScanWidth}, brightness);
}

}  // namespace

FilterLibs TestFilterLibs() {
  FilterLibs l;
  l.GammaFunc = Gamma;
  l.OffsetFunc = Offset;
  l.EdgeFunc = Edge;
  l.EdgeFuncStart = EdgeStart;
  l.EdgeFuncCont = EdgeCont;
  l.EdgeFuncFinish = EdgeFinish;
  l.IsBlankPage = Blank;
  l.IsBlankPageEx = BlankEx;
  l.DetectWidth = Width;
  l.BinalizeRect = vtqbfun::Binalize;
  l.rm_slant = rm_slant;
  l.rms_modeset = rms_modeset;
  l.get_slant = get_slant;
  l.rms_getwidth = rms_getwidth;
  l.rms_getheight = rms_getheight;
  l.OCRSkew_Detect = OCRSkew_Detect;
  l.free_rotate1 = Rotate1;
  l.free_rotate8 = Rotate8;
  l.StartCLVOJOB32 = StartJob;
  l.SetCLVOParameter32 = SetParams;
  l.CLVOBinarize32 = Binarize;
  l.EndCLVOJOB32 = EndJob;
  l.Table_Bina_Ex = TableBina;
  return l;
}

}  // namespace vzdev::testing
