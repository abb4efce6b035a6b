// The driver's use of the image-processing COM component: making a filter
// chain object from the driver's settings text, storing a chain back into
// the filter tags, and finding a filter object in a chain. The caller has
// initialised COM on its thread.
#pragma once

#include <string>

#include "platform/pixipcom/ipixip.h"

class SDKDriverBaseC;

// A new chain object (in-process server, handler or local server) loaded
// from text; a failure while loading is ignored and the object answered as
// made. Null when the object cannot be made; hr then tells why.
IPixipFilterList* SDKMakeFilterList(const char* text, HRESULT* hr = nullptr);

// The chain's filter object that offers iid, searched from the last
// position to the first: the interface (AddRef'd) and its 1-based position,
// or null and position 0.
IUnknown* FindFilterObject(IPixipFilterList* chain, REFIID iid, LONG* position);

// The chain's filter objects for a prompt that stands in for its dialog:
// "Image-processing filters: <count>" and one line per object with its
// class identifier.
std::string SDKDescribeFilterList(IPixipFilterList* chain);

// A chain loaded from the current text of TAG_CUSTOMFILTER_PARAMETERS.
IPixipFilterList* LoadFilterList(SDKDriverBaseC& driver, HRESULT* hr = nullptr);

// TAG_CUSTOMFILTER_PARAMETERS takes the chain's settings text and
// TAG_CUSTOMFILTER_ENABLED 1 when it holds a filter object, else 0.
// Answers the COM result of reading the chain.
HRESULT SaveFilterList(SDKDriverBaseC& driver, IPixipFilterList* chain);
