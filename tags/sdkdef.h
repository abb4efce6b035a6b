// Framework level of the standard tags: their number and persistence. A tag
// family that adds behaviour replaces its line with a class of its own
// deriving from the same base.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdktagcomp.h"
#include "tags/sdktagfctl.h"
#include "tags/sdktagfeed.h"
#include "tags/sdktagfilt.h"
#include "tags/sdktaggeo.h"
#include "tags/sdktagimg.h"
#include "tags/sdktaglevels.h"
#include "tags/sdktagprev.h"
#include "tags/sdktagres.h"
#include "tags/sdktagsel.h"
#include "tags/sdktagtone.h"
#include "tags/sdktagunit.h"
#include "tags/sdktagwin.h"

class SDKTagJobSepDetectedC : public SDKTagFrameworkT<SDKTagLongC, sdktagno::kJobSepDetected, false> {};
