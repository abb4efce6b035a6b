// HandleMessage: error widening, the closing state, the chain of next
// drivers with its new and end levels, and the error strings.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "sdklib/sdkdrvr.h"
#include "sdklib/tests/testdriver.h"

namespace {

// The entry in the instance's own link: the runtime's path into the driver.
std::vector<uint32_t> g_OwnEntryMessages;
// Records the message and answers success. The list is global and outlives a test, so a test that
// reads it clears it first.
int32_t OwnEntry(uintptr_t, uint32_t message, uintptr_t, void*) {
  g_OwnEntryMessages.push_back(message);
  return 0;
}

// Opens a driver through PixMain for each test and closes it afterwards. Tests send messages
// through the public entry, but also reach into the block and the driver object to set states that
// would otherwise need a scan.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory and the NextDriver record are static, so settings of an earlier test would carry
    // over.
    TestDriver::factory = nullptr;
    NextDriver::Reset();
    SDKDriverLink link{&PixMain, 0, 0, 0};
    ASSERT_EQ(PixMain(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    // The handle returned in the link is the address of the driver's block.
    block = reinterpret_cast<SDKDriverBlock*>(handle);
    driver = TestDriver::last;
  }
  void TearDown() override {
    // A test may leave the closing state set, in which most messages are refused, so it is cleared
    // before the driver is ended.
    block->dwState = 0;
    EXPECT_EQ(Send(PIX_DRV_EDRIVER), 0);
  }

  int32_t Send(uint32_t message, uintptr_t lParam1 = 0, void* lParam2 = nullptr) {
    return PixMain(handle, message, lParam1, lParam2);
  }
  // The link is a local that is gone on return, so the driver must keep its own copy; it becomes
  // m_Next[0].
  void LinkNext() {
    SDKDriverLink next = NextDriver::Link();
    ASSERT_EQ(Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&next)), 0);
  }

  uintptr_t handle = 0;
  SDKDriverBlock* block = nullptr;
  TestDriver* driver = nullptr;
};

TEST_F(DispatchTest, RaisedCodesAreWidenedWithTheErrorWord) {
  int32_t value = 0;
  // The high word is the 16-bit error code and the low word the driver's error word, 0 until
  // PIX_DRV_SET_ERROR changes it. Code -4501, for example, is 0xEE6B, which gives 0xEE6B0007 once
  // the word is 7.
  EXPECT_EQ(static_cast<uint32_t>(Send(PIX_TAG_GET_LONG, 0x100, &value)), 0xEE6A0000u);
  EXPECT_EQ(Send(PIX_DRV_SET_ERROR, 7), 0);
  EXPECT_EQ(static_cast<uint32_t>(Send(PIX_TAG_GET_LONG, 0x100, &value)), 0xEE6A0007u);
  EXPECT_EQ(static_cast<uint32_t>(Send(PIX_DRV_GET_COUNTER_TAGS, 64, nullptr)), 0xEE6B0007u);
  // A code that is already widened passes unchanged.
  driver->newDriverThrows = static_cast<int32_t>(0xEE6B0003u);
  // Calling HandleMessage directly reaches the driver that is already open. Its word is 7 by now,
  // so the 3 in the result shows that the code was not widened again.
  EXPECT_EQ(static_cast<uint32_t>(driver->HandleMessage(block, PIX_DRV_NDRIVER, 0, nullptr)), 0xEE6B0003u);
  driver->newDriverThrows = 0;
  // The driver's own gamma and dither operations answer their failures in
  // the same widened form.
  driver->tableAnswer = PIX_ERR_CANCEL;
  for (uint32_t message : {PIX_DRV_SENDGAMMA, PIX_DRV_SENDDITHER, PIX_DRV_READGAMMAFILE, PIX_DRV_READDITHERFILE})
    EXPECT_EQ(static_cast<uint32_t>(Send(message, 0x568)), 0xEE520007u) << std::hex << message;
  driver->tableAnswer = 0;
  EXPECT_EQ(Send(PIX_DRV_SENDGAMMA, 0x568), 0);
  // Codes answered, not raised, by a next driver pass unchanged.
  LinkNext();
  NextDriver::answer = PIX_ERR_NOPAGE;
  EXPECT_EQ(Send(0x7ABC), PIX_ERR_NOPAGE);
}

