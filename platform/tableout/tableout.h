// TableOut_Ex.dll: the table binarizer of advanced text enhancement. It
// binarises a region of a grey page into 1-bit lines, inverted (a set bit
// is paper), with a brightness offset from -50 (lighter) to 50 (darker).
#pragma once

#include <windows.h>

#include "platform/docimage/textenhance.h"

using TableBinaSource = docimage::TableSource;
using TableBinaDestination = docimage::TableDestination;

extern "C" {
// 1 when the page was binarised; otherwise 2 for unusable blocks and 3 when
// memory ran out.
int WINAPI Table_Bina_Ex(TableBinaSource source, TableBinaDestination destination, int brightness);
}
