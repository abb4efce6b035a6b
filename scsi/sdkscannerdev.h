// The device part of the scanner driver object: the combined Still Image /
// ASPI device under the serialised command layer, with the scanner's own
// choice of Still Image devices. CScannerDriver derives from it beside
// SDKBaseClassC (see scsi/sdkdev.h for the whole design).
#pragma once

#include "scsi/sdkcmdlayer.h"
#include "scsi/sdksti.h"

class SDKScannerDeviceC : public SDKCommandLayerT<SDKStiOrScsiC> {
 public:
  // The Still Image devices this driver serves, by their description.
  bool MatchSTI(const void* entry) override;
  void DebugOutput(const char* text) override;
};
