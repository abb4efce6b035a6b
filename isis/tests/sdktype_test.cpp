/*
 * Checks how a caught exception becomes an error code at a boundary. CodeCaught runs a callable
 * and asks SDKCurrentErrorCode from inside the catch block. Thrown driver codes keep their value,
 * std::bad_alloc becomes PIX_ERR_MEMORY, and other exceptions take the foreign code.
 */
#include "isis/sdktype.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

template <class Throw>
int32_t CodeCaught(Throw&& raise, int32_t foreign = PIX_ERR_SOFTWARE) {
  try {
    raise();
  } catch (...) {
    // Must run while the exception is still being handled: no exception object is passed, so only
    // the current one can tell what was thrown.
    return SDKCurrentErrorCode(foreign);
  }
  return 0;
}

TEST(SDKCurrentErrorCode, EveryExceptionBecomesAnIsisCode) {
  EXPECT_EQ(CodeCaught([] { SDKThrow(PIX_ERR_FEEDINGJAM); }), PIX_ERR_FEEDINGJAM);
  EXPECT_EQ(CodeCaught([] { throw std::bad_alloc(); }), PIX_ERR_MEMORY);
  EXPECT_EQ(CodeCaught([] { throw std::runtime_error("foreign"); }), PIX_ERR_SOFTWARE);
  // An int does not derive from std::exception, so this case needs a catch-all.
  EXPECT_EQ(CodeCaught([] { throw 42; }), PIX_ERR_SOFTWARE);
  // A widened code passes unchanged.
  EXPECT_EQ(CodeCaught([] { SDKThrow(SDKWidenError(PIX_ERR_NOPAGE, 7)); }), SDKWidenError(PIX_ERR_NOPAGE, 7));
}

// A boundary that names its own code for foreign exceptions still passes the
// driver's codes and allocation failures through.
TEST(SDKCurrentErrorCode, ABoundaryNamesItsCodeForForeignExceptions) {
  EXPECT_EQ(CodeCaught([] { throw std::runtime_error("foreign"); }, PIX_ERR_UNKNOWN), PIX_ERR_UNKNOWN);
  EXPECT_EQ(CodeCaught([] { SDKThrow(PIX_ERR_FEEDINGJAM); }, PIX_ERR_UNKNOWN), PIX_ERR_FEEDINGJAM);
  EXPECT_EQ(CodeCaught([] { throw std::bad_alloc(); }, PIX_ERR_UNKNOWN), PIX_ERR_MEMORY);
}

TEST(SDKCurrentErrorCode, OutsideAHandlerItIsASoftwareError) { EXPECT_EQ(SDKCurrentErrorCode(), PIX_ERR_SOFTWARE); }

}  // namespace
