// The ISIS runtime stand-ins: their ordinal exports, files, texts, byte
// inversion, and driver handles with chains and zones.
#include "platform/isisrt.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(IsisRuntimeTest, ExportsExactlyTheListedOrdinals) {
  struct Library {
    const char* name;
    std::vector<int> ordinals;
  };
  const Library libraries[] = {
      {"pixlocn.dll", {60, 61, 62, 64, 67, 68, 76}},
      {"pixdfltn.dll", {1, 2, 3, 4, 8, 10, 11, 23, 28, 29, 53, 70, 71, 72, 87, 88, 89, 90}},
  };
  for (const Library& lib : libraries) {
    // GetModuleHandleA neither loads the library nor adds a reference: the DLL must already be in
    // the process, and there is nothing to free afterwards.
    HMODULE module = GetModuleHandleA(lib.name);
    ASSERT_NE(module, nullptr) << lib.name;
    // The range runs past the highest listed ordinal, 90, and the comparison works both ways: a
    // missing export fails, and so does an extra one.
    for (int ordinal = 1; ordinal <= 100; ++ordinal) {
      const bool listed = std::find(lib.ordinals.begin(), lib.ordinals.end(), ordinal) != lib.ordinals.end();
      // MAKEINTRESOURCEA puts the number where the name pointer goes, with the high part zero;
      // that is how GetProcAddress tells an ordinal from a name.
      const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
      EXPECT_EQ(proc != nullptr, listed) << lib.name << " ordinal " << ordinal;
    }
    // By ordinal only: our own names are not exported.
    EXPECT_EQ(GetProcAddress(module, "PixErrorText"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "PixLocLookup"), nullptr);
  }
}

