// Gamma and dither file loading of the driver base: the system's open-file
// dialog, file access through the ISIS runtime, and the driver's table tags.
#include <windows.h>

#include <commdlg.h>
#include <string>

#include "isis/sdkprompt.h"
#include "platform/isisrt.h"
#include "sdklib/gammadither.h"
#include "sdklib/sdkdrvr.h"

namespace {

// A file larger than this is no gamma or dither file (65536 gamma values of
// up to 16 characters each fit well within it).
constexpr std::size_t kMaxFileBytes = 4u << 20;

std::optional<std::string> SystemChooser(HWND owner, bool dither) {
  if (SDKIsPromptUnattended()) return std::nullopt;  // nobody to answer
  char kind[128], all[128];
  SDKLocalize(dither ? "Dither Pattern (*.PXH)" : "Gamma Table (*.PXG)", kind, sizeof kind);
  SDKLocalize("All Files (*.*)", all, sizeof all);
  std::string filter;
  filter.append(kind).push_back('\0');
  filter.append(dither ? "*.pxh" : "*.pxg").push_back('\0');
  filter.append(all).push_back('\0');
  filter.append("*.*").push_back('\0');
  filter.push_back('\0');
  char file[261] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (!GetOpenFileNameA(&ofn)) return std::nullopt;
  return std::string(file);
}

// Reads a whole file through the runtime's file routines; the handle is
// closed on every path.
std::string ReadWholeFile(const std::string& path) {
  const intptr_t file = PixFileOpen(path.c_str());
  if (file < 0) SDKThrow(PIX_ERR_FILEOPEN);
  struct Closer {
    intptr_t f;
    ~Closer() { PixFileClose(f); }
  } closer{file};
  std::string text;
  char chunk[4096];
  for (;;) {
    const int32_t n = PixFileRead(file, chunk, sizeof chunk);
    if (n < 0) SDKThrow(n);
    if (n == 0) break;
    text.append(chunk, std::size_t(n));
    if (text.size() > kMaxFileBytes) SDKThrow(PIX_ERR_PARAM);
  }
  return text;
}

vz::sdk::FileAccess Files(HWND owner) {
  vz::sdk::FileAccess files;
  files.choose = [owner](bool dither) { return SystemChooser(owner, dither); };
  files.read = ReadWholeFile;
  return files;
}

// A table or length tag of the driver, addressed by its number.
class DriverLoadTag final : public vz::sdk::LoadTag {
 public:
  DriverLoadTag(SDKDriverBaseC& driver, SDKTagBaseC* tag) : m_driver(driver) {
    for (size_t i = 0; i < driver.m_Tags.TagCount(); ++i)
      if (driver.m_Tags.TagRow(i).tag == tag) m_number = driver.m_Tags.TagRow(i).number;
    if (m_number == 0) SDKThrow(PIX_ERR_NOTAG);
  }
  void CheckChoice(long value) override { CheckTagChoice(m_driver, m_number, value); }
  void SetLong(int index, long value) override {
    m_driver.TagSetLong(m_number, static_cast<uint16_t>(index), static_cast<int32_t>(value));
  }
  void SetLength(long length) override { m_driver.TagSetLength(m_number, static_cast<int32_t>(length)); }

  // Raises -4501 when no choice of the tag equals the value.
  static void CheckTagChoice(SDKDriverBaseC& d, uint16_t tag, long value) {
    constexpr uint32_t kRange = 0x20000;
    if (d.GetChoiceFlags(tag) & kRange) {
      const long lo = d.GetChoiceLong(tag, 0xFFFF), hi = d.GetChoiceLong(tag, 0xFFFE);
      const long step = d.GetChoiceLong(tag, 0xFFFD);
      if (value >= lo && value <= hi && (step <= 0 || (value - lo) % step == 0)) return;
      SDKThrow(PIX_ERR_PARAM);
    }
    const uint16_t count = d.GetChoiceCount(tag);
    for (uint16_t i = 0; i < count; ++i)
      if (d.GetChoiceLong(tag, i) == value) return;
    SDKThrow(PIX_ERR_PARAM);
  }

 private:
  SDKDriverBaseC& m_driver;
  uint16_t m_number = 0;
};

}  // namespace

int32_t SDKDriverBaseC::ReadGammaFileWorker(SDKTagBaseC* table, SDKTagBaseC* length, HWND owner) {
  if (!table) SDKThrow(PIX_ERR_NOTAG);
  DriverLoadTag tableTag(*this, table);
  std::optional<DriverLoadTag> lengthTag;
  if (length) lengthTag.emplace(*this, length);
  return vz::sdk::LoadGammaFile(Files(owner), tableTag, lengthTag ? &*lengthTag : nullptr);
}

int32_t SDKDriverBaseC::ReadDitherFileWorker(SDKTagBaseC* table, SDKTagBaseC* height, SDKTagBaseC* width, HWND owner) {
  if (!table) SDKThrow(PIX_ERR_NOTAG);
  DriverLoadTag tableTag(*this, table);
  std::optional<DriverLoadTag> heightTag, widthTag;
  if (height) heightTag.emplace(*this, height);
  if (width) widthTag.emplace(*this, width);
  return vz::sdk::LoadDitherFile(Files(owner), tableTag, heightTag ? &*heightTag : nullptr,
                                 widthTag ? &*widthTag : nullptr);
}
