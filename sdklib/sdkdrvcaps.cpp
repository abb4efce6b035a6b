// The driver's capability data from the default-value table, and the window
// geometry read from the page, window and resolution tags.
#include "isis/sdkprint.h"
#include "isis/tagnumbers.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkmeasure.h"

namespace {

// The tag is looked up by name and read at index 0; a driver without it gets the fallback instead
// of an error.
SDKRationalC RationalOf(SDKDriverBaseC* d, const char* name, const SDKRationalC& fallback) {
  SDKTagBaseC* t = d->FindTagByNameNE(name);
  return t ? t->GetRational(0) : fallback;
}

// The step and line-size answers need only the sample depth, not the whole
// window geometry with its page-size choice.
long BitsPerSampleOf(SDKDriverBaseC* d) {
  // Without the tag the depth comes from a default-constructed SDKGeometryInputs, so these answers
  // and GetGeometryInputs assume the same depth.
  SDKTagBaseC* t = d->FindTagNE(TAG_BITSPERSAMPLE);
  return t ? t->GetLong(0) : SDKGeometryInputs{}.bitsPerSample;
}
}  // namespace

// The table is read for the model that m_nDialogNumber holds at this moment, so a later change of
// the number needs another build to take effect.
void SDKDriverBaseC::BuildCapabilities() {
  SDKDefaultValuesC dv(GetDefaultTagTable(), m_nDialogNumber);
  // The test goes through the virtual AllowFeatureBit, so a device driver can decide for itself.
  // The base version wants bit 4 set: 6 passes, 3 does not.
  m_Caps.Build(dv, [this](long w) { return AllowFeatureBit(static_cast<uint32_t>(w)); });
  m_dwImageTypeMask = static_cast<uint32_t>(m_Caps.imageTypeMask);
  m_Tags.NoteValueChange();  // the choice lists follow the new capabilities
}

void SDKDriverBaseC::BuildPageSizeList() {
  m_Caps.BuildPageSizeList(SDKDefaultValuesC(GetDefaultTagTable(), m_nDialogNumber));
  m_Tags.NoteValueChange();
}

// Collects the current tag values afresh on each call. An absent orientation or resolution tag
// leaves the struct's own default in place.
SDKGeometryInputs SDKDriverBaseC::GetGeometryInputs() {
  SDKGeometryInputs in;
  if (SDKTagBaseC* t = FindTagNE(TAG_SCANORIENTATION)) in.scanOrientation = t->GetLong(0);
  if (SDKTagBaseC* t = FindTagNE(TAG_DATAORIENTATION)) in.dataOrientation = t->GetLong(0);
  in.bitsPerSample = BitsPerSampleOf(this);
  if (SDKTagBaseC* t = FindTagNE(TAG_XRESOLUTION)) in.xResolution = t->GetRational(0);
  if (SDKTagBaseC* t = FindTagNE(TAG_YRESOLUTION)) in.yResolution = t->GetRational(0);
  in.xPosition = RationalOf(this, "XPositionInch", SDKRationalC());
  in.yPosition = RationalOf(this, "YPositionInch", SDKRationalC());
  in.imageWidth = RationalOf(this, "ImageWidthInch", SDKRationalC());
  in.imageLength = RationalOf(this, "ImageLengthInch", SDKRationalC());
  if (SDKTagBaseC* page = FindTagNE(TAG_PAGESIZE)) {
    SDKChoicePtrC c;
    page->GetChoice(c);
    long extra = 0;
    // Only a list choice can be searched by text. Otherwise both packed page sizes keep their
    // defaults.
    if (c && (c->GetFlags() & sdkchoice::kFlagList)) {
      // One lookup of the page name yields both sizes: the return value is the packed width, and
      // extra receives the packed length.
      in.pageWidthPacked = c->FindAscii(page->GetAscii().c_str(), &extra);
      in.pageLengthPacked = extra;
    }
  }
  return in;
}

bool SDKDriverBaseC::IsPageRotatable() {
  SDKTagBaseC* page = FindTagNE(TAG_PAGESIZE);
  if (!page || !page->Available()) return false;
  return m_Caps.IsPageRotatable(true, GetGeometryInputs().pageLengthPacked);
}

// Both pointers must address SDKRationalC objects, as the void* signature hides the type from the
// compiler.
void SDKDriverBaseC::GetAreaLimits(int32_t axis, void* minimum, void* maximum) {
  m_Caps.GetAreaLimits(axis, GetGeometryInputs(), static_cast<SDKRationalC*>(minimum),
                       static_cast<SDKRationalC*>(maximum));
}

void SDKDriverBaseC::GetPixelGrid(int32_t axis, int32_t* minExtent, int32_t* maxExtent, int32_t* extentStep,
                                  int32_t* positionStep) {
  long mn = 0, mx = 0, es = 0, ps = 0;
  // A caller that wants no position step has its null passed on, while the other three results
  // always land in locals and are copied only where a pointer was given.
  m_Caps.GetPixelGrid(axis, GetGeometryInputs(), &mn, &mx, &es, positionStep ? &ps : nullptr);
  if (minExtent) *minExtent = static_cast<int32_t>(mn);
  if (maxExtent) *maxExtent = static_cast<int32_t>(mx);
  if (extentStep) *extentStep = static_cast<int32_t>(es);
  if (positionStep) *positionStep = static_cast<int32_t>(ps);
}

int32_t SDKDriverBaseC::GetPixelGeometry(int32_t axis, bool extent) {
  return static_cast<int32_t>(m_Caps.GetPixelGeometry(axis, extent, GetGeometryInputs()));
}

int32_t SDKDriverBaseC::GetDevicePixelGeometry(int32_t axis, bool extent) {
  return static_cast<int32_t>(m_Caps.GetDevicePixelGeometry(axis, extent, GetGeometryInputs()));
}

// The calculation is static and needs only the depth, so it does not depend on BuildCapabilities
// having run.
int32_t SDKDriverBaseC::GetPaddedBitsPerSample() {
  return static_cast<int32_t>(SDKCapabilitiesC::GetPaddedBitsPerSample(BitsPerSampleOf(this)));
}

// Unlike the padded depth, the step also draws on m_Caps, so it reflects the last capability
// build.
int32_t SDKDriverBaseC::GetPositionStep(int32_t scannerAxis) {
  return static_cast<int32_t>(m_Caps.GetPositionStep(scannerAxis, BitsPerSampleOf(this)));
}

int32_t SDKDriverBaseC::GetExtentStep(int32_t scannerAxis) {
  return static_cast<int32_t>(m_Caps.GetExtentStep(scannerAxis, BitsPerSampleOf(this)));
}
