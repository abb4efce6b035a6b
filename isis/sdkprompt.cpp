// The prompt function: handler, unattended answer or a real box.
#include "isis/sdkprompt.h"

#include <iterator>
#include <mutex>
#include <optional>

#include "isis/sdkprint.h"

namespace {

// Guards both variables below. It is not recursive, so no function here may call
// SDKIsPromptUnattended or SDKSetPromptHandler while holding it.
std::mutex g_PromptMutex;
SDKPromptHandler g_PromptHandler;
// Empty until it is set or first asked for. After that the platform default is kept, so a later
// change of the environment is not noticed.
std::optional<bool> g_bUnattended;

}  // namespace

int32_t SDKPromptDefaultAnswer(uint32_t style) {
  // Rows follow the button bits, columns the default button. Sets with fewer than three buttons
  // repeat their last one, so OKCANCEL with DEFBUTTON3 answers CANCEL.
  static const int32_t kButtons[][3] = {
      {SDK_ANSWER_OK, SDK_ANSWER_OK, SDK_ANSWER_OK},           {SDK_ANSWER_OK, SDK_ANSWER_CANCEL, SDK_ANSWER_CANCEL},
      {SDK_ANSWER_ABORT, SDK_ANSWER_RETRY, SDK_ANSWER_IGNORE}, {SDK_ANSWER_YES, SDK_ANSWER_NO, SDK_ANSWER_CANCEL},
      {SDK_ANSWER_YES, SDK_ANSWER_NO, SDK_ANSWER_NO},          {SDK_ANSWER_RETRY, SDK_ANSWER_CANCEL, SDK_ANSWER_CANCEL},
  };
  const uint32_t buttons = style & SDK_PROMPT_BUTTON_MASK;
  // Style 0x104 gives row 4 (YESNO) and column 1, so the answer is NO.
  const uint32_t def = (style & SDK_PROMPT_DEFBUTTON_MASK) >> 8;
  if (buttons >= std::size(kButtons) || def > 2) return SDK_ANSWER_OK;
  return kButtons[buttons][def];
}

void SDKSetPromptUnattended(bool unattended) {
  std::lock_guard<std::mutex> lock(g_PromptMutex);
  g_bUnattended = unattended;
}

bool SDKIsPromptUnattended() {
  std::lock_guard<std::mutex> lock(g_PromptMutex);
  if (!g_bUnattended) g_bUnattended = SDKPromptDefaultUnattended();
  return *g_bUnattended;
}

SDKPromptHandler SDKSetPromptHandler(SDKPromptHandler handler) {
  std::lock_guard<std::mutex> lock(g_PromptMutex);
  SDKPromptHandler previous = std::move(g_PromptHandler);
  g_PromptHandler = std::move(handler);
  return previous;
}

bool SDKPromptAnswersWithoutBox() {
  {
    // The inner block releases the lock before SDKIsPromptUnattended takes it again.
    std::lock_guard<std::mutex> lock(g_PromptMutex);
    if (g_PromptHandler) return true;
  }
  return SDKIsPromptUnattended();
}

int32_t SDKPrompt(void* owner, const char* text, const char* caption, uint32_t style) {
  SDKPromptRequest request{owner, text ? text : "", caption ? caption : "", style};
  SDKPromptHandler handler;
  {
    // Calls a copy outside the lock, so a handler may itself prompt or replace the handler without
    // a deadlock.
    std::lock_guard<std::mutex> lock(g_PromptMutex);
    handler = g_PromptHandler;
  }
  int32_t answer;
  const char* how;
  if (handler) {
    answer = handler(request);
    how = "handler";
  } else if (SDKIsPromptUnattended()) {
    answer = SDKPromptDefaultAnswer(style);
    how = "unattended";
  } else {
    answer = SDKPromptShowBox(request);
    how = "box";
  }
  SDKDebugPrintUnknown("Prompt [%s] \"%s\" answered %d (%s)", request.caption.c_str(), request.text.c_str(), answer,
                       how);
  return answer;
}
