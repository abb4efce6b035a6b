// The driver's dialogs in a second language: a small German translation
// file as the driver's localisation file, the localisation library set to
// German, and SETDIALOG, MOREDIALOG and the modeless EXTENDEDDIALOG opened
// through PixMain. Every label, button and caption comes out in German, not
// only the custom controls; a language the driver does not offer leaves the
// whole dialog English. With VZ_SCREENS_DIR set, SETDIALOG is pictured in
// German (scripts/screens).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/isisrt.h"
#include "tests/dialogshot.h"
#include "tests/dialogtour.h"
#include "tests/driverdll.h"
#include "tests/makerfolders.h"

namespace {

namespace fs = std::filesystem;
using namespace dialogtour;

constexpr uint16_t kGerman = 1031;

// The translations of the fixture file ("English=German" under "[1031]").
std::map<std::string, std::string> Translations(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string ClassOf(HWND w) {
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  return cls;
}

// The texts a person reads as words in a dialog: its caption, its labels and
// buttons, and the captions of the custom buttons, check boxes and static
// captions. Value displays (statics bound to a tag, combo boxes) are the
// tags' own texts.
std::vector<std::string> Captions(HWND dialog) {
  std::vector<std::string> texts{Text(dialog)};
  for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w)) continue;
    const std::string cls = ClassOf(w);
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    HWND shown = nullptr;
    if (cls == "Static" && ((style & SS_TYPEMASK) <= SS_RIGHT || (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP))
      shown = w;
    else if (cls == "Button")
      shown = w;
    else if (cls == "SDKCheckBox" || cls == "SDKPushDlg" || cls == "SDKPushFunc" || cls == "SDKRadio")
      shown = GetWindow(w, GW_CHILD);
    if (shown && IsWindowVisible(shown) && !Text(shown).empty()) texts.push_back(Text(shown));
  }
  return texts;
}

class DialogLanguage : public DriverDllTest {
 protected:
  void SetUp() override {
    char bin[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof bin, bin);
    m_bin = bin;
    // The localisation library finds the driver's file in the current folder
    // first: a folder of this test's own holds the German one.
    m_folder = fs::temp_directory_path() / ("vzdialoglang-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(m_folder);
    m_fixture = m_bin / "dialoglang-de.loc";
    fs::copy_file(m_fixture, m_folder / "VZ5280II.loc", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(SetCurrentDirectoryA(m_folder.string().c_str()));
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    PixLocSetLanguage(kGerman);
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    PixLocSetLanguage(0);
    SetCurrentDirectoryA(m_bin.string().c_str());
    std::error_code ec;
    fs::remove_all(m_folder, ec);
    if (!m_list.empty()) fs::remove(m_list, ec);
  }
  // The maker's language list saying the driver has no German texts.
  void WithoutGerman() {
    m_list = vztest::MakerSharedFolder() / "vtqlang.lst";
    std::ofstream(m_list) << "[Languages]\n1031=German\n7=German\n[VZ5280II]\nGerman=0\n";
  }
  std::string Config() {
    char text[256] = {};
    entry(handle, PIX_TAG_GET_ASCII, TAG_CONFIG_1 | (uint32_t{sizeof text - 1} << 16), text);
    return text;
  }

  fs::path m_bin, m_folder, m_fixture, m_list;
};

const Stop& StopNamed(const char* name) {
  for (const Stop& s : Stops())
    if (std::string(s.name) == name) return s;
  throw std::runtime_error(name);
}

TEST_F(DialogLanguage, EveryLabelButtonAndCaptionIsTranslated) {
  StartInstance();
  const std::map<std::string, std::string> german = Translations(m_fixture);
  std::set<std::string> translated;
  for (const auto& [english, local] : german) translated.insert(local);
  // A caption naming a tag shows the tag's value: the selected device.
  translated.insert(Config());
  const char* shots = std::getenv("VZ_SCREENS_DIR");
  for (const char* name : {"SETDIALOG", "MOREDIALOG", "EXTENDEDDIALOG"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> texts;
    const bool seen = Visit(entry, handle, StopNamed(name), [&](HWND dialog) {
      texts = Captions(dialog);
      if (shots && std::string(name) == "SETDIALOG")
        WriteShot(dialog, std::string(shots) + "\\" + name + "-german.bmp");
    });
    ASSERT_TRUE(seen);
    EXPECT_GT(texts.size(), 10u);
    for (const std::string& t : texts) EXPECT_TRUE(translated.count(t)) << "left untranslated: \"" << t << "\"";
  }
}

// A language the driver has no texts for: the driver tells the library to
// show English, and the dialog is English throughout, custom controls too.
TEST_F(DialogLanguage, ALanguageTheDriverDoesNotOfferLeavesTheDialogEnglish) {
  WithoutGerman();
  StartInstance();
  EXPECT_EQ(PixLocGetLanguage(), 1033);
  const std::map<std::string, std::string> german = Translations(m_fixture);
  std::set<std::string> germanWords;
  for (const auto& [english, local] : german)
    if (!german.count(local)) germanWords.insert(local);
  std::vector<std::string> texts;
  ASSERT_TRUE(Visit(entry, handle, StopNamed("MOREDIALOG"), [&](HWND dialog) { texts = Captions(dialog); }));
  int english = 0;
  for (const std::string& t : texts) {
    EXPECT_FALSE(germanWords.count(t)) << "shown in German: \"" << t << "\"";
    english += german.count(t) ? 1 : 0;
  }
  EXPECT_GT(english, 10) << "the dialog's words are the English ones";
}

}  // namespace
