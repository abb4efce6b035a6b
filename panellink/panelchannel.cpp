/*
 * Carries messages to the panel's window and values to and from the registry. Sends look the
 * window up afresh and report through PanelAnswer whether it was found and whether the message got
 * through. The typed read and write helpers all end in RegReadValue or RegWriteValue, which use
 * one shared, locked handle for the panel key and open and close any other key on each call.
 */
#include "panellink/panelchannel.h"

#include <cstring>
#include <mutex>

#include "panellink/helppath.h"
#include "panellink/panelproto.h"
#include "platform/readprofile.h"

HWND FindPanelWindow() { return FindWindowA(kPanelWindowClass, nullptr); }
bool PanelExists() { return FindPanelWindow() != nullptr; }
bool WindowOfClassExists(const char* className) { return FindWindowA(className, nullptr) != nullptr; }

// A null window leaves the default answer, so Result() gives -1; a failed or timed-out send gives
// found without delivered, so Result() gives 0.
PanelAnswer SendToWindow(HWND panel, uint32_t message, WPARAM wParam, LPARAM lParam) {
  PanelAnswer a;
  if (panel == nullptr) return a;
  a.found = true;
  readprofile::Count(&readprofile::Counters::panelSends);
  readprofile::Timer timer(&readprofile::Counters::panelNs);
  DWORD_PTR result = 0;
  // SMTO_NORMAL lets this thread handle messages sent to it while it waits, so a window procedure
  // of the caller can run inside this call.
  a.delivered = SendMessageTimeoutA(panel, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                    kPanelSendTimeoutMillis, &result) != 0;
  a.answer = a.delivered ? LRESULT(result) : 0;
  return a;
}

PanelAnswer SendToPanel(uint32_t message, WPARAM wParam, LPARAM lParam) {
  return SendToWindow(FindPanelWindow(), message, wParam, lParam);
}

PanelAnswer NotifyPanel(uint32_t message, WPARAM wParam, LPARAM lParam) {
  PanelAnswer a;
  HWND panel = FindPanelWindow();
  if (panel == nullptr) return a;
  a.found = true;
  // Success here means only that the message was passed on, so answer stays 0 even when delivered
  // is true.
  a.delivered = SendNotifyMessageA(panel, message, wParam, lParam) != 0;
  return a;
}

namespace {

// The panel key, kept open between its reads and writes: the settings block
// is read and written back at every tag write, and opening and closing the
// key each time costs two more server round trips. A key deleted meanwhile
// (its values cleared) answers ERROR_KEY_DELETED; it is then opened afresh,
// and created as before when it is gone. One thread at a time uses it, so
// none sees it closed under it.
class KeptPanelKey {
 public:
  KeptPanelKey() = default;
  ~KeptPanelKey() {
    if (key_) RegCloseKey(key_);
  }
  KeptPanelKey(const KeptPanelKey&) = delete;
  KeptPanelKey& operator=(const KeptPanelKey&) = delete;

  // use(key) on the open key; `created` (when asked) is set when opening it
  // made it.
  template <class F>
  LONG Use(F use, bool* created) {
    // The lock is held while use runs, so use must not call back into g_panelKey: the mutex is not
    // recursive.
    std::lock_guard g(lock_);
    if (created) *created = false;
    for (int attempt = 0;; ++attempt) {
      if (!key_) {
        DWORD disposition = 0;
        const LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, kPanelKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                            &key_, &disposition);
        if (status != ERROR_SUCCESS) {
          key_ = nullptr;
          return status;
        }
        // A new key holds no values, so a reader that asked is told so without running use. The
        // handle stays open for the next call. A writer passes null and goes on to store its value
        // in the new key.
        if (disposition == REG_CREATED_NEW_KEY && created) {
          *created = true;
          return ERROR_SUCCESS;
        }
      }
      const LONG status = use(key_);
      // Only one retry is made: a second ERROR_KEY_DELETED goes to the caller, so the loop ends
      // even if the key is deleted again and again.
      if (status != ERROR_KEY_DELETED || attempt > 0) return status;
      RegCloseKey(key_);
      key_ = nullptr;
    }
  }

 private:
  std::mutex lock_;
  HKEY key_ = nullptr;
};

KeptPanelKey g_panelKey;

// The comparison is exact, though the registry ignores case. A key spelled in another case still
// works, but through a handle of its own.
bool IsPanelKey(HKEY root, const char* key) { return root == HKEY_CURRENT_USER && std::strcmp(key, kPanelKey) == 0; }

}  // namespace

