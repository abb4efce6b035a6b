// Framework level of the standard tags: their number and persistence. A tag
// family that adds behaviour replaces its line with a class of its own
// deriving from the same base.
#pragma once

#include "sdklib/sdktags.h"
#include "tags/sdktaglevels.h"
#include "isis/tagnumbers.h"
#include "tags/sdktagsel.h"
#include "tags/sdktagwin.h"
#include "tags/sdktagunit.h"
#include "tags/sdktagres.h"
#include "tags/sdktaggeo.h"
#include "tags/sdktagimg.h"
#include "tags/sdktagtone.h"
#include "tags/sdktagcomp.h"
#include "tags/sdktagprev.h"
#include "tags/sdktagfeed.h"
#include "tags/sdktagfctl.h"
#include "tags/sdktagfilt.h"

class SDKTagJobSepDetectedC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kJobSepDetected, false> {};