TEST_F(DispatchTest, WhileClosingOnlySevenMessagesPass) {
  LinkNext();
  block->dwState = SDK_STATE_CLOSING;
  struct Case {
    uint32_t message;
    bool passes;
  };
  const Case cases[] = {
      {PIX_DRV_GETINST, true},   {PIX_DRV_EXTRADRIVER, true}, {PIX_DRV_EXTRASTACK, true},
      {PIX_DRV_EXTRAPAGE, true}, {PIX_DRV_EXTRAZONE, true},   {PIX_DRV_SDRIVER, false},
      {PIX_TAG_SET_LONG, false}, {PIX_DRV_SETNEXT, false},    {0x7ABC, false},
  };
  for (const Case& c : cases) {
    // Clears the recorded calls, so that the count below belongs to this message alone; the
    // driver's link to the next driver stays.
    NextDriver::Reset();
    const int32_t result = Send(c.message, 0x100, nullptr);
    if (c.passes) {
      EXPECT_EQ(result, 0) << std::hex << c.message;
      EXPECT_EQ(NextDriver::calls.size(), 1u) << std::hex << c.message;
    } else {
      // The refusal comes back widened, so only its 16-bit code is compared.
      EXPECT_EQ(SDKErrorCode16(result), PIX_ERR_CLOSING) << std::hex << c.message;
      EXPECT_TRUE(NextDriver::calls.empty()) << std::hex << c.message;
    }
  }
  // Error texts can still be fetched while the driver is closing.
  char text[128] = {};
  EXPECT_EQ(Send(PIX_DRV_GET_STRING, static_cast<uint32_t>(PIX_ERR_PARAM), text), 0);
  EXPECT_STREQ(text, "Invalid parameter.");
}

TEST_F(DispatchTest, ChainRowIsSetReadAndCleared) {
  SDKDriverLink next = NextDriver::Link(0x4242);
  EXPECT_EQ(Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&next)), 0);
  SDKDriverLink row{};
  EXPECT_EQ(Send(PIX_DRV_GETNEXT, 0, &row), 0);
  EXPECT_EQ(std::memcmp(&row, &next, sizeof row), 0);
  // A null link clears the entry and the handle only, which is enough to unlink the next driver.
  EXPECT_EQ(Send(PIX_DRV_SETNEXT, 0), 0);
  EXPECT_EQ(Send(PIX_DRV_GETNEXT, 0, &row), 0);
  EXPECT_EQ(row.pEntry, nullptr);
  EXPECT_EQ(row.hDriver, 0u);
  EXPECT_EQ(row.dwFirst, next.dwFirst);  // the words stay
  EXPECT_EQ(SDKErrorCode16(Send(PIX_DRV_GETNEXT, 0, nullptr)), PIX_ERR_PARAM);
}

// The next driver gets the message number's low 12 bits.
TEST_F(DispatchTest, UnknownMessagesGoToTheNextDriverWithTheLow12BitsOfTheirNumber) {
  EXPECT_EQ(Send(0x7ABC, 1, nullptr), 0);  // no next driver
  LinkNext();
  NextDriver::answer = 17;
  int payload = 0;
  // The first parameter needs more than 32 bits, so a cut on the way would show. 0x7ABC arrives as
  // 0xABC.
  EXPECT_EQ(Send(0x7ABC, 0x123456789, &payload), 17);
  ASSERT_EQ(NextDriver::calls.size(), 1u);
  EXPECT_EQ(NextDriver::calls[0].handle, 0x777u);
  EXPECT_EQ(NextDriver::calls[0].message, 0xABCu);
  EXPECT_EQ(NextDriver::calls[0].lParam1, 0x123456789u);
  EXPECT_EQ(NextDriver::calls[0].lParam2, &payload);
}

TEST_F(DispatchTest, SetMessagesForwardExceptTheDriversOwnTags) {
  LinkNext();
  NextDriver::answer = 9;
  struct Case {
    uint16_t tag;
    bool forwarded;
  };
  // The cases sit on both edges of the driver's own range: 0x700 to 0x76A stay here, while 0x6FF
  // and 0x76B go on.
  for (const Case& c :
       {Case{0x100, true}, Case{0x6FF, true}, Case{0x700, false}, Case{0x76A, false}, Case{0x76B, true}}) {
    NextDriver::Reset();
    // Reset also clears the answer, so it has to be set again for each case.
    NextDriver::answer = 9;
    // The tag is in the low word of the first parameter. The second one carries the number 5
    // itself, not an address.
    const int32_t result = Send(PIX_TAG_SET_LONG, c.tag | (2u << 16), reinterpret_cast<void*>(5));
    EXPECT_EQ(result, c.forwarded ? 9 : 0) << std::hex << c.tag;
    EXPECT_EQ(NextDriver::calls.size(), c.forwarded ? 1u : 0u) << std::hex << c.tag;
  }
  NextDriver::Reset();
  EXPECT_EQ(Send(PIX_TAG_SET_ASCII, 0x100, const_cast<char*>("x")), 0);
  ASSERT_EQ(NextDriver::calls.size(), 1u);
  EXPECT_EQ(NextDriver::calls[0].message, PIX_TAG_SET_ASCII);
}

