// The panel's rules as tables: settings defaults and load fix-ups, the mode
// and resolution rules, the bars, the enabled controls per display state,
// the Start picture, the counter, scanner messages, placement and tray tips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deskpanel/displayrules.h"
#include "deskpanel/panelsettings.h"
#include "deskpanel/scannererror.h"
#include "deskpanel/scsicmds.h"
#include "deskpanel/workarea.h"

namespace vz::panel {
namespace {

// Checks the rule functions behind the panel as input and output tables, without a window or a
// scanner. Several rules share a DRVSETTING: the load fix-ups, the mode rule and the resolution
// rule rewrite it in place, while the bar and control rules just read it together with the display
// state. The rest turn plain values into what is shown or sent: counter digits, message numbers,
// rectangles, tray tips and SCSI parameter blocks. Rows start from freshly built settings, so
// their order does not matter, except in the counter test, where the steps build on each other.
TEST(PanelSettingsTest, DefaultsAndLoadFixups) {
  struct Case {
    const char* what;
    int32_t bits, modeEx, contrastAuto, duplex;
    // In order: current model, scanner present, folio scanner.
    LoadContext context;
    int32_t wantContrastAuto, wantDuplex;
  };
  // Bilevel turns automatic contrast on, except in mode 0 on the current model, and 8 bits turn it
  // off. Folio (Duplex 3) is dropped when a scanner is there that cannot do it; with no scanner
  // the stored choice is kept.
  const Case cases[] = {
      {"line art, mode 0, current model keeps", 1, 0, 0, 0, {true, true, true}, 0, 0},
      {"line art, mode 0, older model", 1, 0, 0, 0, {false, true, true}, 1, 0},
      {"line art, text enhanced", 1, 1, 0, 0, {true, true, true}, 1, 0},
      {"grey clears it", 8, 3, 1, 0, {true, true, true}, 0, 0},
      {"folio without folio scanner", 1, 0, 0, 3, {true, true, false}, 0, 0},
      {"folio with folio scanner", 1, 0, 0, 3, {true, true, true}, 0, 3},
      {"folio without any scanner", 1, 0, 0, 3, {true, false, false}, 0, 3},
  };
  for (const Case& c : cases) {
    DRVSETTING s = InitScanSetting(true);
    s.BitsPerSample = c.bits;
    s.ModeEx = c.modeEx;
    s.ContrastAuto = c.contrastAuto;
    s.Duplex = c.duplex;
    ApplyLoadFixups(s, c.context);
    EXPECT_EQ(s.ContrastAuto, c.wantContrastAuto) << c.what;
    EXPECT_EQ(s.Duplex, c.wantDuplex) << c.what;
  }
  const DRVSETTING fresh = InitScanSetting(true);
  EXPECT_EQ(fresh.Resolution, 200);
  EXPECT_EQ(fresh.Contrast, 4);
  EXPECT_EQ(fresh.TextEnhanceMode, 1);
  // A4 at 200 dpi, rounded down: 210 / 25.4 × 200 = 1653.5 wide and 297 / 25.4 × 200 = 2338.6
  // long.
  EXPECT_EQ(fresh.ImageWidth, 1653);
  EXPECT_EQ(fresh.OriginalImageLength, 2338);
  EXPECT_EQ(fresh.AutoStartDelay, 10);
  // The argument decides the default text enhancement: 1 for true, 0 for false.
  EXPECT_EQ(InitScanSetting(false).TextEnhanceMode, 0);
}

TEST(PanelSettingsTest, FeedModeAndOneFieldStores) {
  DRVSETTING s{};
  s.ManualFeed = 3;
  EXPECT_EQ(FeedMode(s), 3);
  EXPECT_TRUE(FeedsByHand(s));
  s.Duplex = 3;  // folio feeds by hand, one sheet at a time
  EXPECT_EQ(FeedMode(s), 1);
  // Clears the folio setting, which would otherwise still override ManualFeed.
  s = {};
  s.ManualFeed = 2;
  EXPECT_FALSE(FeedsByHand(s));

  struct Case {
    FieldGroup group;
    uint32_t bit;
    bool stored;
    size_t word;
  };
  // A field is named by a single bit within its group: bit 7 of the first group is word 8, bit 31
  // is word 32. No bit, two bits at once, or a bit beyond the second group's fields stores
  // nothing.
  const Case cases[] = {{FieldGroup::First, 0x80, true, 8},        {FieldGroup::First, 0x3, false, 0},
                        {FieldGroup::First, 0x80000000, true, 32}, {FieldGroup::First, 0, false, 0},
                        {FieldGroup::Second, 0x10, true, 38},      {FieldGroup::Second, 0x20, false, 0}};
  for (const Case& c : cases) {
    DRVSETTING b = InitScanSetting(true);
    // Comparing the whole block as words also catches a value that landed in a neighbouring field,
    // or a refused store that still wrote.
    const DrvSettingWords before = ToWords(b);
    EXPECT_EQ(StoreField(b, c.group, c.bit, 200), c.stored) << std::hex << c.bit;
    DrvSettingWords want = before;
    if (c.stored) want[c.word] = 200;
    EXPECT_EQ(ToWords(b), want) << std::hex << c.bit;
  }
}

TEST(DisplayRulesTest, ModeRule) {
  struct Case {
    int32_t modeEx;
    ScannerKind scanner;
    int32_t userGamma, textMode;
    int wantText;
    bool wantSave;
    int32_t mode, bits, spp, dither, bAuto, cAuto;
  };
  // The second value marks the newer model and the third the colour capability.
  const ScannerKind newer{true, true, 1, true}, older{true, false, 1, false}, mono{true, false, 0, false};
  // A save is requested where the stored mode itself had to change: 4 becomes 3 without colour,
  // and the unknown 9 becomes 0. Text enhanced mode takes automatic brightness even without user
  // gamma, while modes 0, 3 and 4 follow the gamma setting. Its text is 42 or 17, depending on the
  // text mode.
  const Case cases[] = {
      {0, newer, 1, 0, 16, false, 0, 1, 1, 1, 1, 7},  // contrast auto kept on the current model
      {0, older, 0, 0, 16, false, 0, 1, 1, 1, 0, 1}, {1, newer, 0, 1, 42, false, 1, 1, 1, 3, 1, 1},
      {1, newer, 0, 0, 17, false, 1, 1, 1, 3, 1, 1}, {2, newer, 1, 0, 18, false, 2, 1, 1, 2, 1, 1},
      {3, newer, 1, 0, 19, false, 3, 8, 1, 1, 1, 1}, {4, newer, 0, 0, 20, false, 4, 8, 3, 1, 0, 0},
      {4, mono, 0, 0, 19, true, 3, 8, 1, 1, 0, 0},  // a model without colour scans grey
      {9, newer, 0, 0, 16, true, 0, 1, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    DRVSETTING s{};
    s.ModeEx = c.modeEx;
    s.UserGamma = c.userGamma;
    s.TextEnhanceMode = c.textMode;
    // The rule itself writes 0 or 1, so a 7 that survives proves the field was left alone.
    s.ContrastAuto = 7;
    const ModeOutcome out = ApplyModeRule(s, c.scanner);
    EXPECT_EQ(out.textId, c.wantText) << c.modeEx;
    EXPECT_EQ(out.save, c.wantSave) << c.modeEx;
    EXPECT_EQ(s.ModeEx, c.mode) << c.modeEx;
    EXPECT_EQ(s.BitsPerSample, c.bits) << c.modeEx;
    EXPECT_EQ(s.SamplesPerPixel, c.spp) << c.modeEx;
    EXPECT_EQ(s.Dither, c.dither) << c.modeEx;
    EXPECT_EQ(s.BrightnessAuto, c.bAuto) << c.modeEx;
    EXPECT_EQ(s.ContrastAuto, c.cAuto) << c.modeEx;
  }
}

TEST(DisplayRulesTest, ResolutionRule) {
  struct Case {
    int32_t spp, res, speed, want, text;
  };
  // One-sample scans go up to the next of 200, 240 and 300, so 201 becomes 240, and 600 is cut to
  // 300. Colour has 100 and 200 instead, so 300 comes down to 200. At 300 the scanning speed picks
  // between texts 24 and 25. A negative value ends at the lowest step.
  const Case cases[] = {{1, 150, 0, 200, 22}, {1, 200, 0, 200, 22}, {1, 201, 0, 240, 23}, {1, 240, 0, 240, 23},
                        {1, 241, 0, 300, 24}, {1, 600, 1, 300, 25}, {3, 75, 0, 100, 21},  {3, 100, 0, 100, 21},
                        {3, 300, 0, 200, 22}, {1, -5, 0, 200, 22}};
  for (const Case& c : cases) {
    DRVSETTING s{};
    s.SamplesPerPixel = c.spp;
    s.Resolution = c.res;
    s.ScanningSpeed = c.speed;
    EXPECT_EQ(ApplyResolutionRule(s), c.text) << c.res;
    EXPECT_EQ(s.Resolution, c.want) << c.res;
  }
}

TEST(DisplayRulesTest, Bars) {
  struct Case {
    uint32_t state;
    int32_t modeEx, textMode, userGamma, bAuto, cAuto;
    bool newer;
    int32_t bValue;
    // In these rows an automatic bar is never enabled, but a disabled bar need not be automatic:
    // while scanning both flags are false.
    bool bAutomatic, bEnabled, cAutomatic, cEnabled;
  };
  // Brightness 100, text-enhance brightness 60, contrast 5.
  const Case cases[] = {
      {0, 3, 0, 0, 0, 0, true, 100, false, true, false, true},
      {1, 3, 0, 0, 0, 0, true, 100, false, false, false, false},  // not adjustable while scanning
      {2, 4, 0, 0, 0, 0, true, 100, false, true, false, true},
      {5, 4, 0, 1, 0, 0, true, 100, true, false, true, false},   // user gamma: both automatic
      {0, 1, 1, 0, 1, 1, true, 60, false, true, true, false},    // advanced text: its own brightness
      {0, 1, 0, 0, 0, 0, true, 100, true, false, true, false},   // plain text enhanced: automatic
      {0, 0, 0, 0, 1, 0, true, 100, true, false, false, true},   // contrast applies on the current model
      {0, 0, 1, 0, 0, 0, false, 100, false, true, true, false},  // not on an older one
      {3, 3, 0, 0, 0, 0, true, 100, false, false, false, false},
  };
  for (const Case& c : cases) {
    DRVSETTING s{};
    s.ModeEx = c.modeEx;
    s.TextEnhanceMode = c.textMode;
    s.UserGamma = c.userGamma;
    s.BrightnessAuto = c.bAuto;
    s.ContrastAuto = c.cAuto;
    s.Brightness = 100;
    s.TextEnhanceBrightness = 60;
    s.Contrast = 5;
    // Brightness does not depend on the model, so just the contrast rule below is given the
    // scanner kind.
    const BarView b = BrightnessBar(c.state, s);
    const BarView k = ContrastBar(c.state, s, ScannerKind{true, c.newer, 1, false});
    const std::string at = "state " + std::to_string(c.state) + " mode " + std::to_string(c.modeEx);
    EXPECT_EQ(b.value, c.bValue) << at;
    EXPECT_EQ(b.automatic, c.bAutomatic) << at;
    EXPECT_EQ(b.enabled, c.bEnabled) << at;
    // The stored contrast stays visible even when the bar is automatic or disabled.
    EXPECT_EQ(k.value, 5) << at;
    EXPECT_EQ(k.automatic, c.cAutomatic) << at;
    EXPECT_EQ(k.enabled, c.cEnabled) << at;
  }
}

TEST(DisplayRulesTest, ControlsPerDisplayState) {
  using E = Enable;
  struct Case {
    uint32_t state;
    // When false it overrules the state: the last row switches everything off in state 0, which
    // otherwise allows changes.
    bool usable;
    int32_t waiting, autoNewFile;
    StateControls want;
  };
  // Expected values are bars, side, separator, count only, prescan and whether count only is
  // cleared. State 2 comes twice: side and separator are on with waiting 1 and AutoNewFile 2, and
  // off with both at 0. State 4 expects a default StateControls. Count only is cleared in states 1
  // and 5, where its control is off as well.
  const Case cases[] = {
      {0, true, 0, 0, {Bars::ByRule, E::On, E::Off, E::On, E::On, false}},
      {1, true, 0, 2, {Bars::Off, E::Off, E::Off, E::Off, E::Off, true}},
      {2, true, 1, 2, {Bars::ByRule, E::On, E::On, E::On, E::On, false}},
      {2, true, 0, 0, {Bars::ByRule, E::Off, E::Off, E::On, E::On, false}},
      {3, true, 1, 2, {Bars::Off, E::Off, E::Off, E::Off, E::Off, false}},
      {4, true, 1, 2, {}},
      {5, true, 0, 2, {Bars::ByRule, E::On, E::On, E::Off, E::On, true}},
      {6, true, 0, 2, {Bars::Off, E::Off, E::Off, E::On, E::On, false}},
      {7, true, 0, 2, {Bars::Off, E::Off, E::Off, E::Off, E::Off, false}},
      {0, false, 0, 0, {Bars::Off, E::Off, E::Off, E::Off, E::Off, false}},
  };
  for (const Case& c : cases) {
    DRVSETTING s{};
    s.AutoNewFile = c.autoNewFile;
    const StateControls got = ControlsFor(c.state, c.usable, c.waiting, s);
    EXPECT_EQ(got.bars, c.want.bars) << c.state;
    EXPECT_EQ(got.side, c.want.side) << c.state;
    EXPECT_EQ(got.separator, c.want.separator) << c.state;
    EXPECT_EQ(got.countOnly, c.want.countOnly) << c.state;
    EXPECT_EQ(got.prescan, c.want.prescan) << c.state;
    EXPECT_EQ(got.clearCountOnly, c.want.clearCountOnly) << c.state;
  }
}

TEST(DisplayRulesTest, StartPicture) {
  struct Case {
    bool scanner;
    uint32_t state;
    bool countOnly;
    int32_t feed;
    bool lit;
  };
  // Without a scanner the picture stays dark. Feed 1 keeps it dark too, while feed 3 does not.
  // State 2 lights it by itself, states 0 and 6 need count only, and in states 1 and 5 count only
  // does not help.
  const Case cases[] = {{false, 2, false, 0, false}, {true, 2, false, 0, true},  {true, 2, false, 1, false},
                        {true, 0, true, 0, true},    {true, 0, false, 0, false}, {true, 6, true, 3, true},
                        {true, 0, true, 1, false},   {true, 1, true, 0, false},  {true, 5, true, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(StartLit(c.scanner, c.state, c.countOnly, c.feed), c.lit) << c.state;
}

TEST(DisplayRulesTest, PageCounterStoresWhatItShows) {
  PageCounter c;
  EXPECT_EQ(c.Digits(), "00000");
  struct Step {
    int64_t set;  // -1: one more page
    const char* shown;
  };
  // The counter runs modulo 100000: 99999 plus one page shows 00000, and setting 123456 keeps
  // 23456, from which the next page counts on.
  const Step steps[] = {{99998, "99998"}, {-1, "99999"},     {-1, "00000"},     {99999, "99999"},
                        {-1, "00000"},    {100000, "00000"}, {123456, "23456"}, {-1, "23457"}};
  for (const Step& s : steps) {
    if (s.set < 0)
      c.Add();
    else
      c.Set(uint32_t(s.set));
    EXPECT_EQ(c.Digits(), s.shown) << s.set;
    // Adding 100000 and dropping the first digit keeps leading zeros: a value of 0 becomes 100000
    // and then 00000.
    EXPECT_EQ(std::to_string(100000 + c.Value()).substr(1), s.shown);
  }
  c.Reset();
  EXPECT_EQ(c.Digits(), "00000");
}

TEST(ScannerErrorTest, MessageBySenseAndStatus) {
  struct Case {
    uint8_t status, key, asc, ascq;
    int id;
  };
  // With status 4 the message comes from key, ASC and ASCQ together: 3/3A/00 is 1002, but another
  // key or ASCQ 1 gives the general 1000. A key can also have its own message for codes without an
  // entry, as 11 does with 1021. The other statuses are looked up by themselves, and 1000 again
  // stands for an unknown one.
  const Case cases[] = {
      {4, 3, 0x3A, 0, 1002}, {4, 2, 0x3A, 0, 1000}, {4, 3, 0x80, 2, 1005}, {4, 1, 0x37, 0, 1001},
      {4, 4, 0x80, 4, 1009}, {4, 5, 0x2C, 1, 1016}, {4, 6, 0x29, 0, 1019}, {4, 11, 0x80, 0, 1026},
      {4, 11, 0, 0, 1021},   {2, 0, 0, 0, 1502},    {4, 0, 0, 0, 2005},    {0x82, 0, 0, 0, 1507},
      {0xE2, 0, 0, 0, 1511}, {0xEB, 0, 0, 0, 1520}, {0xEC, 0, 0, 0, 1000}, {1, 0, 0, 0, 1000},
      {4, 3, 0x3A, 1, 1000},
  };
  for (const Case& c : cases) {
    // Fixed-format sense data: the key is in byte 2, ASC and ASCQ are in bytes 12 and 13. Byte 7
    // counts the 6 bytes after it, which just reaches them.
    uint8_t sense[14] = {0x70, 0, c.key, 0, 0, 0, 0, 6, 0, 0, 0, 0, c.asc, c.ascq};
    EXPECT_EQ(ScannerMessageId(c.status, SenseSummary(sense)), c.id)
        << int(c.status) << " " << int(c.key) << " " << int(c.asc);
  }
  // The incorrect-length flag 0x20 shares byte 2 with the key, so it has to be masked off for the
  // key to read 0. Bytes 3 to 6 are the information field, high byte first: 00 00 03 F0 is 0x3F0.
  uint8_t ili[14] = {0x70, 0, 0x20, 0, 0, 0x03, 0xF0, 6};
  const ScsiResult r = SenseSummary(ili);
  EXPECT_TRUE(r.ili);
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(r.information, 0x3F0u);
}

TEST(WorkAreaTest, TaskbarPlacementAndBars) {
  const Rect desktop{0, 0, 1024, 768};
  struct Case {
    Rect taskbar;
    int edge;
    Rect work;
  };
  // Edges are numbered as in Windows: 0 left, 1 top, 2 right, 3 bottom. The work area stops one
  // pixel short of the taskbar: with its top at 738 the bottom is 737. A bar that spans no side
  // gives −1 and leaves the whole desktop.
  const Case cases[] = {{{0, 738, 1024, 768}, 3, {0, 0, 1024, 737}},
                        {{0, 0, 1024, 30}, 1, {0, 31, 1024, 768}},
                        {{0, 0, 60, 768}, 0, {61, 0, 1024, 768}},
                        {{964, 0, 1024, 768}, 2, {0, 0, 963, 768}},
                        {{0, 0, 50, 50}, -1, {0, 0, 1024, 768}}};
  for (const Case& c : cases) {
    EXPECT_EQ(TaskbarEdge(c.taskbar), c.edge);
    EXPECT_EQ(WorkArea(desktop, c.taskbar, c.edge), c.work);
  }
  const Rect work{0, 0, 1024, 737};
  // The window is moved, not resized: its right edge 1044 is 20 too far, so left goes from 904 to
  // 884. Below, 800 − 737 = 63 lifts the top from 700 to 637.
  EXPECT_EQ(MoveIntoWorkArea({904, 100, 1044, 300}, work), (Rect{884, 100, 1024, 300}));
  EXPECT_EQ(MoveIntoWorkArea({-10, -5, 90, 95}, work), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(MoveIntoWorkArea({10, 700, 110, 800}, work), (Rect{10, 637, 110, 737}));

  struct Bar {
    int32_t pos;
    int code;
    int32_t tracked, high, page, want;
  };
  // The result is held between 1 and high: 250 + 25 stops at 255, and a line up from 1 stays. The
  // tracked position counts just for thumb tracking and is limited too, so 400 becomes 7. Code 8
  // ends the scrolling and changes nothing.
  const Bar bars[] = {{128, kLineDown, 0, 255, 25, 129},
                      {1, kLineUp, 0, 255, 25, 1},
                      {250, kPageDown, 0, 255, 25, 255},
                      {30, kPageUp, 0, 255, 25, 5},
                      {9, kThumbTrack, 77, 255, 25, 77},
                      {9, kBottom, 0, 255, 25, 255},
                      {4, kBottom, 0, 7, 1, 7},
                      {4, kTop, 0, 7, 1, 1},
                      {4, 8, 0, 7, 1, 4},
                      {4, kThumbTrack, 400, 7, 1, 7}};
  for (const Bar& b : bars) EXPECT_EQ(BarPosition(b.pos, b.code, b.tracked, 1, b.high, b.page), b.want) << b.code;
}

TEST(TrayTipTest, NamesTheScanner) {
  ScannerInfo scsi5;
  scsi5.kind = 17;
  scsi5.target = 5;
  ScannerInfo scsi15 = scsi5;
  // A host adapter number other than 0 is put before the target, giving 1-5; for adapter 0 the
  // target stands alone.
  scsi15.haId = 1;
  ScannerInfo sti;
  sti.kind = 33;
  // The tip takes the part after the last backslash. A name without one, as in stiPlain, adds
  // nothing to the tip.
  sti.internalName = "\\\\.\\Still\\0001";
  ScannerInfo stiPlain;
  stiPlain.kind = 34;
  stiPlain.internalName = "usbscan";
  ScannerInfo other;
  other.kind = 0x40;
  struct Case {
    bool simulation;
    const ScannerInfo* scanner;
    const char* tip;
  };
  // Simulation wins even when a scanner is given. A null scanner shows the caller's text, and an
  // unknown kind leaves the program name alone.
  const Case cases[] = {{false, &scsi5, "Marquell - SCSI 5"},         {false, &scsi15, "Marquell - SCSI 1-5"},
                        {false, &sti, "Marquell - STI - 0001"},       {false, &stiPlain, "Marquell - STI"},
                        {false, nullptr, "Marquell - no scanners"},   {true, nullptr, "Marquell - Simulation mode"},
                        {true, &scsi5, "Marquell - Simulation mode"}, {false, &other, "Marquell"}};
  for (const Case& c : cases) EXPECT_EQ(TrayTip("Marquell", c.simulation, c.scanner, "no scanners"), c.tip);
}

TEST(ScsiCommandsTest, ModelsWindowAndReadMarks) {
  struct Case {
    const char* name;
    int32_t model;
    int32_t folio;
    bool newer;
  };
  // The longer model name has to win: a VZ-5280CII also begins with VZ-5280C, but that row has no
  // folio and is not the newer model. The last row has the right model behind the wrong maker and
  // must find nothing.
  const Case cases[] = {{"ZERIN VZ-5280CII USB", 1, 1, true},
                        {"ZERIN VZ-5280C SCSI", 1, 0, false},
                        {"ZERIN VZ-5260 SCSI", 0, 0, false},
                        {"ZERIN KORVAN", 1, 0, false},
                        {"OTHER VZ-5280CII", -1, 0, false}};
  for (const Case& c : cases) {
    // An unknown name gives a null row, so it is tested before use.
    const ModelRow* row = FindModelByDeviceName(c.name);
    EXPECT_EQ(row ? row->modelIndex : -1, c.model) << c.name;
    EXPECT_EQ(row ? row->folio : 0, c.folio) << c.name;
    EXPECT_EQ(IsNewModelName(c.name), c.newer) << c.name;
  }
  EXPECT_EQ(FindModelByInquiry("ZERIN", "VZ-5280CII")->folio, 1);
  EXPECT_EQ(FindModelByInquiry("ZERIN", "VZ-5260")->modelIndex, 0);
  EXPECT_EQ(FindModelByInquiry("ZERIX", "VZ-5260"), nullptr);
  // Inquiry fields have a fixed width and are padded; the trailing blanks and the zero must not
  // reach the text.
  const uint8_t vendor[8] = {'Z', 'E', 'R', 'I', 'N', ' ', ' ', 0};
  EXPECT_EQ(InquiryText(vendor, 8), "ZERIN");
  EXPECT_STREQ(BridgeModelName(0), "ZERIN VZ-5280CII SCSI");
  EXPECT_STREQ(BridgeModelName(8), "ZERIN VZ-5260");
  // Index 8 is the last bridge model; beyond it the result is null, which callers have to expect.
  EXPECT_EQ(BridgeModelName(9), nullptr);

  // The count window: 300 x 150 dpi, 64 x 128 pixels centred on the paper path.
  const WindowBlock w = SetWindowFromSettings(CountScanWindow());
  // The header's last two bytes give the length of the descriptor, 44, without the header itself.
  // Descriptor byte n is therefore w[8 + n].
  const std::vector<uint8_t> head(w.begin(), w.begin() + 8);
  EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 44}));
  EXPECT_EQ(w[10] << 8 | w[11], 300);
  EXPECT_EQ(w[12] << 8 | w[13], 150);
  // Positions are in 1/1200 inch. 64 pixels at 300 dpi are 64 × 4 = 256 units, and centring them
  // on 12096 leaves 5920 on the left.
  EXPECT_EQ(w[14] << 24 | w[15] << 16 | w[16] << 8 | w[17], (12096 - 256) / 2);
  EXPECT_EQ(w[22] << 24 | w[23] << 16 | w[24] << 8 | w[25], 256);
  EXPECT_EQ(w[26] << 24 | w[27] << 16 | w[28] << 8 | w[29], 512);
  // Composition 0 with 1 bit per pixel is line art, the same pair the prescan set-up uses for it.
  EXPECT_EQ(w[33], 0);
  EXPECT_EQ(w[34], 1);
  EXPECT_EQ(w[42], 0);

  struct Mark {
    uint32_t length;
    std::vector<uint32_t> at;
  };
  // Marks start at 256 and follow every 512 bytes, as long as more than 256 bytes remain from the
  // mark on. At 1024 a mark at 768 would leave exactly 256, so it is missing; at 600 the mark at
  // 256 leaves 344.
  const Mark marks[] = {{1024, {256}}, {512, {}}, {2048, {256, 768, 1280}}, {255, {}}, {600, {256}}};
  for (const Mark& m : marks) {
    // Zero filling makes sure that a found 'j' was written by the call.
    std::vector<uint8_t> b(m.length, 0);
    MarkReadBuffer(b.data(), m.length);
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < m.length; ++i)
      if (b[i] == 'j') found.push_back(i);
    EXPECT_EQ(found, m.at) << m.length;
  }
  // The offset is the big-endian pair in the last two bytes: 0x1964 is 6500.
  const uint8_t service[4] = {0, 0, 0x19, 0x64};
  EXPECT_EQ(BackOffsetFromServiceData(service), 6500u);
  // A page read from the scanner cannot go back as it is: the four header bytes are cleared, and
  // page code and length are written anew.
  const ScanModePage p = ResendScanMode(ScanModePage{9, 9, 9, 9, 0, 0, 1, 2, 0, 0, 0x40}, kPageFeed, true);
  EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
  EXPECT_EQ(p[4], 0x32);
  EXPECT_EQ(p[5], 14);
  // The flag sets 0x80 and keeps the 0x40 already there; passing false below takes 0x80 away again
  // and still leaves 0x40.
  EXPECT_EQ(p[10], 0xC0);
  EXPECT_EQ(ResendScanMode(p, kPageFeed, false)[10], 0x40);
}

}  // namespace
}  // namespace vz::panel
