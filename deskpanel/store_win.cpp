// The panel's values under the panel key: the settings block, its options,
// the handshake values it writes, and the tests for a running driver.
#include <windows.h>

#include <cstring>
#include <vector>

#include "deskpanel/panelapp.h"
#include "deskpanel/panelsettings.h"
#include "device/serviceproxy.h"
#include "panellink/panelchannel.h"
#include "panellink/panelproto.h"

namespace vz::panel {
namespace {

// Keeps the panel's settings, window places and button state in the current user's registry, and
// tells whether a driver is present. Most values pass through WriteBinary and ReadBinary as
// fixed-size blobs. The settings block takes a longer path: StoredScanSetting reads it or serves
// the copy in g_stored, LoadedScanSetting fits it to the current scanner, and LoadScanSetting puts
// it into the core, from where SaveScanSetting writes it back. Which value is read or written
// depends on the scanner that is current at that moment.
constexpr const char* kDriverMutex = "VZ5280Cdriver_mutex";

LONG WriteBinary(const char* name, const void* data, DWORD size) {
  return RegWriteValue(HKEY_CURRENT_USER, kPanelKey, name, REG_BINARY, data, size);
}
bool ReadBinary(const char* name, void* data, DWORD size) {
  const LONG s = RegReadValue(HKEY_CURRENT_USER, kPanelKey, name, REG_BINARY, data, size);
  // A result of -1 counts as read, as it does in StoredScanSetting; ReadPanelDword and
  // ReadPanelText accept ERROR_SUCCESS alone.
  return s == ERROR_SUCCESS || s == -1;
}
const char* SettingName() { return IsNewModel() ? kValueScanSetting : kValueScanSettingOld; }

}  // namespace

bool IsNewModel() {
  const ScannerInfo* s = App().Current();
  // With no scanner selected the panel behaves as for a new model, so the new value name and
  // defaults apply.
  return s == nullptr || s->newModel == 1;
}

void SaveScanSetting() { WriteBinary(SettingName(), &App().core->block, sizeof(DRVSETTING)); }

namespace {

// The stored block as last read, kept while the panel key reports no change
// (a driver resends every field at each batch start; each would otherwise
// read the registry again).
struct StoredCache {
  HKEY key = nullptr;
  HANDLE changed = nullptr;
  // Compared by address, which works because SettingName returns one of two fixed pointers; a
  // switch of model therefore misses the cache.
  const char* name = nullptr;
  DRVSETTING block{};
  bool valid = false;
} g_stored;

// Watches the panel key for the next change of any value; false when the
// watch cannot be set (the block is then read every time).
bool WatchPanelKey() {
  if (!g_stored.key && RegCreateKeyExA(HKEY_CURRENT_USER, kPanelKey, 0, nullptr, 0, KEY_NOTIFY | KEY_READ, nullptr,
                                       &g_stored.key, nullptr) != ERROR_SUCCESS)
    return false;
  if (!g_stored.changed && !(g_stored.changed = CreateEventA(nullptr, TRUE, FALSE, nullptr))) return false;
  // The event is manual-reset and a registry notification fires once, so each new watch clears the
  // event first and then arms it again.
  ResetEvent(g_stored.changed);
  return RegNotifyChangeKeyValue(g_stored.key, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME,
                                 g_stored.changed, TRUE) == ERROR_SUCCESS;
}

}  // namespace

DRVSETTING StoredScanSetting() {
  const char* name = SettingName();
  // WAIT_TIMEOUT means the event is still unsignalled, so nothing in the key has changed. Testing
  // valid first keeps the wait from being reached before an event exists.
  if (g_stored.valid && g_stored.name == name && WaitForSingleObject(g_stored.changed, 0) == WAIT_TIMEOUT)
    return g_stored.block;
  // The watch is set before the read: a change that lands between the two signals the event and
  // forces a new read next time. The other order would miss it.
  const bool watched = WatchPanelKey();
  DRVSETTING block{};
  const LONG s = RegReadValue(HKEY_CURRENT_USER, kPanelKey, name, REG_BINARY, &block, sizeof block);
  if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND)
    block = InitScanSetting(IsNewModel());
  else if (s != ERROR_SUCCESS && s != -1)
    return App().core->block;  // another type or a shorter value: taken as read
  // Without a watch the block is still returned, but the next call reads the registry again.
  g_stored.valid = watched;
  g_stored.name = name;
  g_stored.block = block;
  return block;
}

DRVSETTING LoadedScanSetting() {
  DRVSETTING block = StoredScanSetting();
  const ScannerInfo* s = App().Current();
  // Works on a copy, so g_stored keeps the block as stored and the fixups are applied afresh for
  // whichever scanner is current.
  ApplyLoadFixups(block, {IsNewModel(), s != nullptr, s != nullptr && s->folio != 0});
  return block;
}

void LoadScanSetting() {
  PanelCore& core = *App().core;
  core.block = LoadedScanSetting();
  core.copy = core.block;
}

