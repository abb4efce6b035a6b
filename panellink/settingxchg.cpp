// The settings block: its size for the calling driver module, its registry
// copy, and the exchange with the panel.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "panellink/fileversion.h"
#include "panellink/linkstate.h"
#include "panellink/panelchannel.h"
#include "panellink/panellink.h"
#include "panellink/panelproto.h"
#include "panellink/settingacks.h"
#include "panellink/settingmerge.h"

namespace {

std::mutex g_sizeLock;
std::optional<SettingSize> g_size;
PanelSettingAcks g_acks;

// The "FileVersion" text of a module's first listed translation.
std::optional<std::string> ModuleFileVersion(HMODULE module) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n >= sizeof path) return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path, 0, size, info.data())) return std::nullopt;
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      translations == nullptr || length < sizeof(Translation)) {
    return std::nullopt;
  }
  char block[64];
  wsprintfA(block, "\\StringFileInfo\\%04x%04x\\%s", translations[0].language, translations[0].codePage, "FileVersion");
  char* text = nullptr;
  if (!VerQueryValueA(info.data(), block, reinterpret_cast<void**>(&text), &length) || text == nullptr) {
    return std::nullopt;
  }
  // At most 64 characters, and never past the value's own length.
  return std::string(text, strnlen(text, std::min<size_t>(length, 64)));
}

SettingSize ComputeSettingSize() {
  HMODULE old = GetModuleHandleA(kOldDriverModule);
  if (old == nullptr) return {kSettingSizeFull, 1};
  const auto version = ModuleFileVersion(old);
  return {version ? SettingSizeForOldModule(*version) : kSettingSize148, 0};
}

const char* SettingValueName(int modelFlag) { return modelFlag ? kValueScanSetting : kValueScanSettingOld; }

// The block the registry holds, if it holds one.
std::optional<DRVSETTING> StoredPanelSetting(int modelFlag) {
  DRVSETTING block{};
  if (RegReadValue(HKEY_CURRENT_USER, kPanelKey, SettingValueName(modelFlag), REG_BINARY, &block, sizeof block) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return block;
}

DRVSETTING LoadPanelSetting(int modelFlag) { return StoredPanelSetting(modelFlag).value_or(InitPanelSetting()); }

void SavePanelSetting(const DRVSETTING& block, int modelFlag) {
  RegWriteValue(HKEY_CURRENT_USER, kPanelKey, SettingValueName(modelFlag), REG_BINARY, &block, sizeof block);
}

}  // namespace

SettingSize GetSettingSize() {
  std::lock_guard g(g_sizeLock);
  if (!g_size) g_size = ComputeSettingSize();
  return *g_size;
}

void ClearSettingSizeCache() {
  std::lock_guard g(g_sizeLock);
  g_size.reset();
}

void ForgetPanelSettings() { g_acks.Forget(); }

extern "C" {

int32_t SendSettingToPanel(int32_t handle, const DRVSETTING* block) {
  if (!KnownHandle(handle) || block == nullptr) return 0;
  const SettingSize size = GetSettingSize();
  const std::optional<DRVSETTING> before = StoredPanelSetting(size.modelFlag);
  DRVSETTING stored = before.value_or(InitPanelSetting());
  const DRVSETTING incoming = IncomingSetting(block, size.size);
  HWND panel = FindPanelWindow();
  // Fields the panel holds already are merged but not sent again.
  const PanelSettingAcks::Exchange exchange =
      g_acks.Begin(reinterpret_cast<uintptr_t>(panel), size.modelFlag, before, incoming);
  SettingSender send;
  if (panel != nullptr) {
    send = [panel](SettingGroup group, uint32_t bit, int32_t value) {
      const uint32_t message = group == SettingGroup::First ? WM_SEND_SETTING : WM_SEND_SETTINGEX;
      return SendToWindow(panel, message, WPARAM(bit), LongOf(value)).delivered;
    };
  }
  const SettingMergeResult merged = MergeSetting(stored, incoming, send, exchange.panelHas);
  // The stored block as the panel left it: it saves every field it takes.
  std::optional<DRVSETTING> after;
  if (panel != nullptr && merged.allDelivered) after = merged.sent == 0 ? before : StoredPanelSetting(size.modelFlag);
  g_acks.End(exchange, panel != nullptr && merged.allDelivered, after);
  // When there is no panel, or a field did not reach it, the library keeps
  // the merged block itself, so the driver never reads back settings older
  // than its own. A block that merged to what is stored already is not
  // written again.
  if ((panel == nullptr || !merged.allDelivered) && (!before || std::memcmp(&stored, &*before, sizeof stored) != 0))
    SavePanelSetting(stored, size.modelFlag);
  return 0;
}

int32_t GetPanelSetting(int32_t handle, DRVSETTING* block) {
  if (!KnownHandle(handle) || block == nullptr) return 0;
  const SettingSize size = GetSettingSize();
  const DRVSETTING stored = LoadPanelSetting(size.modelFlag);
  std::memcpy(block, &stored, size.size);
  return 0;
}

}  // extern "C"
