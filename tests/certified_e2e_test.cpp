// The About box's certified control with a stamped driver file: a copy of
// the driver library is stamped, loaded from its own folder and asked for
// its About box. A valid stamp whose text begins with "1" shows the
// animated mark; any other stamp, a changed file or another salt shows the
// notice.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/certstamp.h"
#include "isis/sdkisis.h"
#include "tests/dialogshot.h"
#include "tests/dialogtour.h"

namespace {

namespace fs = std::filesystem;
using dialogtour::Text;

constexpr int kCertifiedId = 1041;

// The animation window's own state, as it keeps it in its user data.
struct AnimationState {
  int32_t current;
  int32_t frames;
  UINT_PTR timer;
  const void* const* table;
};

struct Seen {
  bool animation = false;
  bool animationVisible = false;
  int32_t frames = 0;
  std::vector<int32_t> steps;  // the frame shown, read while the box is open
  std::string notice;
};

fs::path Folder() {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  return fs::path(exe).parent_path();
}

// Opens the About box of the driver file at path and reads what the
// certified control shows; on a display (VZ_SCREENS_DIR set) a picture named
// shot is taken.
Seen AboutBoxOf(const fs::path& driver, const char* shot = nullptr) {
  Seen seen;
  HMODULE module = LoadLibraryExA(driver.string().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_NE(module, nullptr) << driver;
  if (!module) return seen;
  auto entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
  SDKDriverLink link{entry, 0, 0, 0};
  if (entry && entry(0, PIX_DRV_NDRIVER, 0, &link) == 0) {
    const uintptr_t handle = link.hDriver;
    EXPECT_EQ(entry(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
    const DWORD self = GetCurrentThreadId();
    std::thread helper([&] {
      HWND dialog = dialogtour::WaitDialog(self, kCertifiedId);
      if (!dialog) return;
      HWND certified = GetDlgItem(dialog, kCertifiedId);
      for (HWND w = GetWindow(certified, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(w, cls, sizeof cls);
        const std::string name = cls;
        if (name == "Static") seen.notice = Text(w);
        if (name != "PixAnimateCtrlNew") continue;
        seen.animation = true;
        seen.animationVisible = IsWindowVisible(w) != 0;
        // Four frames, one step every 500 ms: watch the frame for 1.8 s.
        for (int i = 0; i < 6; ++i) {
          const auto* state = reinterpret_cast<const AnimationState*>(GetWindowLongPtrA(w, GWLP_USERDATA));
          if (state) {
            seen.frames = state->frames;
            if (seen.steps.empty() || seen.steps.back() != state->current) seen.steps.push_back(state->current);
          }
          Sleep(300);
        }
      }
      if (const char* dir = std::getenv("VZ_SCREENS_DIR"); dir && shot)
        WriteShot(dialog, std::string(dir) + "\\" + shot + ".bmp");
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    entry(handle, PIX_DRV_ABOUT, 0, nullptr);
    helper.join();
    entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
  }
  FreeLibrary(module);
  return seen;
}

class CertifiedAbout : public ::testing::Test {
 protected:
  void SetUp() override {
    _putenv("VZ_UNATTENDED=1");
    folder = Folder() / "stamped-driver";
    WritePrivateProfileStringA(kStampSaltSection, kStampSaltKey, nullptr, "SETSCAN.INI");
  }
  void TearDown() override {
    WritePrivateProfileStringA(kStampSaltSection, kStampSaltKey, nullptr, "SETSCAN.INI");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // A fresh copy of the driver file in a folder of its own (a copy loaded
  // before may still be mapped), stamped with text under salt.
  void Stamp(const std::string& text, const StampSalt& salt = DefaultStampSalt()) {
    const fs::path own = folder / std::to_string(++copies);
    fs::create_directories(own);
    copy = own / "VZ5280II.dll";
    fs::copy_file(Folder() / "VZ5280II.dll", copy, fs::copy_options::overwrite_existing);
    SDKCertStampC stamp(salt);
    ASSERT_EQ(stamp.WriteCertificationStamp(copy, text), SDKCertStampC::kValid);
  }

  fs::path folder, copy;
  int copies = 0;
};

TEST_F(CertifiedAbout, AValidStampBeginningWith1ShowsTheAnimatedMark) {
  Stamp("1 certified");
  const Seen seen = AboutBoxOf(copy, "aboutdialog_certified");
  EXPECT_TRUE(seen.animation);
  EXPECT_TRUE(seen.animationVisible);
  EXPECT_EQ(seen.frames, 4);
  EXPECT_GE(seen.steps.size(), 3u) << "the mark steps through its frames";
  for (int32_t f : seen.steps) EXPECT_TRUE(f >= 0 && f < 4) << f;
  EXPECT_EQ(seen.notice, "") << "no notice beside the mark";
}

TEST_F(CertifiedAbout, OtherStampsAndChangedFilesShowTheNotice) {
  const std::string notice =
      "This driver was written to be compatible with ISIS(R) but has not been certified by Velmora Labs.";
  StampSalt other = DefaultStampSalt();
  other[3] ^= 0x5A;
  struct Row {
    const char* name;
    std::string text;
    StampSalt salt;
    std::optional<long> flipAt;  // a byte changed after stamping (from the end when negative)
  } rows[] = {
      {"text not beginning with 1", "0 not certified", DefaultStampSalt(), std::nullopt},
      {"body changed", "1 certified", DefaultStampSalt(), 0x50},  // in the DOS stub's text
      {"text changed", "1 certified", DefaultStampSalt(), -20},
      {"length changed", "1 certified", DefaultStampSalt(), -18},
      {"stamped under another salt", "1 certified", other, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Stamp(r.text, r.salt);
    if (r.flipAt) {
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      const auto size = static_cast<long>(fs::file_size(copy));
      const long at = *r.flipAt < 0 ? size + *r.flipAt : *r.flipAt;
      f.seekg(at);
      const char c = static_cast<char>(f.get());
      f.seekp(at);
      f.put(static_cast<char>(c ^ 0x01));
    }
    const Seen seen = AboutBoxOf(copy);
    EXPECT_FALSE(seen.animation);
    EXPECT_EQ(seen.notice, notice);
  }
  // The salt is a setting: with the other salt set, its stamp is valid.
  Stamp("1 certified", other);
  char hex[15] = {};
  for (size_t i = 0; i < other.size(); ++i) std::snprintf(hex + 2 * i, 3, "%02X", other[i]);
  WritePrivateProfileStringA(kStampSaltSection, kStampSaltKey, hex, "SETSCAN.INI");
  EXPECT_TRUE(AboutBoxOf(copy).animation);
}

}  // namespace
