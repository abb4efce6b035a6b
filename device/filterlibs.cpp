/*
 * Fills a FilterLibs table by asking the caller's lookup for each entry by library file name and
 * export name, and stores each answer in its typed slot. Nothing is loaded here; an entry the
 * lookup does not find stays null, and the filter that needs it decides what that means.
 */
#include "device/filterlibs.h"

namespace vzdev {
namespace {

// The cast checks nothing: a slot declared with parameters other than the export's still binds and
// goes wrong only when it is called.
template <class F>
void Bind(F& slot, const EntryLookup& lookup, const char* library, const char* name) {
  slot = reinterpret_cast<F>(lookup(library, name));
}

}  // namespace

FilterLibs BindFilterLibs(const EntryLookup& lookup) {
  FilterLibs l;
  // Calling an empty std::function would throw, so it is answered with a table of nulls.
  if (!lookup) return l;
  const char* misc = "vtqmisc.dll";
  Bind(l.GammaFunc, lookup, misc, "GammaFunc");
  Bind(l.OffsetFunc, lookup, misc, "OffsetFunc");
  Bind(l.EdgeFunc, lookup, misc, "EdgeFunc");
  Bind(l.EdgeFuncStart, lookup, misc, "EdgeFuncStart");
  Bind(l.EdgeFuncCont, lookup, misc, "EdgeFuncCont");
  Bind(l.EdgeFuncFinish, lookup, misc, "EdgeFuncFinish");
  Bind(l.IsBlankPage, lookup, misc, "IsBlankPage");
  Bind(l.IsBlankPageEx, lookup, misc, "IsBlankPageEx");
  Bind(l.DetectWidth, lookup, misc, "DetectWidth");
  Bind(l.BinalizeRect, lookup, "vtqbfun.dll", "BinalizeRect");
  const char* slant = "rmslant.dll";
  Bind(l.rm_slant, lookup, slant, "rm_slant");
  Bind(l.rms_modeset, lookup, slant, "rms_modeset");
  Bind(l.get_slant, lookup, slant, "get_slant");
  Bind(l.rms_getwidth, lookup, slant, "rms_getwidth");
  Bind(l.rms_getheight, lookup, slant, "rms_getheight");
  Bind(l.OCRSkew_Detect, lookup, "skewdete.dll", "OCRSkew_Detect");
  Bind(l.free_rotate1, lookup, "imgrot.dll", "free_rotate1");
  Bind(l.free_rotate8, lookup, "imgrot.dll", "free_rotate8");
  const char* clvo = "cvlib32.dll";
  Bind(l.StartCLVOJOB32, lookup, clvo, "StartCLVOJOB32");
  Bind(l.SetCLVOParameter32, lookup, clvo, "SetCLVOParameter32");
  Bind(l.CLVOBinarize32, lookup, clvo, "CLVOBinarize32");
  Bind(l.EndCLVOJOB32, lookup, clvo, "EndCLVOJOB32");
  Bind(l.Table_Bina_Ex, lookup, "TableOut_Ex.dll", "Table_Bina_Ex");
  return l;
}

}  // namespace vzdev
