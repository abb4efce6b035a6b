// The panel's message texts: the language message file beside the program,
// else the string table.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "deskpanel/panelapp.h"

namespace vz::panel {
namespace {

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result equal to the buffer size means the path was cut short, so it counts as a failure and
  // yields an empty folder.
  if (n == 0 || n >= MAX_PATH) return {};
  std::string s(path, n);
  const size_t slash = s.find_last_of('\\');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

std::string ToAnsi(std::u16string_view w) {
  if (w.empty()) return {};
  // The first call only measures. The length is passed explicitly, so no terminator is counted and
  // the string gets exactly n bytes.
  const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(w.data()), int(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(size_t(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(w.data()), int(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

std::optional<std::string> TableText(int id) {
  char b[kMessageTextChars + 1];
  const int n = LoadStringA(App().instance, UINT(id), b, sizeof b);
  // LoadStringA returns 0 for an id that is not in the table, which becomes "no text" here and not
  // an empty string.
  if (n <= 0) return std::nullopt;
  return std::string(b, size_t(n));
}

}  // namespace

void LoadMessageTexts() {
  uint32_t language = 0x0409;
  {
    LinkLibrary link;
    // Without the driver's language function the preset language stays in force.
    if (link.GetDriverLangID) language = uint32_t(link.GetDriverLangID());
  }
  const std::string folder = ProgramFolder();
  std::string path;
  // The first existing name wins. If none of the three exists, path keeps the last one and the
  // open below fails, leaving the messages unset.
  for (int attempt = 0; attempt < 3; ++attempt) {
    path = folder + "\\" + MessageFileName(MessageFileLanguage(language, attempt));
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) break;
  }
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  // One read of at most kMessageFileMaxRead bytes; the vector is then cut to what arrived, so the
  // parser sees no padding.
  std::vector<uint8_t> bytes(kMessageFileMaxRead);
  DWORD read = 0;
  const BOOL ok = ReadFile(f, bytes.data(), DWORD(bytes.size()), &read, nullptr);
  CloseHandle(f);
  if (!ok || read == 0) return;
  bytes.resize(read);
  App().messages = std::make_unique<MessageFile>(MessageFile::Parse(bytes, ToAnsi));
  Trace("message file %s: %u texts", path.c_str(), unsigned(App().messages->size()));
}

// The messages pointer may be null here, when no file was loaded.
MessageLookup GetMessageText(int id) { return LookUpText(id, App().messages.get(), TableText); }

std::string FormatText(int id) {
  const auto builtIn = TableText(id);
  std::optional<std::string> file;
  if (App().messages) file = App().messages->Find(id);
  // The file's text may be absent and a missing table text is passed as empty, so ChooseFormat
  // gets both candidates and makes the choice.
  return ChooseFormat(file, builtIn.value_or(""));
}

std::string DriverSection() {
  const MessageLookup t = GetMessageText(28);
  return t.found ? t.text : std::string();
}

}  // namespace vz::panel
