// Which settings fields the panel holds already and is not sent again.
#include "panellink/settingacks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "panellink/settingmerge.h"

namespace {

// A panel that stores each field it is sent in its registry block, as the
// panel program does, and the library's exchange with it.
class Link {
 public:
  PanelSettingAcks acks;
  std::optional<DRVSETTING> registry = InitPanelSetting();
  uintptr_t window = 0x1234;
  int modelFlag = 1;
  bool panelStores = true;
  bool panelAnswers = true;
  // What the panel does to its block after storing a word.
  std::function<void(size_t word, DrvSettingWords&)> rule;

  // The words sent to the panel for one driver block.
  std::vector<size_t> Send(const DRVSETTING& incoming) {
    const auto e = acks.Begin(window, modelFlag, registry, incoming);
    std::vector<size_t> sent;
    DRVSETTING merged = registry.value_or(InitPanelSetting());
    const auto r = MergeSetting(
        merged, incoming,
        [&](SettingGroup g, uint32_t bit, int32_t value) {
          const size_t word = (g == SettingGroup::First ? 1 : kSecondGroupFirstWord) + size_t(__builtin_ctz(bit));
          sent.push_back(word);
          if (panelStores && panelAnswers) {
            DrvSettingWords w = ToWords(registry.value_or(InitPanelSetting()));
            w[word] = value;
            if (rule) rule(word, w);
            registry = FromWords(w);
          }
          return panelAnswers;
        },
        e.panelHas);
    acks.End(e, r.allDelivered, registry);
    return sent;
  }
};

// Every field of both groups carried, word i holding `base` + i.
DRVSETTING All(int32_t base) {
  DrvSettingWords w{};
  for (size_t i = 0; i < w.size(); ++i) w[i] = base + int32_t(i);
  w[0] = int32_t(DRVSET_ALL);
  w[kMask2Word] = int32_t(DRVSET_ALL2);
  return FromWords(w);
}

TEST(PanelSettingAcksTest, AFieldThePanelHoldsIsSentOnlyWhenItChanges) {
  Link link;
  DRVSETTING block = All(100);
  EXPECT_EQ(link.Send(block).size(), 37u);  // nothing known yet
  EXPECT_TRUE(link.Send(block).empty());
  block.Brightness = 7;
  block.Crop = 9;
  EXPECT_EQ(link.Send(block), (std::vector<size_t>{8, 34}));
  // A smaller block of the same values: nothing to send.
  DRVSETTING some{};
  some.Mask = int32_t(DRVSET_DESKEW | DRVSET_MARGINLENGTH);
  some.Deskew = block.Deskew;
  some.MarginLength = block.MarginLength;
  EXPECT_TRUE(link.Send(some).empty());
  EXPECT_EQ(link.registry->Brightness, 7);
}

// Whatever may have made the panel's block differ from what it was sent
// has every carried field sent again.
TEST(PanelSettingAcksTest, ThePanelIsSentEverythingOnceItsBlockMayDiffer) {
  const struct {
    const char* name;
    void (*change)(Link&);
  } cases[] = {
      {"the operator changed a field", [](Link& l) { l.registry->Brightness = 1; }},
      {"the operator changed a field the driver does not send", [](Link& l) { l.registry->Mask2 = 5; }},
      {"another panel window", [](Link& l) { l.window = 0x5678; }},
      {"the older driver module's block", [](Link& l) { l.modelFlag = 0; }},
      {"the stored block is gone", [](Link& l) { l.registry.reset(); }},
      {"a driver registered", [](Link& l) { l.acks.Forget(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    const DRVSETTING block = All(100);
    link.Send(block);
    c.change(link);
    EXPECT_EQ(link.Send(block).size(), 37u);
  }
}

TEST(PanelSettingAcksTest, WhatThePanelDidNotKeepIsSentAgain) {
  // A panel that does not answer: the rest of the block is not sent to it,
  // and the next block goes whole.
  Link hung;
  const DRVSETTING block = All(100);
  hung.panelAnswers = false;
  EXPECT_EQ(hung.Send(block).size(), 1u);
  hung.panelAnswers = true;
  EXPECT_EQ(hung.Send(block).size(), 37u);
  EXPECT_TRUE(hung.Send(block).empty());

  // A panel that keeps no block of its own: its registry never holds what
  // it was sent, so nothing is taken as held.
  Link forgetful;
  forgetful.panelStores = false;
  forgetful.Send(block);
  EXPECT_EQ(forgetful.Send(block).size(), 37u);

  // The panel's own rule changed a field after it took it (taking the
  // dither, it makes the bits 1): that field goes again, the others do not.
  Link ruled;
  ruled.rule = [](size_t word, DrvSettingWords& w) {
    if (word == 19) w[13] = 1;
  };
  ruled.Send(block);
  EXPECT_EQ(ruled.registry->BitsPerSample, 1);
  EXPECT_EQ(ruled.Send(block), (std::vector<size_t>{13}));
  EXPECT_TRUE(ruled.Send(block).empty());
}

// Two threads of the driver in one exchange each: neither may leave out a
// field on the strength of the other's.
TEST(PanelSettingAcksTest, OverlappingExchangesLeaveNothingHeld) {
  Link link;
  const DRVSETTING block = All(100);
  link.Send(block);
  const auto first = link.acks.Begin(link.window, 1, link.registry, block);
  EXPECT_EQ(first.panelHas.count(), 37u);
  const auto second = link.acks.Begin(link.window, 1, link.registry, block);
  link.acks.End(second, true, link.registry);
  link.acks.End(first, true, link.registry);
  EXPECT_EQ(link.Send(block).size(), 37u);

  // A registration while an exchange is under way.
  const auto during = link.acks.Begin(link.window, 1, link.registry, block);
  link.acks.Forget();
  link.acks.End(during, true, link.registry);
  EXPECT_EQ(link.Send(block).size(), 37u);
}

}  // namespace
