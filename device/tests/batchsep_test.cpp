// Job separation rules: patch actions, the batch-status steps of recorded
// separators over consecutive pages, and the blank separator page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/batchseprules.h"

namespace vz {
namespace {

TEST(BatchSepTest, PatchCodeActions) {
  struct Case {
    int32_t patch, detect, action;
  } cases[] = {
      {9, 1, kJobSepPage},    {10, 6, kJobSepPage},       {9, 0, kJobSepPage},        {11, 1, kJobSepNoPage},
      {26, 3, kJobSepNoPage}, {11, 2, kJobSepPageResume}, {26, 4, kJobSepPageResume}, {11, 6, kJobSepPageResume},
      {11, 0, kJobSepNone},   {11, 7, kJobSepNone},       {12, 1, kJobSepNone},       {-1, 2, kJobSepNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PatchCodeAction(c.patch, c.detect), c.action) << "patch " << c.patch << ", DetectJobSep " << c.detect;
}

// One page start after another: what each reports, starting from a patch
// sheet found in the read-ahead or from a recorded separator.
TEST(BatchSepTest, SeparatorOverConsecutivePages) {
  struct Page {
    bool otherSideDue;
    bool separator, page;
    int32_t reported;  // DetectJobSep told to the application (when separator)
  };
  struct Case {
    const char* what;
    int32_t detectJobSep;
    int32_t patchType;  // 0: a separator recorded by HandleBatchSep instead
    int records;        // HandleBatchSep calls before the first page
    std::vector<Page> pages;
    int32_t finalStatus;
  } cases[] = {
      {"patch 11, no eject: reported, no page", 1, 11, 0, {{false, true, false, 1}, {false, false, false, 0}}, 0},
      {"patch 11, eject: handed out as a page", 2, 11, 0, {{false, true, true, 2}}, 0},
      {"patch 9, stop no eject: page, reported as eject", 3, 9, 0, {{false, true, true, 4}}, 0},
      {"patch 11 on a duplex front: waits for the back",
       1,
       11,
       0,
       {{true, false, false, 0}, {false, true, false, 1}},
       0},
      {"recorded, eject mode: this page, then the next batch opens",
       2,
       0,
       1,
       {{false, true, true, 2}, {false, false, false, 0}, {false, false, false, 0}},
       0},
      {"recorded twice: still one separator", 4, 0, 2, {{false, true, true, 4}, {false, false, false, 0}}, 0},
      {"recorded, no eject mode: a separator page", 3, 0, 1, {{false, true, true, 4}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchSepState s;
    s.detectJobSepAtBatchStart = c.detectJobSep;
    if (c.patchType) {
      s.jobSepState = PatchCodeAction(c.patchType, c.detectJobSep);
      s.jobSepTime = 77;
    }
    for (int i = 0; i < c.records; ++i) RecordSeparator(s);
    if (c.records) {
      EXPECT_TRUE(s.thisPageIsJobSeparator);
    }
    uint32_t now = 1000;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i));
      const Page& p = c.pages[i];
      const SeparatorDecision d = DecideSeparator(s, p.otherSideDue, now += 100);
      EXPECT_EQ(d.separator, p.separator);
      EXPECT_EQ(d.page, p.page);
      if (d.separator) {
        EXPECT_EQ(d.reportedDetectJobSep, p.reported);
        EXPECT_EQ(s.jobSepState, kJobSepNone);
        EXPECT_EQ(s.jobSepTime, 0u);
      }
      // A page found by the read-ahead restarts its buffer's clock.
      if (d.page && c.patchType) {
        EXPECT_EQ(s.blankSkipTime, now);
      }
    }
    EXPECT_EQ(s.batchSepStatus, c.finalStatus);
  }
}

TEST(BatchSepTest, BatchStatusSteps) {
  BatchSepState s;
  s.detectJobSepAtBatchStart = 2;
  RecordSeparator(s);
  EXPECT_EQ(s.batchSepStatus, BATCHSEP_ENDAFTERSHEET);
  DecideSeparator(s, false, 1);
  EXPECT_EQ(s.batchSepStatus, BATCHSEP_NEXTBATCHSEP);
  // A separator met while the next batch is about to open cancels it.
  RecordSeparator(s);
  EXPECT_EQ(s.batchSepStatus, BATCHSEP_NONE);

  // The resuming patch action sends the read-ahead back to the buffer.
  BatchSepState r;
  r.detectJobSepAtBatchStart = 5;
  r.jobSepState = PatchCodeAction(26, 5);
  EXPECT_TRUE(DecideSeparator(r, false, 1).resumeReadAhead);
  EXPECT_EQ(r.separatorPageState, kSeparatorPageNone);

  BatchSepState n;
  n.detectJobSepAtBatchStart = 1;
  n.jobSepState = kJobSepNoPage;
  DecideSeparator(n, false, 1);
  EXPECT_EQ(n.separatorPageState, kSeparatorWithoutPage);
}

TEST(BatchSepTest, SeparatorPage) {
  struct Case {
    SeparatorPageInputs page;
    uint64_t bytes;
    uint64_t whole;
    uint32_t rest;
  } cases[] = {
      {{5000, 7000, 1, 8}, 35000000, 33, 396992},
      {{1, 1, 1, 1}, 4, 0, 4},               // one bit still takes a 4-byte line
      {{1700, 1, 3, 8}, 1700 * 3, 0, 5100},  // one line for a plain ISIS host
      {{1024, 1024, 1, 8}, 1048576, 1, 0},   // exactly one chunk
      {{-5, 100, 1, 8}, 0, 0, 0},
      {{100, 100, 0, 8}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page.width) + "x" + std::to_string(c.page.length));
    const uint64_t bytes = SeparatorPageBytes(c.page);
    EXPECT_EQ(bytes, c.bytes);
    const SeparatorChunks chunks = CutSeparatorPage(bytes);
    EXPECT_EQ(chunks.wholeChunks, c.whole);
    EXPECT_EQ(chunks.rest, c.rest);
  }
  // White: no bit set for bitonal data, full brightness for grey and colour.
  EXPECT_EQ(SeparatorFillByte(1), 0x00);
  EXPECT_EQ(SeparatorFillByte(4), 0xFF);
  EXPECT_EQ(SeparatorFillByte(8), 0xFF);
}

// A patch sheet found in the read-ahead, through the owner, then the page
// start that reports it: a side without lines does not make the page a
// separator, and a patch without action leaves no timer running.
TEST(BatchSepTest, PatchFoundThenReported) {
  struct Case {
    int32_t patch, detect;
    bool sideHasImage;
    int32_t action;
    bool separatorPage;
    bool reported;
  } cases[] = {
      {11, 2, true, kJobSepPageResume, true, true},
      {11, 1, false, kJobSepNoPage, false, true},
      {12, 1, true, kJobSepNone, true, false},  // any patch marks the page
      {0, 1, true, kJobSepNone, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("patch " + std::to_string(c.patch) + ", DetectJobSep " + std::to_string(c.detect));
    BatchSeparation sep;
    sep.State().detectJobSepAtBatchStart = c.detect;
    sep.State().blankSkipTime = 5;
    sep.PatchFound(c.patch, c.sideHasImage, 900);
    EXPECT_EQ(sep.State().jobSepState, c.action);
    EXPECT_EQ(sep.State().jobSepTime, c.action != kJobSepNone ? 900u : 0u);
    EXPECT_EQ(sep.State().thisPageIsJobSeparator, c.separatorPage);
    EXPECT_EQ(sep.State().blankSkipTime, 0u);
    const SeparatorDecision d = sep.Decide(false, 1000);
    EXPECT_EQ(d.separator, c.reported);
    EXPECT_EQ(d.resumeReadAhead, c.action == kJobSepPageResume);
    EXPECT_EQ(sep.State().jobSepState, kJobSepNone);
  }
  // A separator recorded from another thread while the page start holds the
  // lock waits for it.
  BatchSeparation sep;
  std::unique_lock held(sep.Lock());
  std::thread other([&] { sep.Record(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sep.State().batchSepStatus, BATCHSEP_NONE);
  held.unlock();
  other.join();
  EXPECT_EQ(sep.State().batchSepStatus, BATCHSEP_ENDAFTERSHEET);
}

}  // namespace
}  // namespace vz
