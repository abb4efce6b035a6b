// PixMain: instances, the per-handle block, the entry guard, error texts and
// boxes, and the allocator's failure handling.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "isis/sdkprompt.h"
#include "platform/isisrt.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/tests/testdriver.h"

namespace {

// Storing the pointer in a volatile variable keeps the compiler from dropping an allocation whose
// result is otherwise unused.
char* volatile g_Kept = nullptr;

// Gives each test a fresh start: the test drivers' static state is reset, and a handler that
// counts and records prompts answers OK in place of a real message box.
class PixMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDriver::factory = nullptr;
    TestDriver::destroyed = 0;
    NextDriver::Reset();
    prompts = 0;
    SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      ++prompts;
      lastPrompt = r;
      return SDK_ANSWER_OK;
    });
  }
  // The handler captures this, so it must be removed before the fixture is destroyed.
  void TearDown() override { SDKSetPromptHandler(nullptr); }

  // Opens an instance with handle 0 and reads the new handle back from the link as the block's
  // address. It is null when no instance was made; otherwise the test must close it with
  // PIX_DRV_EDRIVER.
  SDKDriverBlock* Open(SDKDriverLink& link, int32_t* result = nullptr) {
    const int32_t r = PixMain(0, PIX_DRV_NDRIVER, 0, &link);
    if (result) *result = r;
    return reinterpret_cast<SDKDriverBlock*>(link.hDriver);
  }

  int prompts = 0;
  SDKPromptRequest lastPrompt{};
};

