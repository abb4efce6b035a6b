// A tag table that cannot grow: AddTag answers the driver's out-of-memory
// error (so driver creation fails with it) instead of letting std::bad_alloc
// out, and the table keeps working. Its own program, since it replaces the
// global operator new to make an allocation fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tags/tests/tagfixture.h"

namespace {
bool g_failAllocations = false;
}  // namespace

void* operator new(std::size_t size) {
  if (g_failAllocations) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tagtest;

using LongTag = SDKTagFrameworkT<SDKTagLongC, 0x205, false>;

TEST(AddTag, TableThatCannotGrowAnswersOutOfMemoryAndStaysUsable) {
  TestDriver table;
  Plain<SDKTagFrameworkT<RangeLongC<0, 100, 10, 50>, 0x200, true>, "Level"> level{table};
  table.NumberTags(nullptr);
  table.InitializeTags(nullptr);
  LongTag loose;
  const size_t before = table.TagCount();

  // Adds until one needs the rows to grow: that one must fail cleanly.
  g_failAllocations = true;
  int32_t code = 0;
  bool escaped = false;
  try {
    for (int i = 0; i < 4096; ++i) table.AddTag(&loose);
  } catch (const SDKErrorC& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    escaped = true;
  }
  g_failAllocations = false;
  EXPECT_FALSE(escaped) << "std::bad_alloc left AddTag";
  EXPECT_EQ(code, PIX_ERR_MEMORY);
  ASSERT_GE(table.TagCount(), before);

  // The rows already there still answer, and the table grows again.
  SDKTagBaseC* found = table.FindTagNE(0x200);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found->GetName()), "Level");
  level.SetLong(0, 70);
  EXPECT_EQ(level.GetLong(0), 70);
  const size_t count = table.TagCount();
  table.AddTag(&loose);
  EXPECT_EQ(table.TagCount(), count + 1);
}

}  // namespace