LONG RegWriteValue(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size) {
  if (IsPanelKey(root, key))
    return g_panelKey.Use(
        [&](HKEY h) { return RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size); }, nullptr);
  HKEY h = nullptr;
  LONG status = RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
  return status;
}

LONG RegReadValue(HKEY root, const char* key, const char* name, DWORD type, void* data, DWORD size) {
  if (IsPanelKey(root, key)) {
    DWORD stored = 0;
    bool created = false;
    const LONG status = g_panelKey.Use(
        [&](HKEY h) {
          // RegQueryValueExA overwrites the length with the stored size, so each attempt starts
          // from a fresh copy of the buffer size.
          DWORD length = size;
          return RegQueryValueExA(h, name, nullptr, &stored, static_cast<BYTE*>(data), &length);
        },
        &created);
    // Must come before the type check: use did not run, so stored is still 0 and the success
    // status says nothing about the value.
    if (created) return ERROR_PATH_NOT_FOUND;
    if (status == ERROR_SUCCESS && stored != type) return -1;
    return status;
  }
  HKEY h = nullptr;
  DWORD disposition = 0;
  LONG status = RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_READ, nullptr, &h, &disposition);
  if (status != ERROR_SUCCESS) return status;
  if (disposition == REG_CREATED_NEW_KEY) {
    RegCloseKey(h);
    return ERROR_PATH_NOT_FOUND;
  }
  DWORD stored = 0;
  DWORD length = size;
  status = RegQueryValueExA(h, name, nullptr, &stored, static_cast<BYTE*>(data), &length);
  RegCloseKey(h);
  if (status == ERROR_SUCCESS && stored != type) return -1;
  return status;
}

LONG WritePanelInt(const char* name, int32_t value) {
  return RegWriteValue(HKEY_CURRENT_USER, kPanelKey, name, REG_BINARY, &value, sizeof value);
}

LONG WritePanelDword(const char* name, uint32_t value) {
  return RegWriteValue(HKEY_CURRENT_USER, kPanelKey, name, REG_DWORD, &value, sizeof value);
}

LONG WritePanelString(const char* name, const char* text) {
  const std::string s = BoundedText(text);
  // The size counts the terminating zero, as REG_SZ expects; a null text is stored as an empty
  // string of one byte.
  return RegWriteValue(HKEY_CURRENT_USER, kPanelKey, name, REG_SZ, s.c_str(), DWORD(s.size() + 1));
}

// A value longer than four bytes fails with ERROR_MORE_DATA and gives the fallback. A shorter one
// fills the low bytes over zeros: stored bytes 01 00 read as 1.
int32_t ReadPanelInt(const char* name, int32_t fallback) {
  int32_t value = 0;
  // A shorter stored value must not leave part of the result unset.
  return RegReadValue(HKEY_CURRENT_USER, kPanelKey, name, REG_BINARY, &value, sizeof value) == ERROR_SUCCESS ? value
                                                                                                             : fallback;
}

uint8_t ReadPanelByte(const char* name) {
  uint8_t value = 0;
  // A binary value longer than one byte also reads as 0, since the query then fails with
  // ERROR_MORE_DATA.
  return RegReadValue(HKEY_CURRENT_USER, kPanelKey, name, REG_BINARY, &value, sizeof value) == ERROR_SUCCESS ? value
                                                                                                             : 0;
}

std::string BoundedText(const char* text) {
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, kLinkMaxPath - 1));
}

bool AddLauncherEntry(const char* path) {
  // The bounded count stops at kLinkMaxPath, so an overlong text is refused rather than cut: a
  // shortened path would name another file.
  if (path == nullptr || strnlen(path, kLinkMaxPath) >= kLinkMaxPath) return false;
  const std::string full(path);
  const size_t slash = full.find_last_of('\\');
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  // "C:\Apps\scan.exe" gives the name "scan.exe", while "C:\Apps\" leaves nothing. An empty name
  // would write the key's default value.
  if (name.empty()) return false;
  const std::string key = std::string(kPanelKey) + "\\" + kLauncherSubkey;
  return RegWriteValue(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_SZ, full.c_str(), DWORD(full.size() + 1)) ==
         ERROR_SUCCESS;
}

void ClearInterfaceValues() {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kPanelKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return;
  for (const char* name : {kValueHaId, kValueTargetId, kValueLayer, kValueInterface, kValueMaxTransferSize,
                           kValueDeviceName, kValueDeviceInternalName}) {
    // The result is ignored, so a value that is already absent does not keep the later ones from
    // being deleted.
    RegDeleteValueA(h, name);
  }
  RegCloseKey(h);
}
