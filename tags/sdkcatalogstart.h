// The tag passes of a driver's creation and start: configuration tags live
// from the creation, every other tag is numbered, initialised and given its
// default at the start.
#pragma once

#include "sdklib/sdktags.h"

// One of the nine tags that exist before the driver is started.
bool SDKIsConfigurationTag(SDKTagBaseC* tag);

// Creation: the configuration tags are initialised, numbered and defaulted.
void SDKNewDriverTags(SDKTagTableC& table);

// Start: every other tag is numbered and initialised (availability ignored),
// then the defaults are set, except the configuration range 0x600-0x604, the
// scanner id, the WIA handle and Rescan. The two halves apart, for a start
// that looks up the tags it consults in between.
void SDKStartDriverTags(SDKTagTableC& table);
void SDKNumberStartTags(SDKTagTableC& table);
void SDKInitializeStartTags(SDKTagTableC& table);
