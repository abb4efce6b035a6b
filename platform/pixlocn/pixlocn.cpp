// Stand-in for the ISIS localisation library. A driver hands over its
// ".loc" file; while a driver is active, English texts are looked up in
// that driver's table and come back unchanged when it has no translation.
//
// .loc format (our own): one translation per line, "English=Localised";
// lines that are empty or begin with ';' are ignored; "\n" and "\t" in
// either side stand for a line break and a tab.
#define VZ_BUILDING_ISISRT
#include <windows.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/isisrt.h"

namespace {

std::mutex g_Mutex;
std::map<std::string, std::map<std::string, std::string>> g_Tables;  // by module, upper case
std::string g_Active;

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

}  // namespace

// The file is looked for as named, then beside the runtime's own DLL (where
// the driver DLLs live). A missing file is no error: the driver stays English.
ISISRT_API int32_t PixLocSetFile(const char* fileName) {
  if (!fileName || !*fileName) return PIX_ERR_PARAM;
  std::ifstream in(fileName);
  if (!in) in.open(OwnFolder() + fileName);
  std::map<std::string, std::string> table;
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    table[Unescape(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Tables[ModuleOf(fileName)] = std::move(table);
  return 0;
}

ISISRT_API const void* PixLocLookup(const char* english, int32_t* length) {
  if (length) *length = 0;
  if (!english) return nullptr;
  std::lock_guard<std::mutex> lock(g_Mutex);
  const auto table = g_Tables.find(g_Active);
  if (table == g_Tables.end()) return nullptr;
  const auto entry = table->second.find(english);
  if (entry == table->second.end()) return nullptr;
  if (length) *length = static_cast<int32_t>(entry->second.size() + 1);
  return &entry->second;  // map nodes stay put while the table lives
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

// The user's interface language: the stand-in's tables carry no language of
// their own.
ISISRT_API uint16_t PixLocGetLanguage() { return GetUserDefaultUILanguage(); }

ISISRT_API void PixLocSetActive(const char* moduleName) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Active = moduleName ? Upper(moduleName) : std::string();
}
