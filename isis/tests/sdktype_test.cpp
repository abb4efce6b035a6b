#include "isis/sdktype.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

template <class Throw>
int32_t CodeCaught(Throw&& raise) {
  try {
    raise();
  } catch (...) {
    return SDKCurrentErrorCode();
  }
  return 0;
}

TEST(SDKCurrentErrorCode, EveryExceptionBecomesAnIsisCode) {
  EXPECT_EQ(CodeCaught([] { SDKThrow(PIX_ERR_FEEDINGJAM); }), PIX_ERR_FEEDINGJAM);
  EXPECT_EQ(CodeCaught([] { throw std::bad_alloc(); }), PIX_ERR_MEMORY);
  EXPECT_EQ(CodeCaught([] { throw std::runtime_error("foreign"); }), PIX_ERR_SOFTWARE);
  EXPECT_EQ(CodeCaught([] { throw 42; }), PIX_ERR_SOFTWARE);
  // A widened code passes unchanged.
  EXPECT_EQ(CodeCaught([] { SDKThrow(SDKWidenError(PIX_ERR_NOPAGE, 7)); }), SDKWidenError(PIX_ERR_NOPAGE, 7));
}

TEST(SDKCurrentErrorCode, OutsideAHandlerItIsASoftwareError) { EXPECT_EQ(SDKCurrentErrorCode(), PIX_ERR_SOFTWARE); }

}  // namespace