TEST(IsisRuntimeTest, FilesReadInPiecesAndFailCleanly) {
  const char* path = "isisrt_test_file.bin";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("0123456789", 1, 10, f);
  std::fclose(f);
  // Zero counts as a good file handle; only negative values mean failure.
  const intptr_t file = PixFileOpen(path);
  ASSERT_GE(file, 0);
  char buffer[8] = {};
  EXPECT_EQ(PixFileRead(file, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  // Of the ten bytes two are left, so the read comes back short. The next one returns 0, which
  // marks the end of the file and is not an error.
  EXPECT_EQ(PixFileRead(file, buffer, 8), 2);
  EXPECT_EQ(PixFileRead(file, buffer, 8), 0);
  EXPECT_EQ(PixFileClose(file), 0);
  std::remove(path);
  EXPECT_LT(PixFileOpen("no such file.pxg"), 0);
  EXPECT_LT(PixFileRead(-1, buffer, 8), 0);
}

TEST(IsisRuntimeTest, MemoryAndInversion) {
  // The block must arrive zeroed when the second argument is 1; the fifth byte in the inversion
  // check below depends on that too.
  auto* zeroed = static_cast<unsigned char*>(PixMemAlloc(64, 1));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0);
  const unsigned char source[4] = {0x00, 0xFF, 0x0F, 0xA5};
  // Each byte turns into its complement, 0xA5 into 0x5A. The fifth byte must stay 0, which shows
  // that the call stops at the count.
  PixInvertBytes(source, zeroed, 4);
  EXPECT_EQ(std::vector<unsigned char>(zeroed, zeroed + 5), (std::vector<unsigned char>{0xFF, 0x00, 0xF0, 0x5A, 0x00}));
  PixMemFree(zeroed);
}

TEST(IsisRuntimeTest, ErrorTextsForPlainWidenedAndHighWordCodes) {
  char text[64];
  struct Case {
    uint32_t code;
    const char* text;
  };
  // The 16-bit value 0xEE6B read as signed is 0xEE6B - 0x10000 = -4501, and it gives the same text
  // from the low word as from the high one. 0xEE53 is -4525, which has no text and is shown as a
  // number.
  const Case cases[] = {
      {0xFFFFEE6Bu, "Invalid parameter."},  // plain -4501
      {0xEE6B0007u, "Invalid parameter."},  // widened
      {0xEE6C0000u, "Out of memory."},      // high word only
      {0xEE530000u, "ISIS error -4525."},   // not in the table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixErrorText(0, nullptr, static_cast<int32_t>(c.code), text, sizeof text), 0);
    EXPECT_STREQ(text, c.text) << std::hex << c.code;
  }
  // Asking who raised a code: this runtime does not know.
  EXPECT_LT(PixErrorText(0, nullptr, static_cast<int32_t>(0xFF80EE6Bu), text, sizeof text), 0);
  // Eight bytes leave room for seven characters and the terminator, so the text is cut after
  // "Invalid".
  char small[8];
  PixErrorText(0, nullptr, PIX_ERR_PARAM, small, sizeof small);
  EXPECT_STREQ(small, "Invalid");
}

// A driver that records what it is sent.
struct Recorder {
  // The state is static because the runtime calls Entry as a plain function with no object behind
  // it. It outlives a test, so messages has to be cleared before each stretch that is checked.
  static inline std::vector<std::pair<uintptr_t, uint32_t>> messages;
  static inline uintptr_t parameter = 0;
  // Counts up and is not reset; the checks for handle 0x1001 need theirs to be the first driver
  // started.
  static inline int instances = 0;

  // Each message is recorded before it is answered, under the handle it was sent to.
  // PIX_DRV_NDRIVER hands out that handle through the link record, and later messages must carry
  // it.
  static int32_t Entry(uintptr_t handle, uint32_t message, uintptr_t lParam1, void* lParam2) {
    messages.emplace_back(handle, message);
    switch (message) {
      case PIX_DRV_NDRIVER: {
        parameter = lParam1;
        auto* link = static_cast<SDKDriverLink*>(lParam2);
        link->hDriver = 0x1000 + static_cast<uintptr_t>(++instances);
        return 0;
      }
      // Echoing the length lets the test see that the driver's answer travels back to whoever sent
      // the data.
      case PIX_DRV_DATA: return static_cast<int32_t>(lParam1);
      default: return 0;
    }
  }
};

TEST(IsisRuntimeTest, HandlesChainsAndZones) {
  Recorder::messages.clear();
  // Starts at a value that is neither success nor a negative error, so a call that leaves it
  // unwritten fails the check for 0.
  int32_t error = 1;
  const uintptr_t handle = PixMakeDriver(&Recorder::Entry, &error);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(error, 0);
  // Starting sends two messages: PIX_DRV_NDRIVER with 0xABCD as its parameter, then
  // PIX_DRV_SDRIVER to the handle the driver gave in reply.
  EXPECT_EQ(PixStartDriver(handle, 0xABCD), 0);
  EXPECT_EQ(Recorder::parameter, 0xABCDu);
  ASSERT_EQ(Recorder::messages.size(), 2u);
  EXPECT_EQ(Recorder::messages[1], std::make_pair(uintptr_t{0x1001}, PIX_DRV_SDRIVER));

  // A chain opened by name: its handle is the link record of its first
  // driver, which another driver takes as its next.
  EXPECT_EQ(PixOpenChain("NOSUCHDRIVER", &error), 0u);
  EXPECT_LT(error, 0);
  // The driver's own boxes are answered, not shown.
  _putenv("VZ_UNATTENDED=1");
  const uintptr_t chain = PixOpenChain("VZ5280II", &error);
  ASSERT_NE(chain, 0u);
  // The chain handle is the address of this record, so chainLink must not be used once the chain
  // is closed.
  const auto* chainLink = reinterpret_cast<const SDKDriverLink*>(chain);
  EXPECT_NE(chainLink->pEntry, nullptr);
  EXPECT_NE(chainLink->hDriver, 0u);
  EXPECT_EQ(PixCloseDriver(chain), 0);

  Recorder::messages.clear();
  const uintptr_t zone = PixStartZone(handle, &error);
  ASSERT_NE(zone, 0u);
  SDKDriverLink entry{};
  EXPECT_EQ(PixZoneEntry(zone, &entry), 0);
  // The zone's entry leads to the driver's own handle, not to the runtime handle the zone was
  // started with.
  EXPECT_EQ(entry.hDriver, 0x1001u);
  char data[10] = {};
  EXPECT_EQ(PixZoneData(zone, data, 10), 10);
  EXPECT_EQ(PixEndZone(zone), 0);
  std::vector<uint32_t> sent;
  for (const auto& m : Recorder::messages) sent.push_back(m.second);
  // Starting the zone opens stack, page and zone in that order, and ending it closes them in
  // reverse, with the data in between.
  EXPECT_EQ(sent, (std::vector<uint32_t>{PIX_DRV_NSTACK, PIX_DRV_NPAGE, PIX_DRV_NZONE, PIX_DRV_DATA, PIX_DRV_EZONE,
                                         PIX_DRV_EPAGE, PIX_DRV_ESTACK}));

  Recorder::messages.clear();
  EXPECT_EQ(PixCloseDriver(handle), 0);
  ASSERT_EQ(Recorder::messages.size(), 1u);
  EXPECT_EQ(Recorder::messages[0].second, PIX_DRV_EDRIVER);
  EXPECT_EQ(PixMakeDriver(nullptr, &error), 0u);
  EXPECT_EQ(error, PIX_ERR_PARAM);
}

TEST(IsisRuntimeTest, LocalisationPerActiveModule) {
  const char* path = "ISISRTTEST.loc";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  // The file is opened as binary, so the line ends are written as given. The doubled backslash
  // puts a backslash and an n into the file, which the lookup has to turn into a real line break.
  std::fputs("; comment\r\nAll Files (*.*)=Alle Dateien (*.*)\r\nTwo lines=Zwei\\nZeilen\r\n", f);
  std::fclose(f);
  ASSERT_EQ(PixLocSetFile(path), 0);
  int32_t length = -1;
  EXPECT_EQ(PixLocLookup("All Files (*.*)", &length), nullptr);  // no module active
  // The name matches the file's base name whatever the case: "isisrttest" finds ISISRTTEST.loc.
  PixLocSetActive("isisrttest");
  const void* entry = PixLocLookup("All Files (*.*)", &length);
  ASSERT_NE(entry, nullptr);
  // The length counts the terminator: 18 characters and one more.
  EXPECT_EQ(length, 19);
  char text[64];
  PixLocCopy(text, entry, length);
  EXPECT_STREQ(text, "Alle Dateien (*.*)");
  // The size includes the terminator too, so 5 leaves four characters.
  PixLocCopy(text, entry, 5);
  EXPECT_STREQ(text, "Alle");
  entry = PixLocLookup("Two lines", &length);
  ASSERT_NE(entry, nullptr);
  PixLocCopy(text, entry, length);
  EXPECT_STREQ(text, "Zwei\nZeilen");
  EXPECT_EQ(PixLocLookup("Untranslated", &length), nullptr);
  EXPECT_EQ(length, 0);
  // The active module is shared state; clearing it lets a later test begin with none active, as
  // the first lookup above requires.
  PixLocSetActive(nullptr);
  std::remove(path);
}

// A file with translations per language: the language set through #60 picks
// its own lines first, then the lines for every language; a header that
// names no language keeps its lines out.
TEST(IsisRuntimeTest, LanguageSectionsFollowTheLanguageSet) {
  const char* path = "ISISRTLANG.loc";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  // The lines before the first header hold for every language. Headers may be decimal or
  // hexadecimal; [en] is not a number, so "Lost" must never appear.
  std::fputs("Help=Aide\r\nCancel=Annuler\r\n[1031]\r\nHelp=Hilfe\r\n[0x40C]\r\nOK=D'accord\r\n[en]\r\nCancel=Lost\r\n",
             f);
  std::fclose(f);
  const uint16_t before = PixLocGetLanguage();
  ASSERT_EQ(PixLocSetFile(path), 0);
  PixLocSetActive("ISISRTLANG");
  // A missing translation comes back as "-", which no entry in the file uses.
  auto shown = [](const char* english) {
    int32_t length = 0;
    const void* entry = PixLocLookup(english, &length);
    char text[64] = {};
    if (entry) PixLocCopy(text, entry, length);
    return entry ? std::string(text) : std::string("-");
  };
  struct Row {
    uint16_t language;
    const char* help;
    const char* ok;
    const char* cancel;
  };
  // With 1031, Help comes from its own section, Cancel from the common lines, and OK has no entry
  // because it stands only under 0x40C. 1033 has no section and sees the common lines alone.
  for (const Row& r : {Row{1031, "Hilfe", "-", "Annuler"}, Row{0x40C, "Aide", "D'accord", "Annuler"},
                       Row{1033, "Aide", "-", "Annuler"}}) {
    PixLocSetLanguage(r.language);
    EXPECT_EQ(PixLocGetLanguage(), r.language);
    EXPECT_EQ(shown("Help"), r.help) << r.language;
    EXPECT_EQ(shown("OK"), r.ok) << r.language;
    EXPECT_EQ(shown("Cancel"), r.cancel) << r.language;
  }
  // Setting 0 drops the chosen language, and the one reported before the test is back.
  PixLocSetLanguage(0);
  EXPECT_EQ(PixLocGetLanguage(), before);
  PixLocSetActive(nullptr);
  std::remove(path);
}

// #68 translates the caption of a dialog and of its own buttons and text
// statics; a picture static, a custom control and the custom control's own
// button are left to themselves.
TEST(IsisRuntimeTest, ADialogsCaptionsAreTranslated) {
  const char* path = "ISISRTDLG.loc";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  // Here the lines end in a bare line feed, and the keys include the ampersand and the colon just
  // as the captions do. BITMAP and Inner have entries, so finding them unchanged shows they were
  // passed over, not merely untranslated.
  std::fputs("Settings=Einstellungen\nOK=Gut\n&Mode :=&Modus :\nBITMAP=BILD\nInner=Innen\n", f);
  std::fclose(f);
  ASSERT_EQ(PixLocSetFile(path), 0);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = "IsisRtCustom";
  RegisterClassA(&wc);
  // "#32770" is the window class Windows uses for dialogs. Without WS_VISIBLE nothing appears on
  // the screen.
  HWND dialog = CreateWindowExA(0, "#32770", "Settings", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, instance, nullptr);
  ASSERT_NE(dialog, nullptr);
  auto child = [&](HWND parent, const char* cls, const char* text, DWORD style) {
    return CreateWindowExA(0, cls, text, WS_CHILD | style, 0, 0, 50, 20, parent, nullptr, instance, nullptr);
  };
  HWND ok = child(dialog, "Button", "OK", BS_DEFPUSHBUTTON);
  HWND label = child(dialog, "Static", "&Mode :", SS_LEFT);
  HWND picture = child(dialog, "Static", "BITMAP", SS_BITMAP);
  HWND custom = child(dialog, "IsisRtCustom", "OK", 0);
  // The parent is the custom control, not the dialog, which makes this button a grandchild.
  HWND inner = child(custom, "Button", "Inner", BS_PUSHBUTTON);
  auto text = [](HWND w) {
    char t[64] = {};
    GetWindowTextA(w, t, sizeof t);
    return std::string(t);
  };
  EXPECT_EQ(PixLocDialog(dialog), 0);  // no driver active: nothing to translate with
  EXPECT_EQ(text(ok), "OK");
  PixLocSetActive("ISISRTDLG");
  // The result counts the changed captions: the dialog's own, the OK button and the label.
  EXPECT_EQ(PixLocDialog(dialog), 3);
  EXPECT_EQ(text(dialog), "Einstellungen");
  EXPECT_EQ(text(ok), "Gut");
  EXPECT_EQ(text(label), "&Modus :");
  EXPECT_EQ(text(picture), "BITMAP");
  EXPECT_EQ(text(custom), "OK");
  EXPECT_EQ(text(inner), "Inner");
  EXPECT_EQ(PixLocDialog(nullptr), PIX_ERR_PARAM);
  PixLocSetActive(nullptr);
  // Destroying the dialog destroys its children as well, so they need no calls of their own.
  DestroyWindow(dialog);
  std::remove(path);
}

}  // namespace
