/*
 * Takes the tags through initialising, numbering and defaults in two rounds. Configuration tags go
 * through all three one at a time at creation. At the start the remaining tags are first numbered,
 * then initialised, and only then given their defaults, so SDKNumberStartTags comes before
 * SDKInitializeStartTags when the two are called apart.
 */
#include "tags/sdkcatalogstart.h"

#include <cstring>

#include "isis/sdkprint.h"
#include "isis/tagnumbers.h"
#include "tags/sdktagres.h"

bool SDKIsConfigurationTag(SDKTagBaseC* tag) {
  static const char* const names[] = {"ScannerID", "Configurations", "Rescan",          "Config_1", "Config_2",
                                      "Config_3",  "Config_4",       "DefaultPageSize", "WiaHandle"};
  const char* name = tag->GetName();
  // A tag without a name does not count as a configuration tag.
  for (const char* n : names)
    if (name && std::strcmp(n, name) == 0) return true;
  return false;
}

void SDKNewDriverTags(SDKTagTableC& table) {
  for (size_t i = 0; i < table.TagCount(); ++i) {
    SDKTagBaseC* tag = table.TagRow(i).tag;
    if (!SDKIsConfigurationTag(tag)) continue;
    tag->Initialize();
    table.NumberTags([tag](SDKTagBaseC* t) { return t == tag; });
    tag->SetDefault();
  }
}

void SDKStartDriverTags(SDKTagTableC& table) {
  SDKNumberStartTags(table);
  SDKInitializeStartTags(table);
}

void SDKNumberStartTags(SDKTagTableC& table) {
  for (size_t i = 0; i < table.TagCount(); ++i) {
    SDKTagBaseC* tag = table.TagRow(i).tag;
    SDKDebugPrintUnknown("tagid = 0x%x, name = \"%s\"\n", static_cast<unsigned>(tag->GetTagNumber()), tag->GetName());
  }
  table.NumberTags([](SDKTagBaseC* t) { return !SDKIsConfigurationTag(t); });
  table.CacheWindowTag();
}

void SDKInitializeStartTags(SDKTagTableC& table) {
  {
    // The scope ends before the defaults are set, so availability is ignored for the initialising
    // only.
    SDKIgnoreAvailableScopeC scope(table);
    table.InitializeTags([](SDKTagBaseC* t) { return !SDKIsConfigurationTag(t); });
  }
  // The default page size was read before the model was known; the page
  // size's own default below takes it from there.
  if (auto* pageSize = dynamic_cast<SDKTagDefaultPageSizeC*>(table.FindTagByNameNE("DefaultPageSize")))
    pageSize->FitToModel();
  for (size_t i = 0; i < table.TagCount(); ++i) {
    SDKTagBaseC* tag = table.TagRow(i).tag;
    const uint16_t n = tag->GetTagNumber();
    // The configuration range keeps what the creation set.
    const bool below = n < TAG_CONFIGURATIONS && n != TAG_SCANNERID;
    const bool above = n > TAG_CONFIG_LAST && n != TAG_WIA_HANDLE;
    // With the range 0x600 to 0x604, a tag numbered 0x602 is neither below nor above and keeps its
    // value. Rescan is excluded by name, whatever its number.
    if ((below || above) && std::strcmp(tag->GetName(), "Rescan") != 0) tag->SetDefault();
  }
}
