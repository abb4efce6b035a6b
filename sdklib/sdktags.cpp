// The driver's tag interface: the tag and choice operations of the ISIS
// messages (carried out by the portable tag table), the scan-thread test,
// tag files in SETSCAN.INI, and the small services the tags call on the
// driver.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "isis/sdkprint.h"
#include "isis/tagnumbers.h"
#include "platform/isisrt.h"
#include "sdklib/initext.h"
#include "sdklib/sdkdrvr.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module, for its file name

namespace {

// A rational answer into the caller's optional numerator and denominator.
void SplitRational(const SDKRationalC& r, int32_t* num, int32_t* den) {
  if (num) *num = static_cast<int32_t>(r.Num());
  if (den) *den = static_cast<int32_t>(r.Den());
}
}  // namespace

// ---- the table's view of this driver --------------------------------------

bool SDKDriverTagTableC::IsScanThread() const { return m_pDriver->IsScanThread(); }
bool SDKDriverTagTableC::IsScanning() const { return m_pDriver->m_bScanning; }
SDKTagTableC::ChoiceContext SDKDriverTagTableC::CurrentChoiceContext() const {
  return ChoiceContext{m_pDriver->m_dwDialogActive != 0, m_pDriver->m_dwDialogFlags, m_pDriver->m_nDialogNumber};
}

std::string SDKDriverTagTableC::Translate(const char* text) const {
  if (!text) return std::string();
  SDKDriverLockC lock(m_pDriver);
  // A text the localisation library does not know stays whole: a long text
  // value (a filter chain's settings) is not cut to a text buffer's size.
  int32_t length = 0;
  if (!PixLocLookup(text, &length) || length <= 0) return text;
  char buffer[kSDKTempBufferSize];
  SDKLocalize(text, buffer, sizeof buffer);
  return buffer;
}

bool SDKDriverBaseC::IsScanThread() const {
  const uint32_t self = GetCurrentThreadId();
  return self == m_dwScanThreadId || self == m_dwDialogTimerThreadId;
}

// ---- registration and lookups ---------------------------------------------

void SDKDriverBaseC::AddTag(SDKTagBaseC* tag) { m_Tags.AddTag(tag); }
SDKTagBaseC* SDKDriverBaseC::FindTag(uint16_t tag) { return m_Tags.FindTag(tag); }
SDKTagBaseC* SDKDriverBaseC::FindTagNE(uint16_t tag) { return m_Tags.FindTagNE(tag); }
SDKTagBaseC* SDKDriverBaseC::FindTagByName(const char* name) { return m_Tags.FindTagByName(name); }
SDKTagBaseC* SDKDriverBaseC::FindTagByNameNE(const char* name) { return m_Tags.FindTagByNameNE(name); }

void SDKDriverBaseC::UpdateTagNumbers() {
  m_Tags.NumberTags(nullptr);
  m_Tags.CacheWindowTag();
  m_pWindowTag = m_Tags.GetWindowTag();
}

// ---- tag and choice messages ----------------------------------------------

