/*
 * Passes the call on to docimage::TableBinarize and turns any C++ exception into the out-of-memory
 * code, so that none crosses the C interface.
 */
#include "platform/tableout/tableout.h"

extern "C" int WINAPI Table_Bina_Ex(TableBinaSource source, TableBinaDestination destination, int brightness) {
  try {
    return docimage::TableBinarize(source, destination, brightness);
  } catch (...) {
    return docimage::kTextNoMemory;
  }
}