TEST_F(PixMainTest, OpenFillsTheBlockAndTheCallersRecord) {
  // The two marker words differ, so the checks below show that each was copied from the caller's
  // record to its own place in the block.
  SDKDriverLink link{&NextDriver::Entry, 0x11111111, 0, 0x22222222};
  int32_t result = -1;
  SDKDriverBlock* block = Open(link, &result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(block, nullptr);
  struct Field {
    const char* name;
    uint64_t actual, expected;
  };
  const Field fields[] = {
      {"entry", reinterpret_cast<uint64_t>(block->link.pEntry), reinterpret_cast<uint64_t>(&NextDriver::Entry)},
      {"first word", block->link.dwFirst, 0x11111111},
      {"handle", block->link.hDriver, reinterpret_cast<uint64_t>(block)},
      {"last word", block->link.dwLast, 0x22222222},
      {"size", block->wSize, sizeof(SDKDriverBlock)},
      {"state", block->dwState, 0},
      {"driver", reinterpret_cast<uint64_t>(block->pDriver), reinterpret_cast<uint64_t>(TestDriver::last)},
      {"memory locked", GlobalFlags(static_cast<HGLOBAL>(block->hMemory)) & GMEM_LOCKCOUNT, 1},
      {"back pointer", reinterpret_cast<uint64_t>(TestDriver::last->m_pDriverBlock), reinterpret_cast<uint64_t>(block)},
  };
  for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  const auto* bytes = reinterpret_cast<const unsigned char*>(block);
  // The bytes from reserved1 up to dwState must be zero.
  for (size_t i = offsetof(SDKDriverBlock, reserved1); i < offsetof(SDKDriverBlock, dwState); ++i)
    ASSERT_EQ(bytes[i], 0) << "offset " << i;
  EXPECT_EQ(PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
  EXPECT_EQ(TestDriver::destroyed, 1);
}

TEST_F(PixMainTest, OpenAnswersNewDriverErrorWidened) {
  // The driver is set to throw before it is opened, since the error has to come from within the
  // open call.
  TestDriver::factory = [] {
    auto* d = new TestDriver;
    d->newDriverThrows = PIX_ERR_PARAM;
    return d;
  };
  SDKDriverLink link{};
  int32_t result = 0;
  SDKDriverBlock* block = Open(link, &result);
  // The 16-bit code moves to the high word: -4501 is 0xEE6B, and the low word is 0 because no
  // error value was set.
  EXPECT_EQ(static_cast<uint32_t>(result), 0xEE6B0000u);
  ASSERT_NE(block, nullptr);  // the instance exists and must be closed
  EXPECT_EQ(PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
}

TEST_F(PixMainTest, OpenWithoutDriverObjectAnswersOutOfMemory) {
  TestDriver::factory = []() -> SDKDriverBaseC* { return nullptr; };
  SDKDriverLink link{};
  int32_t result = 0;
  EXPECT_EQ(Open(link, &result), nullptr);
  EXPECT_EQ(result, PIX_ERR_MEMORY);
  // A factory that throws must give the same answer as one that returns null. The link can be used
  // again because the failed open left its handle null.
  TestDriver::factory = []() -> SDKDriverBaseC* { throw std::bad_alloc(); };
  EXPECT_EQ(Open(link, &result), nullptr);
  EXPECT_EQ(result, PIX_ERR_MEMORY);
}

// A failed allocation shows the ownerless out-of-memory box with the size
// asked for, and the driver answers -4500.
TEST_F(PixMainTest, FailedAllocationInsideTheDriverShowsItsSizeAndIsAnError) {
  TestDriver::factory = [] {
    auto* d = new TestDriver;
    d->onNewDriver = [] {
      // 2^62 bytes is a legal array size, so the request reaches the allocator and fails there.
      // The volatile keeps the compiler from seeing the value. It is the 4611686018427387904 in
      // the expected text.
      volatile size_t huge = static_cast<size_t>(1) << 62;
      g_Kept = new char[huge];
    };
    return d;
  };
  SDKDriverLink link{};
  int32_t result = 0;
  Open(link, &result);
  // The open result may carry the code in its high word, so it is reduced to the 16-bit code
  // before comparing.
  EXPECT_EQ(SDKErrorCode16(result), PIX_ERR_MEMORY);
  ASSERT_EQ(prompts, 1);
  EXPECT_EQ(lastPrompt.text, "MERVIK: Out of Memory (allocation size 4611686018427387904)");
  EXPECT_EQ(lastPrompt.caption, "MERVIK Error");
  EXPECT_EQ(lastPrompt.owner, nullptr);
  EXPECT_EQ(lastPrompt.style, static_cast<uint32_t>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
}

TEST_F(PixMainTest, CloseAnswersZeroAndFreesEvenWhenEndDriverFails) {
  SDKDriverLink link{};
  Open(link);
  // Set after the open, so that the close is the step that fails.
  TestDriver::last->endDriverThrows = PIX_ERR_SOFTWARE;
  EXPECT_EQ(PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
  EXPECT_EQ(TestDriver::destroyed, 1);
}

TEST_F(PixMainTest, HandlesThatAreNoOpenInstanceAreRefusedAndTouchNothing) {
  SDKDriverLink first{};
  Open(first);
  const uintptr_t stale = first.hDriver;
  ASSERT_EQ(PixMain(stale, PIX_DRV_EDRIVER, 0, nullptr), 0);
  SDKDriverLink second{};
  Open(second);
  ASSERT_NE(second.hDriver, 0u);
  // If the new instance got the old address, the stale handle would name it and the refusals below
  // could not be told apart.
  EXPECT_NE(second.hDriver, stale);
  // The 7 marks the live instance. The refused calls below try to set 9, so a 9 in the final check
  // would mean that one of them reached it.
  ASSERT_EQ(PixMain(second.hDriver, PIX_DRV_SET_ERROR, 7, nullptr), 0);

  // Readable memory of the right type that was never opened: the refusal must depend on the list
  // of open instances and not on the address being null.
  SDKDriverBlock foreign{};
  const uintptr_t refused[] = {0, stale, reinterpret_cast<uintptr_t>(&foreign)};
  for (uintptr_t handle : refused) {
    int32_t value = 0;
    EXPECT_EQ(PixMain(handle, PIX_TAG_GET_LONG, 0x100, &value), PIX_ERR_PARAM) << handle;
    EXPECT_EQ(PixMain(handle, PIX_DRV_SET_ERROR, 9, nullptr), PIX_ERR_PARAM) << handle;
    EXPECT_EQ(PixMain(handle, PIX_DRV_EDRIVER, 0, nullptr), PIX_ERR_PARAM) << handle;
  }
  // The live instance kept its own state and is closed once only.
  EXPECT_EQ(TestDriver::destroyed, 1);
  int32_t value = 0;
  // The failing tag call answers 0xEE6A, which is -4502, in the high word and the 7 set earlier in
  // the low word.
  EXPECT_EQ(static_cast<uint32_t>(PixMain(second.hDriver, PIX_TAG_GET_LONG, 0x7FFE, &value)), 0xEE6A0007u);
  EXPECT_EQ(PixMain(second.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);
  EXPECT_EQ(PixMain(second.hDriver, PIX_DRV_EDRIVER, 0, nullptr), PIX_ERR_PARAM);
  EXPECT_EQ(TestDriver::destroyed, 2);
}

TEST_F(PixMainTest, GuardNamesTheActiveModuleOnlyWhileHeld) {
  SDKDriverLink link{};
  Open(link);
  SDKDriverBaseC* driver = TestDriver::last;
  // A translation table for this module (the test program's own name).
  const std::string loc = std::string(driver->m_szModuleName) + ".loc";
  {
    FILE* f = std::fopen(loc.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("; test\nMERVIK Error=Fehler\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(PixLocSetFile(loc.c_str()), 0);
  char text[64];
  // The table is loaded, but no guard is held, so the text comes back untranslated.
  SDKLocalize("MERVIK Error", text, sizeof text);
  EXPECT_STREQ(text, "MERVIK Error");
  {
    SDKDriverLockC outer(driver);
    {
      SDKDriverLockC inner(driver);
      // The same driver can be locked again while held; the count goes to 2, and the module stays
      // active until the outer guard ends.
      EXPECT_EQ(driver->m_nLockCount, 2);
    }
    SDKLocalize("MERVIK Error", text, sizeof text);
    EXPECT_STREQ(text, "Fehler");  // still active after the inner guard
  }
  EXPECT_EQ(driver->m_nLockCount, 0);
  SDKLocalize("MERVIK Error", text, sizeof text);
  EXPECT_STREQ(text, "MERVIK Error");
  SDKDriverLockC none(nullptr);  // a guard without a driver does nothing
  PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
  std::remove(loc.c_str());
  PixLocSetFile(loc.c_str());  // a missing file: no translations again
}

TEST_F(PixMainTest, ErrorTextsAndTheErrorBox) {
  SDKDriverLink link{};
  Open(link);
  SDKDriverBaseC* driver = TestDriver::last;
  char text[400];
  EXPECT_EQ(SDKGetErrorText(driver, 0, text), 0);
  // The high word 0xEE6C is -4500. The 7 in the low word does not change the code that is
  // returned.
  EXPECT_EQ(SDKGetErrorText(driver, static_cast<int32_t>(0xEE6C0007u), text), PIX_ERR_MEMORY);
  const std::string widened(text);
  EXPECT_EQ(widened.substr(widened.size() - 7), "(-4500)") << widened;
  // Without a driver the code is still reduced and the standard text is still given.
  EXPECT_EQ(SDKGetErrorText(nullptr, static_cast<int32_t>(0xEE6B0007u), text), PIX_ERR_PARAM);
  EXPECT_STREQ(text, "Invalid parameter. (-4501)");

  // A value that is not negative is no error: the answer is 0 and no box appears.
  EXPECT_EQ(SDKShowError(driver, 5), 0);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(SDKShowError(driver, PIX_ERR_NOPAGE), PIX_ERR_NOPAGE);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(lastPrompt.caption, "MERVIK Error");
  EXPECT_EQ(lastPrompt.owner, nullptr);
  EXPECT_EQ(lastPrompt.style, static_cast<uint32_t>(MB_OK | MB_ICONINFORMATION));
  EXPECT_NE(lastPrompt.text.find("(-4401)"), std::string::npos);
  // While a dialog runs, its window owns the box.
  driver->m_dwDialogActive = 1;
  // The handle is a made-up number that is only compared, since the recording handler opens no
  // window.
  driver->m_hOwnerWnd = reinterpret_cast<HWND>(0x1234);
  SDKShowError(driver, PIX_ERR_NOPAGE);
  EXPECT_EQ(lastPrompt.owner, reinterpret_cast<void*>(0x1234));
  driver->m_dwDialogActive = 0;
  PixMain(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
}

}  // namespace