int32_t SDKDriverBaseC::TagGetLong(uint16_t tag, uint16_t index) {
  return static_cast<int32_t>(m_Tags.TagGetLong(tag, index));
}
int32_t SDKDriverBaseC::TagGetLongNE(uint16_t tag, uint16_t index, int32_t fallback) {
  return static_cast<int32_t>(m_Tags.TagGetLongNE(tag, index, fallback));
}
void SDKDriverBaseC::TagSetLong(uint16_t tag, uint16_t index, int32_t value) { m_Tags.TagSetLong(tag, index, value); }
void SDKDriverBaseC::TagSetLongParam(uint16_t tag, uint16_t index, uintptr_t value) {
  m_Tags.TagSetLongParam(tag, index, value);
}
void SDKDriverBaseC::TagGetRational(uint16_t tag, uint16_t index, int32_t* num, int32_t* den) {
  SplitRational(m_Tags.TagGetRational(tag, index), num, den);
}
void SDKDriverBaseC::TagSetRational(uint16_t tag, uint16_t index, int32_t num, int32_t den) {
  m_Tags.TagSetRational(tag, index, num, den);
}
void SDKDriverBaseC::TagGetAscii(uint16_t tag, uint16_t length, char* buffer) {
  m_Tags.TagGetAscii(tag, length, buffer);
}
void SDKDriverBaseC::TagSetAscii(uint16_t tag, const char* text) { m_Tags.TagSetAscii(tag, text); }
int32_t SDKDriverBaseC::TagGetLength(uint16_t tag) { return static_cast<int32_t>(m_Tags.TagGetLength(tag)); }
void SDKDriverBaseC::TagSetLength(uint16_t tag, int32_t length) { m_Tags.TagSetLength(tag, length); }
void SDKDriverBaseC::TagSetDefault(uint16_t tag) { m_Tags.TagSetDefault(tag); }
int32_t SDKDriverBaseC::TagGetLongDefault(uint16_t tag, uint16_t index) {
  return static_cast<int32_t>(m_Tags.TagGetLongDefault(tag, index));
}
void SDKDriverBaseC::TagGetRationalDefault(uint16_t tag, uint16_t index, int32_t* num, int32_t* den) {
  SplitRational(m_Tags.TagGetRationalDefault(tag, index), num, den);
}
void SDKDriverBaseC::TagGetAsciiDefault(uint16_t tag, uint16_t length, char* buffer) {
  m_Tags.TagGetAsciiDefault(tag, length, buffer);
}
int32_t SDKDriverBaseC::TagGetLengthDefault(uint16_t tag) {
  return static_cast<int32_t>(m_Tags.TagGetLengthDefault(tag));
}
int32_t SDKDriverBaseC::TagGetTwainInfo(uint16_t tag) { return static_cast<int32_t>(m_Tags.TagGetTwainInfo(tag)); }
uint16_t SDKDriverBaseC::GetType(uint16_t tag) { return static_cast<uint16_t>(m_Tags.GetType(tag)); }
uint16_t SDKDriverBaseC::GetChoiceCount(uint16_t tag) { return static_cast<uint16_t>(m_Tags.GetChoiceCount(tag)); }
uint32_t SDKDriverBaseC::GetChoiceFlags(uint16_t tag) { return static_cast<uint32_t>(m_Tags.GetChoiceFlags(tag)); }
int32_t SDKDriverBaseC::GetChoiceLong(uint16_t tag, uint16_t index) {
  return static_cast<int32_t>(m_Tags.GetChoiceLong(tag, index));
}
void SDKDriverBaseC::GetChoiceRational(uint16_t tag, uint16_t index, int32_t* num, int32_t* den) {
  SplitRational(m_Tags.GetChoiceRational(tag, index), num, den);
}
const char* SDKDriverBaseC::GetChoiceAscii(uint16_t tag, uint16_t index) {
  // Plain characters rather than a std::string: a thread-local with a
  // destructor would hold the driver's DLL in the process for as long as
  // the calling (the application's) thread lives. A choice text is handed
  // out with at most this many characters anyway.
  constexpr size_t kChoiceTextChars = 256;
  thread_local char text[kChoiceTextChars];
  const std::string choice = m_Tags.GetChoiceAscii(tag, index);
  const size_t n = std::min(choice.size(), kChoiceTextChars - 1);
  std::memcpy(text, choice.data(), n);
  text[n] = '\0';
  return text;
}
uint16_t SDKDriverBaseC::GetChoiceAsciiLen(uint16_t tag, uint16_t index) {
  return static_cast<uint16_t>(m_Tags.GetChoiceAsciiLen(tag, index));
}
uint16_t SDKDriverBaseC::TagGetAffectCount(uint16_t tag) {
  return static_cast<uint16_t>(SDKTagTableC::TagGetAffectCount(tag));
}
uint16_t SDKDriverBaseC::TagGetAffect(uint16_t tag, uint16_t index) {
  return static_cast<uint16_t>(SDKTagTableC::TagGetAffect(tag, index));
}

