#include "device/sheetreader.h"

namespace vz {

void SheetReader::BeginWholeSheet() {
  mode = BlankSkipReadMode::ToBuffer;
  held = {};
  deskewed.ready = false;
}

bool SheetReader::ServeHeldSides() {
  if (!frontExists && !backExists) {
    mode = BlankSkipReadMode::ToBuffer;
    return false;
  }
  mode = BlankSkipReadMode::FromBuffer;
  currentFront = frontExists;
  return true;
}

void SheetReader::EndHeldSide() {
  if (mode != BlankSkipReadMode::FromBuffer) return;
  if (currentFront) {
    currentFront = false;
    if (!backExists) mode = BlankSkipReadMode::UsedUp;
  } else {
    currentFront = true;
    mode = BlankSkipReadMode::UsedUp;
  }
}

void SheetReader::SideDelivered() {
  if (mode == BlankSkipReadMode::FromBuffer) EndHeldSide();
  if (mode == BlankSkipReadMode::UsedUp) mode = BlankSkipReadMode::ToBuffer;
}

void SheetReader::ReleaseAreas(bool abandon) {
  for (CVirtualBuffer* b : {&page, &detectWidth, &wholeSheet}) {
    if (abandon)
      b->Abandon();
    else
      b->Free();
  }
  folioReady = false;
}

}  // namespace vz
