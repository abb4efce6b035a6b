/*
 * Works out what a preview uses: while PreviewSpeed is non-zero, resolution and mode come from the
 * capabilities' entry for the current image type; at 0 each offers the single value 0.
 */
#include "tags/sdktagprev.h"

#include "tags/sdktagres.h"
#include "tags/valuetexts.h"

void SDKTagPreviewResolutionC::GetChoice(SDKChoicePtrC& h) {
  SDKRationalC r(0);
  if (SDKTagLong0(m_speed, this, 0) != 0) r = SDKCatalogHostC::Of(this).Caps().previewResolution[SDKImageType(this)];
  h.Set(std::make_unique<SDKChoiceRationalValueC>(r));
}

void SDKTagPreviewModeC::GetChoice(SDKChoicePtrC& h) {
  long m = 0;
  if (SDKTagLong0(m_speed, this, 0) != 0) m = SDKCatalogHostC::Of(this).Caps().previewMode[SDKImageType(this)];
  SetLongValue(h, m);
}

std::string SDKTagPreviewSpeedC::GetChoiceText(long index, unsigned long) {
  return Translate(PreviewSpeedText(static_cast<int32_t>(index)));
}
