/*
 * Checks that prompts can be answered without showing a box, either by an installed handler or by
 * unattended mode. Both settings outlive a single test, so the tests that depend on one set it
 * before they prompt. The last test leaves unattended mode switched on.
 */
#include "isis/sdkprompt.h"

#include <gtest/gtest.h>

namespace {

TEST(PromptTest, HandlerAnswersAndSeesTheRequest) {
  SDKPromptRequest seen{};
  // The lambda refers to a local of this test, so it must be swapped out before the test returns;
  // the previous handler is kept for that.
  auto previous = SDKSetPromptHandler([&seen](const SDKPromptRequest& r) {
    seen = r;
    return SDK_ANSWER_RETRY;
  });
  const int owner = 0;
  EXPECT_EQ(SDKPrompt(const_cast<int*>(&owner), "Scanner does not answer.", "Scanner",
                      SDK_PROMPT_RETRYCANCEL | SDK_PROMPT_ICONWARNING),
            SDK_ANSWER_RETRY);
  EXPECT_EQ(seen.owner, &owner);
  EXPECT_EQ(seen.text, "Scanner does not answer.");
  EXPECT_EQ(seen.caption, "Scanner");
  EXPECT_EQ(seen.style, SDK_PROMPT_RETRYCANCEL | SDK_PROMPT_ICONWARNING);
  // Restoring hands back the handler being replaced, here the lambda, so it must not be empty.
  auto mine = SDKSetPromptHandler(previous);
  EXPECT_TRUE(static_cast<bool>(mine));
}

TEST(PromptTest, UnattendedAnswersTheDefaultButton) {
  struct Case {
    uint32_t style;
    int32_t answer;
  };
  // The DEFBUTTON flag picks by position in the button set: DEFBUTTON2 is No for YESNO but Retry
  // for ABORTRETRYIGNORE. Without the flag the first button counts.
  const Case cases[] = {
      {SDK_PROMPT_OK | SDK_PROMPT_ICONINFORMATION, SDK_ANSWER_OK},
      {SDK_PROMPT_OKCANCEL, SDK_ANSWER_OK},
      {SDK_PROMPT_OKCANCEL | SDK_PROMPT_DEFBUTTON2, SDK_ANSWER_CANCEL},
      {SDK_PROMPT_YESNO, SDK_ANSWER_YES},
      {SDK_PROMPT_YESNO | SDK_PROMPT_DEFBUTTON2, SDK_ANSWER_NO},
      {SDK_PROMPT_YESNOCANCEL | SDK_PROMPT_DEFBUTTON3, SDK_ANSWER_CANCEL},
      {SDK_PROMPT_ABORTRETRYIGNORE | SDK_PROMPT_DEFBUTTON2, SDK_ANSWER_RETRY},
      {SDK_PROMPT_RETRYCANCEL, SDK_ANSWER_RETRY},
  };
  SDKSetPromptHandler(nullptr);
  SDKSetPromptUnattended(true);
  for (const Case& c : cases) EXPECT_EQ(SDKPrompt(nullptr, "t", "c", c.style), c.answer) << c.style;
}

TEST(PromptTest, AnswersWithoutABoxOnlyWhenAHandlerOrUnattendedModeAnswers) {
  SDKSetPromptHandler(nullptr);
  SDKSetPromptUnattended(false);
  EXPECT_FALSE(SDKPromptAnswersWithoutBox());
  SDKSetPromptUnattended(true);
  EXPECT_TRUE(SDKPromptAnswersWithoutBox());
  SDKSetPromptUnattended(false);
  auto previous = SDKSetPromptHandler([](const SDKPromptRequest&) { return SDK_ANSWER_OK; });
  EXPECT_TRUE(SDKPromptAnswersWithoutBox());
  SDKSetPromptHandler(previous);
  SDKSetPromptUnattended(true);
}

}  // namespace