TEST_F(DispatchTest, ForwardAnswersZeroWhateverTheNextDriverSays) {
  LinkNext();
  // A window's tags are being taken and its data is waiting.
  driver->m_qScan.SetMaximum(0x7FFFFFFF);
  driver->m_qScan.ResetSemaphore(5);
  // No scan runs in this test, so the data message must be in the queue before PIX_DRV_FORWARD is
  // sent.
  driver->m_qScan.PutBuffer(CreateDataMessage(4));
  driver->m_ScanState = ScanTags;
  NextDriver::answer = PIX_ERR_NOPAGE;
  EXPECT_EQ(Send(PIX_DRV_FORWARD, 0), 0);
  EXPECT_EQ(NextDriver::calls.size(), 1u);
}

TEST_F(DispatchTest, NewDataReentersAsStartDataWhenTheNextDriverTakesIt) {
  LinkNext();
  NextDriver::answer = 1;
  EXPECT_EQ(Send(PIX_DRV_NDATA, 3), 1);
  // A nonzero answer makes the driver send itself PIX_DRV_SDATA, which reaches the next driver as
  // a second call. After the Reset below the answer is 0 and the second call does not happen.
  ASSERT_EQ(NextDriver::calls.size(), 2u);
  EXPECT_EQ(NextDriver::calls[0].message, PIX_DRV_NDATA);
  EXPECT_EQ(NextDriver::calls[1].message, PIX_DRV_SDATA);
  NextDriver::Reset();
  EXPECT_EQ(Send(PIX_DRV_NDATA, 3), 0);
  EXPECT_EQ(NextDriver::calls.size(), 1u);
}

TEST_F(DispatchTest, NewLevelsLinkTheNextDriversRowsAndNestThreeDeep) {
  // The instance's own entry gets the start message of each level.
  block->link.pEntry = &OwnEntry;
  g_OwnEntryMessages.clear();
  LinkNext();
  const uint32_t levels[] = {PIX_DRV_NSTACK, PIX_DRV_NPAGE, PIX_DRV_NZONE};
  for (int i = 0; i < 3; ++i) {
    NextDriver::Reset();
    SDKDriverLink own{};
    // A different word per level shows which row the next driver filled.
    NextDriver::linkWord = 0x100 + i;
    EXPECT_EQ(Send(levels[i], 0, &own), 0);
    EXPECT_EQ(own.hDriver, handle);
    EXPECT_EQ(own.pEntry, &OwnEntry);
    // The start message of a level is its new message plus 0x10.
    EXPECT_EQ(g_OwnEntryMessages.back(), levels[i] + 0x10);
    EXPECT_EQ(driver->m_nNextIndex, i + 1);
    ASSERT_EQ(NextDriver::calls.size(), 1u);
    EXPECT_EQ(NextDriver::calls[0].message, levels[i]);
    // The next driver writes its link straight into the row of the new level. Row 0 holds the
    // driver's own next driver, so the stack uses row 1, the page row 2 and the zone row 3.
    EXPECT_EQ(NextDriver::calls[0].lParam2, &driver->m_Next[i + 1]);
    EXPECT_EQ(driver->m_Next[i + 1].dwFirst, 0x100u + i);
  }
  // A fourth level would need a fifth row: an error, nothing written.
  const SDKDriverLink rows[4] = {driver->m_Next[0], driver->m_Next[1], driver->m_Next[2], driver->m_Next[3]};
  NextDriver::Reset();
  SDKDriverLink own{};
  EXPECT_EQ(SDKErrorCode16(Send(PIX_DRV_NZONE, 0, &own)), PIX_ERR_SOFTWARE);
  EXPECT_TRUE(NextDriver::calls.empty());
  EXPECT_EQ(driver->m_nNextIndex, 3);
  EXPECT_EQ(std::memcmp(rows, driver->m_Next, sizeof rows), 0);

  // Ending the levels unwinds the rows.
  const uint32_t ends[] = {PIX_DRV_EZONE, PIX_DRV_EPAGE, PIX_DRV_ESTACK};
  // Levels end in reverse order: the zone clears row 3 and puts the index back to 2, the page
  // clears row 2, the stack row 1.
  for (int i = 0; i < 3; ++i) {
    NextDriver::Reset();
    EXPECT_EQ(Send(ends[i]), 0);
    EXPECT_EQ(NextDriver::calls.size(), 1u);
    EXPECT_EQ(driver->m_nNextIndex, 2 - i);
    EXPECT_EQ(driver->m_Next[3 - i].hDriver, 0u);
  }
  EXPECT_NE(driver->m_Next[0].hDriver, 0u);  // the driver's own next stays
}

