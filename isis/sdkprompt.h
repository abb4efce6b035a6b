// The one function through which every box, prompt or question that the
// driver shows on its own goes. A test (or a host) can answer it through a
// handler; an unattended process answers with the box's default button and
// never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Style bits and answers: the values of the Win32 message box, so Windows
// code may pass its MB_ and ID constants unchanged.
enum : uint32_t {
  SDK_PROMPT_OK = 0x0,
  SDK_PROMPT_OKCANCEL = 0x1,
  SDK_PROMPT_ABORTRETRYIGNORE = 0x2,
  SDK_PROMPT_YESNOCANCEL = 0x3,
  SDK_PROMPT_YESNO = 0x4,
  SDK_PROMPT_RETRYCANCEL = 0x5,
  SDK_PROMPT_BUTTON_MASK = 0xF,
  SDK_PROMPT_ICONERROR = 0x10,
  SDK_PROMPT_ICONQUESTION = 0x20,
  SDK_PROMPT_ICONWARNING = 0x30,
  SDK_PROMPT_ICONINFORMATION = 0x40,
  SDK_PROMPT_DEFBUTTON2 = 0x100,
  SDK_PROMPT_DEFBUTTON3 = 0x200,
  SDK_PROMPT_DEFBUTTON_MASK = 0xF00,
};
enum : int32_t {
  SDK_ANSWER_OK = 1,
  SDK_ANSWER_CANCEL = 2,
  SDK_ANSWER_ABORT = 3,
  SDK_ANSWER_RETRY = 4,
  SDK_ANSWER_IGNORE = 5,
  SDK_ANSWER_YES = 6,
  SDK_ANSWER_NO = 7,
};

struct SDKPromptRequest {
  void* owner;  // owner window (HWND) or null
  std::string text;
  std::string caption;
  uint32_t style;  // SDK_PROMPT_ bits (Win32 MB_ values)
};

using SDKPromptHandler = std::function<int32_t(const SDKPromptRequest&)>;

// Shows the box (or asks the handler) and returns the answer (SDK_ANSWER_).
int32_t SDKPrompt(void* owner, const char* text, const char* caption, uint32_t style);

// Installs a handler that answers every prompt of the process; an empty
// handler restores the default. Returns the previous handler.
SDKPromptHandler SDKSetPromptHandler(SDKPromptHandler handler);

// The answer of the default button of a style: what an unattended process
// answers.
int32_t SDKPromptDefaultAnswer(uint32_t style);

// Unattended: no box is shown, every prompt gets its default answer. On by
// default in the native build; on Windows when the environment variable
// VZ_UNATTENDED is set to anything but "0", or when set here.
void SDKSetPromptUnattended(bool unattended);
bool SDKIsPromptUnattended();

// True when SDKPrompt answers without showing a window: a handler is
// installed or the process runs unattended. A dialog of an outside
// component that the driver would open is then asked through SDKPrompt
// instead, so that no host waits on a window nobody sees.
bool SDKPromptAnswersWithoutBox();

// Platform part: shows a real box (Windows) or answers by default (native).
int32_t SDKPromptShowBox(const SDKPromptRequest& request);
bool SDKPromptDefaultUnattended();