void SDKDriverBaseC::TagSaveValue(uint16_t tag) { m_Tags.TagSaveValue(tag); }
void SDKDriverBaseC::TagRestoreValue(uint16_t tag) { m_Tags.TagRestoreValue(tag); }
void SDKDriverBaseC::TagFlushValue(uint16_t tag) { m_Tags.TagFlushValue(tag); }

void SDKDriverBaseC::CopyAllScanValues() { m_Tags.CopyAllScanValues(); }
void SDKDriverBaseC::FreeAllScanValues() { m_Tags.FreeAllScanValues(); }
void SDKDriverBaseC::EnableValueCache() { m_Tags.EnableValueCache(); }
void SDKDriverBaseC::DisableValueCache() { m_Tags.DisableValueCache(); }
void SDKDriverBaseC::InvalidateValueCache() { m_Tags.InvalidateValueCache(); }

// ---- tag files ---------------------------------------------------------------

namespace {
// The INI section of the tag file message under way; null outside it. A
// plain pointer: a thread-local with a destructor would hold the driver's
// DLL in the process for as long as the calling thread lives.
thread_local const std::string* g_currentIniSection = nullptr;

const char* OrNull(const std::string* s) { return s && !s->empty() ? s->c_str() : "null"; }
}  // namespace

void SDKDriverBaseC::GetDriverModuleName(char* buffer, size_t size) {
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(reinterpret_cast<HMODULE>(&__ImageBase), path, sizeof path) == 0) SDKThrow(PIX_ERR_SOFTWARE);
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') base = p + 1;
  std::string name(base);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  SDKSafeCopy(buffer, name.c_str(), static_cast<long>(size));
}

void SDKDriverBaseC::GetDefaultSectionName(char* buffer, size_t size) {
  char module[MAX_PATH];
  GetDriverModuleName(module, sizeof module);
  std::string section = std::string(module) + "-";
  // The scanner's name is the application's text: the characters that would
  // end the section name or start another line are left out.
  if (SDKTagBaseC* id = FindTagNE(TAG_SCANNERID))
    for (const char c : id->GetAscii())
      if (c != '[' && c != ']' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) section += c;
  SDKSafeCopy(buffer, section.c_str(), static_cast<long>(size));
}

int32_t SDKDriverBaseC::TagSaveFileEx(SDKProfileWriter writer, void* data) {
  if (!writer) SDKThrow(PIX_ERR_PARAM);
  char section[MAX_PATH + 128];
  GetDefaultSectionName(section, sizeof section);
  SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "TagSaveFileEx: (%s) section=[%s]\n", data ? "data" : "null",
                OrNull(g_currentIniSection));
  m_Tags.TagSaveFileEx([&](const char* s, const char* key, const char* value) { return writer(s, key, value, data); },
                       section);
  return 0;
}

int32_t SDKDriverBaseC::TagRestoreFileEx(SDKProfileReader reader, void* data) {
  if (!reader) SDKThrow(PIX_ERR_PARAM);
  char section[MAX_PATH + 128];
  GetDefaultSectionName(section, sizeof section);
  SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "TagRestoreFileEx (%s) section=[%s]\n", data ? "data" : "null",
                OrNull(g_currentIniSection));
  m_Tags.TagRestoreFileEx([&](const char* s, const char* key, const char* def, char* buffer,
                              int size) { return reader(s, key, def, buffer, size, data); },
                          section);
  return 0;
}