TEST_F(DispatchTest, NewLevelWithoutNextDriverOnlyCopiesTheOwnLink) {
  SDKDriverLink own{};
  EXPECT_EQ(Send(PIX_DRV_NSTACK, 0, &own), 0);
  EXPECT_EQ(own.hDriver, handle);
  EXPECT_EQ(driver->m_nNextIndex, 0);
  // No row was taken for this level, so there is none to give back, and ending it still succeeds.
  EXPECT_EQ(Send(PIX_DRV_ESTACK), 0);
}

TEST_F(DispatchTest, ErrorStringsFromResourcesRuntimeOrTheDriverThatRaisedThem) {
  char text[128] = {};
  EXPECT_EQ(Send(PIX_DRV_GET_STRING, static_cast<uint32_t>(PIX_ERR_BATCHSEP), text), 0);
  EXPECT_STREQ(text, "This application does not support batch separation.");
  // The low word 0 equals this driver's own error word, so the text comes from here without asking
  // the chain.
  EXPECT_EQ(Send(PIX_DRV_GET_STRING, 0xEE6B0000u, text), 0);
  EXPECT_STREQ(text, "Invalid parameter.");
  // A code widened by another driver's word goes to the chain first.
  LinkNext();
  // Word 5 is not this driver's, and the next driver's answer of 0 counts as having supplied the
  // text.
  EXPECT_EQ(Send(PIX_DRV_GET_STRING, 0xEE6B0005u, text), 0);
  ASSERT_EQ(NextDriver::calls.size(), 1u);
  EXPECT_EQ(NextDriver::calls[0].lParam1, 0xEE6B0005u);
  // ...and comes back to this driver when the chain has no text for it.
  NextDriver::Reset();
  NextDriver::answer = PIX_ERR_PARAM;
  // Old text in the buffer makes sure that the fallback really writes its own.
  std::strcpy(text, "stale");
  EXPECT_EQ(Send(PIX_DRV_GET_STRING, 0xEE6B0005u, text), 0);
  EXPECT_STREQ(text, "Invalid parameter.");
}

// A settings dialog that fails to open answers its error and leaves no
// dialog marked as running (later boxes would be owned by a window that is
// gone).
TEST_F(DispatchTest, ADialogThatFailsIsNoLongerMarkedRunning) {
  // The second callback throws as soon as the dialog's control classes are requested, so each
  // dialog fails while opening.
  static const SDKDialogSystemC failing{nullptr, []() -> SDKControlClassesC* { SDKThrow(PIX_ERR_MEMORY); }, nullptr,
                                        nullptr, nullptr};
  SDKSetDialogSystem(&failing);
  for (uint32_t message : {PIX_DRV_SET_DIALOG, PIX_DRV_SET_MORE, PIX_DRV_AREA_DIALOG}) {
    EXPECT_EQ(SDKErrorCode16(Send(message, 0, nullptr)), PIX_ERR_MEMORY) << message;
    EXPECT_EQ(driver->m_dwDialogActive, 0u) << message;
  }
  // The dialog system is a global setting, so it is taken back before the failing one can affect
  // later tests.
  SDKSetDialogSystem(nullptr);
}

TEST_F(DispatchTest, CounterMessagesWithoutTheirTagFailAlike) {
  char text[64] = "1,2";
  // The test driver has no counter tags, so reading and setting must fail with the same code.
  EXPECT_EQ(SDKErrorCode16(Send(PIX_DRV_GET_COUNTER_TAGS, sizeof text, text)), PIX_ERR_PARAM);
  EXPECT_EQ(SDKErrorCode16(Send(PIX_DRV_SET_COUNTER_TAGS, 0, text)), PIX_ERR_PARAM);
}

TEST_F(DispatchTest, MessagesWithoutACaseAndWithoutNextDriverAnswerZero) {
  for (uint32_t message : {0x105u, 0x7FFu, 0x1222u, 0xF00u}) EXPECT_EQ(Send(message, 1, nullptr), 0) << message;
}

}  // namespace