void LoadWindowOptions() {
  uint8_t b = 0;
  // A missing value and a stored zero both give false.
  App().alwaysOnTop = ReadBinary("AlwaysOnTop", &b, 1) && b;
  b = 0;
  App().displaySplash = ReadBinary("DisplaySplash", &b, 1) && b;
}

void SaveWindowOptions() {
  const uint8_t top = App().alwaysOnTop, splash = App().displaySplash;
  WriteBinary("AlwaysOnTop", &top, 1);
  WriteBinary("DisplaySplash", &splash, 1);
}

void SaveWindowRect(HWND dialog) {
  RECT r;
  if (!GetWindowRect(dialog, &r)) return;
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  WriteBinary("WindowRect", v, sizeof v);
}

void RestoreWindowRect(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  int32_t v[4];
  if (ReadBinary("WindowRect", v, sizeof v)) {
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    // Only the stored corner is used; the dialog keeps its present size. A stored 100, 50, 500,
    // 350 with a dialog of 420 by 310 gives 100, 50, 520, 360.
    r = {v[0], v[1], v[0] + w, v[1] + h};
  }
  MoveIntoWorkArea(dialog, r);
}

bool LoadStay() {
  uint8_t b = 1;
  // Unlike the window options, a missing value means true.
  return ReadBinary("Stay", &b, 1) ? b != 0 : true;
}

void SaveStay(bool stay) {
  const uint8_t b = stay;
  WriteBinary("Stay", &b, 1);
}

void SavePrescan(int32_t value) { WriteBinary(kValuePrescan, &value, sizeof value); }

void SavePrescanResult(int32_t value) { WriteBinary(kValuePrescanResult, &value, sizeof value); }

void SavePrescanPlacement(HWND dialog) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(dialog, &wp)) return;
  // The rectangle the dialog has when it is not maximised.
  const RECT& r = wp.rcNormalPosition;
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  const int32_t zoomed = IsZoomed(dialog) ? 1 : 0;
  WriteBinary("PrescanRect", v, sizeof v);
  WriteBinary("PrescanZoomed", &zoomed, sizeof zoomed);
}

bool LoadPrescanPlacement(RECT& r, bool& zoomed) {
  int32_t v[4];
  int32_t z = 0;
  // Both values must be present, and the rectangle must have a positive width and height;
  // otherwise r and zoomed stay as the caller set them.
  if (!ReadBinary("PrescanRect", v, sizeof v) || !ReadBinary("PrescanZoomed", &z, sizeof z)) return false;
  if (v[2] <= v[0] || v[3] <= v[1]) return false;
  r = {v[0], v[1], v[2], v[3]};
  zoomed = z != 0;
  return true;
}

void SaveButton(int32_t value) {
  Trace("Button := %d", int(value));
  // The copy in memory lets IsCountScanRunning answer without a registry read.
  App().lastButton.store(value);
  WriteBinary(kValueButton, &value, sizeof value);
}

bool IsCountScanRunning() { return App().lastButton.load() == 3; }

void SaveCountOnly(bool checked) {
  const uint8_t b = checked;
  WriteBinary(kValueCountOnly, &b, 1);
}

void SaveSeparator(bool checked) {
  const uint8_t b = checked;
  WriteBinary(kValueSeparator, &b, 1);
}

void ReadDriverStatus(int32_t& type, int32_t& value) {
  uint32_t v = 0;
  if (!ReadBinary(kValueDriverStatus, &v, sizeof v)) v = 0;
  // The low half is the type and the high half its value: 0x00010002 gives type 2, value 1. A
  // missing value gives 0 and 0.
  type = int32_t(v & 0xFFFF);
  value = int32_t(v >> 16);
}

bool IsDriverRunning() {
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, kDriverMutex);
  if (m == nullptr) return false;
  // Closed at once, since an open handle would keep the mutex alive after the driver ends and make
  // later tests succeed.
  CloseHandle(m);
  return true;
}

bool IsDriverRegistered() {
  LinkLibrary link;
  // The link library's own answer wins when it offers the function; the mutex test is the
  // fallback.
  if (link.IsDriverRegistered) return link.IsDriverRegistered() != 0;
  return IsDriverRunning();
}

HWND FindDriverWindow() { return FindWindowA(kServiceWindowClass, nullptr); }

bool IsDriverWindow() { return IsDriverRunning() && FindDriverWindow() != nullptr; }

}  // namespace vz::panel

namespace vz::panel {

int32_t ReadPanelDword(const char* name, int32_t fallback) {
  DWORD v = 0;
  return RegReadValue(HKEY_CURRENT_USER, kPanelKey, name, REG_DWORD, &v, sizeof v) == ERROR_SUCCESS ? int32_t(v)
                                                                                                    : fallback;
}

std::string ReadPanelText(const char* name, size_t limit) {
  std::vector<char> b(limit + 1, 0);
  if (RegReadValue(HKEY_CURRENT_USER, kPanelKey, name, REG_SZ, b.data(), DWORD(limit)) != ERROR_SUCCESS) return {};
  // At most limit - 1 characters come back, so a limit of 16 yields up to 15.
  return std::string(b.data(), strnlen(b.data(), limit - 1));
}

}  // namespace vz::panel
