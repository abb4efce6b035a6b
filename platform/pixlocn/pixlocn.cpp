// Stand-in for the ISIS localisation library. A driver hands over its
// ".loc" file; while a driver is active, English texts are looked up in
// that driver's table and come back unchanged when it has no translation.
//
// .loc format (our own): one translation per line, "English=Localised";
// lines that are empty or begin with ';' are ignored; "\n" and "\t" in
// either side stand for a line break and a tab. A line "[1031]" (decimal,
// or "[0x407]") begins the translations of that language; the lines before
// any such line hold for every language. A language's own line wins over
// one for every language.
#define VZ_BUILDING_ISISRT
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/isisrt.h"

namespace {

// The translations of one file: for every language (key 0) and per language.
using Table = std::map<std::string, std::string>;
using FileTables = std::map<uint16_t, Table>;

std::mutex g_Mutex;
std::map<std::string, FileTables> g_Tables;  // by module, upper case
std::string g_Active;
uint16_t g_Language = 0;  // set through #60; 0: the user's interface language

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 't')) {
      out += s[i + 1] == 'n' ? '\n' : '\t';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "[1031]" or "[0x407]": the language it names; 0 for anything else.
uint16_t SectionLanguage(const std::string& line) {
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return 0;
  const std::string inner = line.substr(1, line.size() - 2);
  char* end = nullptr;
  const unsigned long id = std::strtoul(inner.c_str(), &end, 0);
  if (inner.empty() || *end != '\0' || id == 0 || id > 0xFFFF) return 0;
  return static_cast<uint16_t>(id);
}

// The module whose file this is: its base name without extension.
std::string ModuleOf(const std::string& path) {
  size_t start = path.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  const size_t dot = path.find('.', start);
  return Upper(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
}

std::string OwnFolder() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnFolder), &self);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(self, path, sizeof path);
  std::string folder(path);
  const size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

uint16_t CurrentLanguage() { return g_Language ? g_Language : GetUserDefaultUILanguage(); }

// The translation of a text in the active module's table, under the lock.
const std::string* Find(const std::string& english) {
  const auto file = g_Tables.find(g_Active);
  if (file == g_Tables.end()) return nullptr;
  for (uint16_t language : {CurrentLanguage(), uint16_t{0}}) {
    const auto table = file->second.find(language);
    if (table == file->second.end()) continue;
    const auto entry = table->second.find(english);
    if (entry != table->second.end()) return &entry->second;
  }
  return nullptr;
}

bool IsClass(HWND window, const char* name) {
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  return lstrcmpiA(cls, name) == 0;
}

// A child whose text is its caption: a button of any kind, or a static that
// shows text (not a picture, a frame or a line).
bool HasCaption(HWND child) {
  if (IsClass(child, "Button")) return true;
  if (!IsClass(child, "Static")) return false;
  const LONG type = GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
  return type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
}

bool Translate(HWND window) {
  char text[512] = {};
  if (GetWindowTextA(window, text, sizeof text) <= 0) return false;
  std::string local;
  {
    std::lock_guard<std::mutex> lock(g_Mutex);
    const std::string* found = Find(text);
    if (!found) return false;
    local = *found;
  }
  SetWindowTextA(window, local.c_str());
  return true;
}

}  // namespace

// The file is looked for as named, then beside the runtime's own DLL (where
// the driver DLLs live). A missing file is no error: the driver stays English.
ISISRT_API int32_t PixLocSetFile(const char* fileName) {
  if (!fileName || !*fileName) return PIX_ERR_PARAM;
  std::ifstream in(fileName);
  if (!in) in.open(OwnFolder() + fileName);
  FileTables tables;
  uint16_t language = 0;
  bool skipping = false;  // under a header that names no language
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The lines under a header that names no language belong to none.
      language = SectionLanguage(line);
      skipping = language == 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || skipping) continue;
    tables[language][Unescape(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Tables[ModuleOf(fileName)] = std::move(tables);
  return 0;
}

ISISRT_API const void* PixLocLookup(const char* english, int32_t* length) {
  if (length) *length = 0;
  if (!english) return nullptr;
  std::lock_guard<std::mutex> lock(g_Mutex);
  const std::string* entry = Find(english);
  if (!entry) return nullptr;
  if (length) *length = static_cast<int32_t>(entry->size() + 1);
  return entry;  // map nodes stay put while the table lives
}

ISISRT_API void PixLocCopy(char* buffer, const void* entry, int32_t length) {
  if (!buffer || length <= 0) return;
  buffer[0] = '\0';
  if (!entry) return;
  std::lock_guard<std::mutex> lock(g_Mutex);
  const auto* text = static_cast<const std::string*>(entry);
  const size_t n = std::min(text->size(), static_cast<size_t>(length - 1));
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
}

// The language asked for through #60, else the user's interface language.
ISISRT_API uint16_t PixLocGetLanguage() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return CurrentLanguage();
}

// 0 goes back to the user's interface language.
ISISRT_API void PixLocSetLanguage(uint16_t language) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Language = language;
}

// The caption of the dialog and of its own buttons and text statics. The
// driver's custom controls sit between the dialog and their standard
// controls and translate what they show themselves.
ISISRT_API int32_t PixLocDialog(void* dialog) {
  HWND window = static_cast<HWND>(dialog);
  if (!window || !IsWindow(window)) return PIX_ERR_PARAM;
  int32_t translated = Translate(window) ? 1 : 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (HasCaption(child) && Translate(child)) ++translated;
  return translated;
}

ISISRT_API void PixLocSetActive(const char* moduleName) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Active = moduleName ? Upper(moduleName) : std::string();
}