namespace {
struct IniTarget {
  std::string section;
  std::string file;
};

int32_t IniWrite(const char*, const char* key, const char* value, void* data) {
  auto* target = static_cast<IniTarget*>(data);
  return WritePrivateProfileStringA(target->section.c_str(), key, value, target->file.c_str()) ? 0 : PIX_ERR_INIWRITE;
}

int32_t IniRead(const char*, const char* key, const char* def, char* buffer, int32_t size, void* data) {
  auto* target = static_cast<IniTarget*>(data);
  return static_cast<int32_t>(GetPrivateProfileStringA(target->section.c_str(), key, def, buffer,
                                                       static_cast<DWORD>(size), target->file.c_str()));
}

// Holds the current INI section for the duration of one tag file message.
struct CurrentIniSection {
  explicit CurrentIniSection(const std::string& s) { g_currentIniSection = &s; }
  ~CurrentIniSection() { g_currentIniSection = nullptr; }
};

// Runs one tag-file operation against a section of an INI file (the driver's
// default section and SETSCAN.INI when not given); errors become the answer.
template <class Operation>
int32_t WithIniTarget(SDKDriverBaseC& driver, const char* section, const char* file, Operation operation) {
  IniTarget target;
  char def[MAX_PATH + 128];
  if (!section) driver.GetDefaultSectionName(def, sizeof def);
  target.section = section ? section : def;
  target.file = file ? file : "SETSCAN.INI";
  CurrentIniSection current(target.section);
  try {
    return operation(&target);
  } catch (const SDKErrorC& e) {
    return e.code;
  }
}

// Collects what a save would write, so that it can be checked whole first.
int32_t IniCollect(const char*, const char* key, const char* value, void* data) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(key ? key : "",
                                                                                     value ? value : "");
  return 0;
}
}  // namespace

// A section name or a value that could open a line of its own is refused
// before anything is written: the file stays as it was. A failed write ends
// the save with its error (keys written before it stay); the message then
// reports that error, never success.
int32_t SDKDriverBaseC::SaveTagsToIni(const char* section, const char* file) {
  if (section && !SDKIniSectionNameSafe(section)) return PIX_ERR_PARAM;
  return WithIniTarget(*this, section, file, [&](IniTarget* t) {
    std::vector<std::pair<std::string, std::string>> entries;
    TagSaveFileEx(IniCollect, &entries);
    for (const auto& [key, value] : entries)
      if (!SDKIniValueSafe(key) || !SDKIniValueSafe(value)) return PIX_ERR_PARAM;
    for (const auto& [key, value] : entries)
      if (const int32_t r = IniWrite(nullptr, key.c_str(), value.c_str(), t); r != 0) return r;
    return int32_t{0};
  });
}

int32_t SDKDriverBaseC::RestoreTagsFromIni(const char* section, const char* file) {
  // A named file must be a settings file: one that is missing, a folder or
  // holds no section at all is an error, not a restore of nothing.
  if (file) {
    char names[4] = {};
    if (GetPrivateProfileSectionNamesA(names, sizeof names, file) == 0) return PIX_ERR_FILEOPEN;
  }
  return WithIniTarget(*this, section, file, [&](IniTarget* t) { return TagRestoreFileEx(IniRead, t); });
}

// ---- services for the tags ---------------------------------------------------

namespace {
int32_t CachedLong(SDKDriverBaseC* d, uint16_t tag, int32_t fallback) {
  SDKTagBaseC* t = d->FindTagNE(tag);
  return t ? static_cast<int32_t>(t->GetLong(0)) : fallback;
}
}  // namespace

bool SDKDriverBaseC::IsImageType(int32_t kind) {
  const int32_t type = GetImageType();
  if (kind == SDKCapabilitiesC::kGray) return type == SDKCapabilitiesC::kGray || type == SDKCapabilitiesC::kBitonal;
  return type == kind;
}

int32_t SDKDriverBaseC::GetImageType() {
  return static_cast<int32_t>(m_Caps.ImageKind(CachedLong(this, TAG_SAMPLESPERPIXEL, 1),
                                               CachedLong(this, TAG_BITSPERSAMPLE, 1),
                                               CachedLong(this, TAG_PHOTOMETRICINTERPRETATION, 0)));
}

int32_t SDKDriverBaseC::GetRotation() {
  SDKGeometryInputs in = GetGeometryInputs();
  return ((in.dataOrientation - in.scanOrientation) & 3) + 1;
}

int32_t SDKDriverBaseC::FindDefaultLong(int32_t key, int32_t fallback) {
  return static_cast<int32_t>(SDKDefaultValuesC(GetDefaultTagTable(), m_nDialogNumber).GetLong(key, fallback));
}
const char* SDKDriverBaseC::FindDefaultText(int32_t key, const char* fallback) {
  return SDKDefaultValuesC(GetDefaultTagTable(), m_nDialogNumber).GetAscii(key, fallback);
}
