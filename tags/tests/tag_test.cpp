#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tags/tests/tagfixture.h"

namespace {

using namespace tagtest;

TEST(TagTable, RegistersInOrderAndFindsByNumberAndName) {
  TestDriver d;
  EXPECT_EQ(d.TagRow(0).tag, &d.window);
  EXPECT_EQ(d.TagRow(d.TagCount() - 1).tag, &d.hiddenText);
  EXPECT_EQ(d.FindTagByName("xposition"), &d.xPosition);
  EXPECT_EQ(d.FindTagNE(0x202), &d.mode);
  EXPECT_EQ(d.FindTagNE(0), nullptr);  // internal tags have no number
  EXPECT_EQ(CodeOf([&] { d.FindTagByName("Nope"); }), PIX_ERR_NOTAG);

  // Tag 0 lists the numbered tags in table order.
  long visible = d.TagGetLength(0);
  EXPECT_EQ(visible, static_cast<long>(d.TagCount()) - 1);
  EXPECT_EQ(d.TagGetLong(0, 0), 0x69A);
  EXPECT_EQ(d.TagGetLong(0, static_cast<uint16_t>(visible - 1)), 0x502);
  EXPECT_EQ(CodeOf([&] { d.TagGetLong(0, static_cast<uint16_t>(visible)); }), PIX_ERR_PARAM);

  // Gets of a missing tag raise; sets are ignored.
  EXPECT_EQ(CodeOf([&] { d.TagGetLong(0x999, 0); }), PIX_ERR_NOTAG);
  EXPECT_EQ(CodeOf([&] { d.TagSetLong(0x999, 0, 1); }), 0);
  EXPECT_EQ(d.TagGetLongNE(0x999, 0, -7), -7);

  // Tags registered after a lookup are found by name too; a later row of a
  // name already taken does not hide the first.
  Plain<SDKTagFrameworkT<SDKTagLongC, 0, false>, "LateTag"> late{d};
  Plain<SDKTagFrameworkT<SDKTagLongC, 0, false>, "XPOSITION"> shadow{d};
  EXPECT_EQ(d.FindTagByNameNE("latetag"), &late);
  EXPECT_EQ(d.FindTagByNameNE("XPosition"), &d.xPosition);
  EXPECT_EQ(d.FindTagByNameNE("LateTa"), nullptr);
  EXPECT_EQ(d.FindTagByNameNE("LateTagX"), nullptr);
  EXPECT_EQ(d.FindTagByNameNE(nullptr), nullptr);
}

// Names asked for again through the same text are answered from what was
// found before: a buffer rewritten with another name, a name first missing
// and then registered, and more names than are kept must each still find
// what a fresh search finds.
TEST(TagTable, NamesAskedAgainFindWhatASearchFinds) {
  TestDriver d;
  char buffer[32];
  const auto ask = [&](const char* name) {
    std::strcpy(buffer, name);
    return d.FindTagByNameNE(buffer);
  };
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(ask("XPosition"), &d.xPosition);
    EXPECT_EQ(ask("xposition"), &d.xPosition);
    EXPECT_EQ(ask("Mode"), &d.mode);
    EXPECT_EQ(ask("Nope"), nullptr);
    EXPECT_EQ(ask("XPositio"), nullptr);
  }
  EXPECT_EQ(ask("LateName"), nullptr);
  Plain<SDKTagFrameworkT<SDKTagLongC, 0, false>, "LateName"> late{d};
  EXPECT_EQ(ask("LateName"), &late);
  EXPECT_EQ(ask("Mode"), &d.mode);
  // Past the names the table keeps, every answer is still a search's.
  for (int i = 0; i < 3000; ++i) {
    std::string own = i % 2 ? "xposition" : "MODE";  // a fresh string, often at the same address
    EXPECT_EQ(d.FindTagByNameNE(own.c_str()), i % 2 ? static_cast<SDKTagBaseC*>(&d.xPosition) : &d.mode) << i;
    std::snprintf(buffer, sizeof buffer, "Name%d", i);
    ASSERT_EQ(d.FindTagByNameNE(buffer), nullptr) << buffer;
  }
  EXPECT_EQ(ask("LATENAME"), &late);
}

TEST(TagCheck, RangesSnapAndListsFallBackToTheirDefault) {
  TestDriver d;
  const struct { long set, read; } level[] = {{34, 30}, {35, 40}, {-5, 0}, {250, 100}, {70, 70}};
  for (const auto& c : level) {
    d.TagSetLong(0x200, 0, c.set);
    EXPECT_EQ(d.TagGetLong(0x200, 0), c.read) << c.set;
  }
  // A range wider than half the 32-bit span snaps without overflow.
  d.TagSetLong(0x201, 0, 1999999998);  // steps of 3 from -2000000000
  EXPECT_EQ(d.TagGetLong(0x201, 0), 1999999999);
  d.TagSetLong(0x201, 0, -1999999999);
  EXPECT_EQ(d.TagGetLong(0x201, 0), -2000000000);
  d.TagSetLong(0x202, 0, 25);
  EXPECT_EQ(d.TagGetLong(0x202, 0), 20);
  d.TagSetLong(0x202, 0, 30);
  EXPECT_EQ(d.TagGetLong(0x202, 0), 30);
  d.name.SetStoredAscii("Delta");
  EXPECT_EQ(d.name.GetAscii(), "Beta");
}

TEST(TagCheck, RationalRangesSnapExactly) {
  TestDriver d;
  const struct {
    long n, d, num, den;
  } cases[] = {{149, 1, 100, 1}, {150, 1, 200, 1}, {1300, 1, 1200, 1}, {50, 1, 100, 1}, {601, 2, 300, 1}};
  for (const auto& c : cases) {
    d.TagSetRational(0x207, 0, c.n, c.d);
    SDKRationalC r = d.TagGetRational(0x207, 0);
    EXPECT_EQ(r.Num(), c.num) << c.n << "/" << c.d;
    EXPECT_EQ(r.Den(), c.den) << c.n << "/" << c.d;
  }
  // Spans beyond 2^31 snap without wrapping.
  d.TagSetRational(0x208, 0, 1999999998, 1);
  EXPECT_EQ(d.TagGetRational(0x208, 0), SDKRationalC(1999999999));
}

TEST(TagCheck, WindowZeroReadsWindowOneAndWritesBothSides) {
  TestDriver d;
  d.TagSetLong(0x69A, 0, 0);
  d.TagSetLong(0x11E, 0, 42);
  d.TagSetLong(0x69A, 0, 1);
  EXPECT_EQ(d.TagGetLong(0x11E, 0), 42);
  d.TagSetLong(0x69A, 0, -1);
  EXPECT_EQ(d.TagGetLong(0x11E, 0), 42);

  // A write while front window 1 is current also reaches back window -1.
  d.TagSetLong(0x69A, 0, 1);
  d.TagSetLong(0x11E, 0, 77);
  d.TagSetLong(0x69A, 0, -1);
  EXPECT_EQ(d.TagGetLong(0x11E, 0), 77);
  // ... but a write in window -1 stays there.
  d.TagSetLong(0x11E, 0, 5);
  d.TagSetLong(0x69A, 0, 1);
  EXPECT_EQ(d.TagGetLong(0x11E, 0), 77);

  // The Window tag is back at 0 even when the second write fails.
  d.window.SetLong(0, 0);
  EXPECT_EQ(CodeOf([&] { d.failBack.SetLong(0, 9); }), PIX_ERR_SOFTWARE);
  EXPECT_EQ(d.window.GetLong(0), 0);
  d.window.SetLong(0, 1);
  EXPECT_EQ(d.failBack.GetLong(0), 9);
}

TEST(TagCheck, VersionIndexAndSubWindowBinding) {
  TestDriver d;
  EXPECT_EQ(d.xPosition.VersionCount(), 3);
  EXPECT_TRUE(d.xPosition.IsWindowIndexed());
  EXPECT_EQ(d.xPosition.SubWindowTag(), nullptr);  // Window followed by SubWindow
  EXPECT_EQ(d.level.VersionCount(), 1);
  EXPECT_EQ(d.level.GetVersionIndex(), 0);
  d.window.SetLong(0, 1);
  EXPECT_EQ(d.xPosition.GetVersionIndex(), 2);
  d.window.SetLong(0, -1);
  EXPECT_EQ(d.xPosition.GetVersionIndex(), 0);
  // Tags kept for all windows are edited in window 0 only.
  EXPECT_TRUE(d.level.IsLockedInWindow());
  EXPECT_FALSE(d.xPosition.IsLockedInWindow());
}

TEST(TagCheck, UnavailableTagsReportTheirDisabledValue) {
  TestDriver d;
  d.hiddenLong.SetStoredLong(0, 30);
  EXPECT_EQ(d.TagGetLong(0x501, 0), 7);
  d.TagSetLong(0x501, 0, 10);
  EXPECT_EQ(d.hiddenLong.GetStoredLong(0), 30);
  SDKChoicePtrC c;
  d.hiddenLong.GetChoice(c);
  EXPECT_EQ(c->GetCount(), 1);
  EXPECT_EQ(static_cast<long>(c->GetLong(0)), 7);

  d.hiddenText.SetStoredAscii("secret");
  char buf[64];
  d.TagGetAscii(0x502, sizeof buf, buf);
  EXPECT_STREQ(buf, "");  // never a diagnostic text as the value

  d.m_bIgnoreAvailable = true;
  EXPECT_EQ(d.TagGetLong(0x501, 0), 30);
  d.TagSetLong(0x501, 0, 10);
  EXPECT_EQ(d.hiddenLong.GetStoredLong(0), 10);
  d.hiddenLong.GetChoice(c);
  EXPECT_EQ(c->GetCount(), 3);
}

TEST(TagStore, SaveRestoreFlushNestPerSide) {
  TestDriver d;
  d.TagSetLong(0x200, 0, 10);
  d.TagSaveValue(0x200);
  d.TagSetLong(0x200, 0, 20);
  d.TagSaveValue(0x200);
  d.TagSetLong(0x200, 0, 30);
  d.TagRestoreValue(0x200);
  EXPECT_EQ(d.TagGetLong(0x200, 0), 20);
  d.TagRestoreValue(0x200);
  EXPECT_EQ(d.TagGetLong(0x200, 0), 10);
  EXPECT_EQ(CodeOf([&] { d.TagRestoreValue(0x200); }), PIX_ERR_PARAM);
  EXPECT_EQ(d.TagGetLong(0x200, 0), 10);

  d.TagSaveValue(0x200);
  d.TagSetLong(0x200, 0, 60);
  d.TagFlushValue(0x200);
  EXPECT_EQ(d.TagGetLong(0x200, 0), 60);

  // Saving every tag covers internal ones too; all windows come back at once.
  d.window.SetLong(0, 0);
  d.xPosition.SetLong(0, 1);
  d.internal.SetLong(0, 3);
  d.TagSaveValue(0);
  d.xPosition.SetLong(0, 2);
  d.internal.SetLong(0, 4);
  d.TagRestoreValue(0);
  EXPECT_EQ(d.internal.GetLong(0), 3);
  d.window.SetLong(0, -1);
  EXPECT_EQ(d.xPosition.GetLong(0), 1);
}

// Sets saved before the store was sized by its index tags hold fewer
// versions than the tag now has: Initialize leaves both stacks empty, so
// such a set can never come back as the current one.
TEST(TagStore, InitializeStartsWithEmptyStacks) {
  struct Table : SDKTagTableC {
    Plain<SDKTagFrameworkT<RangeLongC<-1, 1, 1, 0>, 0x69A, false>, "Window"> window{*this};
    Plain<SDKTagFrameworkT<RangeLongC<0, 0, 1, 0>, 0x6AD, false>, "SubWindow"> subWindow{*this};
    Plain<PerWindowC, "XPosition"> xPosition{*this};
  } t;
  t.NumberTags(nullptr);
  t.CacheWindowTag();
  t.TagSaveValue(0);  // before the driver start: one version per tag
  t.InitializeTags(nullptr);
  EXPECT_EQ(t.xPosition.SavedDepth(0), 0u);
  EXPECT_EQ(CodeOf([&] { t.TagRestoreValue(0x11E); }), PIX_ERR_PARAM);
  t.window.SetLong(0, 1);
  t.xPosition.SetLong(0, 8);
  EXPECT_EQ(t.xPosition.GetLong(0), 8);
}

TEST(TagStore, ScanSideIsACopyWithItsOwnStack) {
  TestDriver d;
  d.TagSetLong(0x200, 0, 40);
  d.CopyAllScanValues();
  d.TagSetLong(0x200, 0, 80);  // the application changes the next page's value
  d.scanThread = d.scanning = true;
  EXPECT_EQ(d.level.GetStoredLong(0), 40);
  d.level.SaveValue();
  d.level.SetStoredLong(0, 90);
  d.level.RestoreValue();
  EXPECT_EQ(d.level.GetStoredLong(0), 40);
  d.scanThread = d.scanning = false;
  EXPECT_EQ(d.level.GetStoredLong(0), 80);
  EXPECT_EQ(CodeOf([&] { d.level.RestoreValue(); }), PIX_ERR_PARAM);  // the application stack is empty
  d.FreeAllScanValues();
  EXPECT_FALSE(d.level.HasScanValues());
}

TEST(TagText, ValueTextsOfListsMasksAndRationals) {
  TestDriver d;
  char buf[64];
  d.TagSetAscii(0x203, "Bêta");  // the translated text selects the entry
  EXPECT_EQ(d.name.GetStoredAscii(), "Beta");
  d.TagGetAscii(0x203, sizeof buf, buf);
  EXPECT_STREQ(buf, "Bêta");
  d.TagSetAscii(0x203, "Gamma");
  EXPECT_EQ(d.name.GetStoredAscii(), "Gamma");
  EXPECT_EQ(d.GetChoiceAscii(0x203, 1), "Bêta");

  d.bits.SetLong(0, 0x2D);
  EXPECT_EQ(d.bits.GetValueText(0, 0x0C), "3");
  d.bits.SetValueTextAt(0, "1", 0x0C);
  EXPECT_EQ(d.bits.GetLong(0), 0x25);
  d.bits.SetValueTextAt(0, "7", 0x0C);  // too wide for the field: masked, no spill
  EXPECT_EQ(d.bits.GetLong(0), 0x2D);

  d.TagSetAscii(0x204, "5/10");
  EXPECT_EQ(d.res.GetRational(0), SDKRationalC(1, 2));
  EXPECT_EQ(d.res.GetRational(0).Den(), 2);
  d.TagGetAscii(0x204, sizeof buf, buf);
  EXPECT_STREQ(buf, "1/2");
  d.TagSetAscii(0x204, "300");
  d.TagGetAscii(0x204, sizeof buf, buf);
  EXPECT_STREQ(buf, "300");

  d.TagSetAscii(0x200, "60");
  EXPECT_EQ(d.TagGetLong(0x200, 0), 60);
  d.TagGetAscii(0x200, 1, buf);
  EXPECT_STREQ(buf, "");
  // The text of a value on a range wider than 2^31 names its own step.
  d.TagSetLong(0x201, 0, 1999999998);
  d.TagGetAscii(0x201, sizeof buf, buf);
  EXPECT_STREQ(buf, "1999999999");

  // A current-value text tag shows its default translated and takes it back.
  d.note.SetStoredAscii("Keep");
  SDKChoicePtrC c;
  d.note.GetChoice(c);
  EXPECT_EQ(d.note.GetChoiceText(0, 0), "Garder");
}

TEST(TagInterface, RationalsAreNormalisedAndDefaultsAnswered) {
  TestDriver d;
  d.TagSetRational(0x204, 0, 1, 0);
  SDKRationalC r = d.TagGetRational(0x204, 0);
  EXPECT_EQ(r.Num(), 1);
  EXPECT_EQ(r.Den(), 1);
  d.TagSetRational(0x204, 0, 3000000, 2000000);
  r = d.TagGetRational(0x204, 0);
  EXPECT_EQ(r.Num(), 3);
  EXPECT_EQ(r.Den(), 2);

  EXPECT_EQ(d.TagGetLongDefault(0x200, 0), 50);
  EXPECT_EQ(d.TagGetLongDefault(0x202, 0), 20);
  char buf[16];
  d.TagGetAsciiDefault(0x203, sizeof buf, buf);
  EXPECT_STREQ(buf, "Bêta");
  EXPECT_EQ(d.TagGetLengthDefault(0x203), static_cast<long>(strlen("Bêta")) + 1);
  EXPECT_EQ(d.GetChoiceFlags(0x200), 0x20000);
  EXPECT_EQ(d.GetChoiceCount(0x200), 11);
  EXPECT_EQ(d.GetChoiceLong(0x200, 0xFFFD), 10);
  EXPECT_EQ(d.GetType(0x203), 2);
  EXPECT_EQ(SDKTagTableC::TagGetAffect(277, 0), 258);
  EXPECT_EQ(SDKTagTableC::TagGetAffectCount(277), 3);

  d.TagSetLong(0x200, 0, 90);
  d.TagSetDefault(0x200);
  EXPECT_EQ(d.TagGetLong(0x200, 0), 50);
}

TEST(TagLevels, WrongTypeAccessorsAnswerTheBaseDefaults) {
  TestDriver d;
  SDKRationalC r = d.level.UserGetRational(0);
  EXPECT_EQ(r, SDKRationalC(1));
  EXPECT_EQ(d.level.UserGetAscii(), "bad");
  d.table.SetLength(3);
  d.table.AssignLong(9);
  for (long i = 0; i < 3; ++i) EXPECT_EQ(d.table.GetStoredLong(i), 9);
}

}  // namespace

namespace {

using namespace tagtest;

TEST(TagChoice, PlainTypeTagsOfferTheirCurrentValueAndAcceptAnyValue) {
  TestDriver d;
  for (long v : {-123456L, 0L, 987654321L}) {
    d.TagSetLong(0x205, 0, v);
    EXPECT_EQ(d.TagGetLong(0x205, 0), v);
    SDKChoicePtrC c;
    d.bits.GetChoice(c);
    EXPECT_EQ(c->GetCount(), 1);
    EXPECT_EQ(static_cast<long>(c->GetLongDefault(0)), v);
  }
  d.res.SetRational(0, SDKRationalC(601, 2));
  SDKChoicePtrC r;
  d.res.GetChoice(r);
  EXPECT_EQ(r->GetRationalDefault(0), SDKRationalC(601, 2));
  d.note.SetAscii("free text, no list");
  EXPECT_EQ(d.note.GetAscii(), "free text, no list");
  SDKChoicePtrC t;
  d.note.GetChoice(t);
  EXPECT_EQ(t->GetAsciiDefault(), "free text, no list");
}

// A setting kept outside the stored values, as some device tags keep theirs.
class OwnStateC : public SDKTagFrameworkT<SDKTagLongC, 0, false> {
 public:
  long GetLong(long) override { return on; }
  void SetLong(long, long value) override { on = value; }
  long on = 0;
};

// Available while Level reads 50 or more and OwnState is on; counts how
// often it is worked out.
class GatedC : public SDKTagFrameworkT<RangeLongC<0, 10, 1, 5>, 0, false> {
 public:
  bool IsAvailable() override {
    ++asked;
    SDKTagTableC& t = *GetTagTable();
    return t.FindTagByName("Level")->GetLong(0) >= 50 && t.FindTagByName("OwnState")->GetLong(0) != 0;
  }
  long GetDisabledValue() override { return -1; }
  int asked = 0;
};

// Offers 0 up to what Level reads; counts how often its choice is built.
class BoundedC : public SDKTagFrameworkT<SDKTagLongC, 0, false> {
 public:
  void GetChoice(SDKChoicePtrC& h) override {
    ++built;
    const long max = GetTagTable()->FindTagByName("Level")->GetLong(0);
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(0L), SDKRationalC(max), SDKRationalC(1L), SDKRationalC(0L)));
  }
  int built = 0;
};

TEST(TagReadPass, ChoicesAreKeptOnlyUntilTheTagsChange) {
  TestDriver d;
  Plain<BoundedC, "Bounded"> bounded{d};
  d.level.SetLong(0, 50);
  bounded.SetLong(0, 40);
  bounded.built = 0;
  SDKTagReadPassC pass(d);
  auto last = [&] {
    SDKChoicePtrC c;
    bounded.GetChoice(c);
    return static_cast<long>(c->GetLong(sdkchoice::kLast));
  };
  EXPECT_EQ(last(), 50);
  EXPECT_EQ(bounded.GetLong(0), 40);
  EXPECT_EQ(bounded.GetValueText(0, 0), "40");
  EXPECT_EQ(bounded.built, 1);
  d.level.SetLong(0, 30);  // the range shrinks: the stored 40 reads at its end
  EXPECT_EQ(last(), 30);
  EXPECT_EQ(bounded.GetLong(0), 30);
  EXPECT_EQ(bounded.built, 2);
  d.window.SetLong(0, 1);  // another window: built again
  EXPECT_EQ(last(), 30);
  EXPECT_EQ(bounded.built, 3);
}

TEST(TagReadPass, AvailabilityIsKeptOnlyUntilTheTagsChange) {
  TestDriver d;
  Plain<OwnStateC, "OwnState"> own{d};
  Plain<GatedC, "Gated"> gated{d};
  d.level.SetLong(0, 50);
  own.SetLong(0, 1);
  gated.SetLong(0, 5);
  gated.asked = 0;
  {
    SDKTagReadPassC pass(d);
    // Reads, choices and questions within the pass: worked out once.
    EXPECT_TRUE(gated.Available());
    EXPECT_EQ(gated.GetLong(0), 5);
    SDKChoicePtrC c;
    gated.GetChoice(c);
    EXPECT_EQ(c->GetCount(), 11);
    EXPECT_EQ(gated.asked, 1);

    // Each write that changes the answer shows at the next question, a
    // read included; a write that does not change it is still asked anew.
    struct Step {
      const char* what;
      std::function<void()> write;
      bool available;
    } steps[] = {
        {"Level below 50", [&] { d.level.SetLong(0, 20); }, false},
        {"Level back", [&] { d.level.SetLong(0, 60); }, true},
        {"own state off (no stored value)", [&] { own.SetLong(0, 0); }, false},
        {"own state on", [&] { own.SetLong(0, 1); }, true},
        {"Level by text", [&] { d.level.SetValueText("10", 0); }, false},
        {"Level saved, set, put back",
         [&] {
           d.level.SaveValue();
           d.level.SetLong(0, 90);
           d.level.RestoreValue();
         },
         false},
        {"Level by default", [&] { d.level.SetDefault(); }, true},
    };
    for (const Step& s : steps) {
      const int before = gated.asked;
      s.write();
      EXPECT_EQ(gated.Available(), s.available) << s.what;
      EXPECT_EQ(gated.GetLong(0), s.available ? 5 : -1) << s.what;
      EXPECT_EQ(gated.asked, before + 1) << s.what;
    }

    // Another window selection, or the ignore switch, is a state of its own;
    // back at a window already seen, its answer is still good.
    const int before = gated.asked;
    d.window.SetLong(0, 1);
    gated.Available();
    d.window.SetLong(0, 0);
    gated.Available();
    {
      SDKIgnoreAvailableScopeC all(d);
      gated.Available();
    }
    EXPECT_EQ(gated.asked, before + 2);
  }
  // Outside a pass every question is worked out.
  const int before = gated.asked;
  gated.Available();
  gated.Available();
  EXPECT_EQ(gated.asked, before + 2);
}

// A setter with effects of its own: it counts its calls and writes Level too.
class CountingC : public SDKTagFrameworkT<SDKTagLongC, 0, false> {
 public:
  void SetLong(long index, long value) override {
    ++calls;
    SetStoredLong(index, value);
    if (value > 100) GetTagTable()->FindTagByName("Level")->SetStoredLong(0, value - 100);
  }
  int calls = 0;
};

// The table's value generation (what kept values are keyed by) moves at each
// write that changes something, and only then; the setter runs either way.
TEST(TagStore, WritesOfTheValueAlreadyThereLeaveTheGenerationAlone) {
  TestDriver d;
  Plain<CountingC, "Counting"> counting{d};
  Plain<OwnStateC, "OwnState"> own{d};
  d.TagSetLong(0x200, 0, 40);
  d.TagSetAscii(0x206, "first");
  d.TagSetRational(0x204, 0, 3, 2);
  counting.SetLongCheck(0, 7);
  own.SetLong(0, 1);
  struct Case {
    const char* what;
    std::function<void()> write;
    bool moves;
  } cases[] = {
      {"Level to its value", [&] { d.TagSetLong(0x200, 0, 40); }, false},
      {"Level to another value", [&] { d.TagSetLong(0x200, 0, 60); }, true},
      {"Level stored as it is", [&] { d.level.SetStoredLong(0, 60); }, false},
      {"Res to its value", [&] { d.TagSetRational(0x204, 0, 3, 2); }, false},
      {"Res to another value", [&] { d.TagSetRational(0x204, 0, 5, 2); }, true},
      {"Note to its text", [&] { d.TagSetAscii(0x206, "first"); }, false},
      {"Note to another text", [&] { d.TagSetAscii(0x206, "second"); }, true},
      {"Counting to its value", [&] { counting.SetLongCheck(0, 7); }, false},
      {"Counting to its value, writing Level", [&] { counting.SetLongCheck(0, 107); }, true},
      {"Counting to its value again, Level unchanged", [&] { counting.SetLongCheck(0, 107); }, false},
      {"own state without a stored value", [&] { own.SetLongCheck(0, 1); }, true},
  };
  for (const Case& c : cases) {
    const int calls = counting.calls;
    const bool counted = std::string(c.what).starts_with("Counting");
    const uint64_t before = d.ValueGeneration();
    c.write();
    EXPECT_EQ(d.ValueGeneration() != before, c.moves) << c.what;
    EXPECT_EQ(counting.calls, calls + (counted ? 1 : 0)) << c.what;
  }
  EXPECT_EQ(d.level.GetStoredLong(0), 7);
  EXPECT_EQ(d.note.GetAscii(), "second");
}

// A plain stored value the application sets at every page.
class PageValueC : public SDKTagFrameworkT<SDKTagLongC, 0, false> {
 public:
  bool WritesOnlyStoredValues() override { return true; }
};

// While a batch runs the scan thread reads its own copy of the values: its
// generation moves at whatever it can see and stays at what it cannot (the
// application's stores into its own values), while the application's
// generation moves at every change as before.
TEST(TagStore, TheScanThreadsGenerationMovesAtWhatItCanSee) {
  TestDriver d;
  Plain<PageValueC, "PageValue"> page{d};
  Plain<CountingC, "Counting"> counting{d};
  Plain<OwnStateC, "OwnState"> own{d};
  page.SetStoredLong(0, 0);
  d.CopyAllScanValues();
  d.scanning = true;
  enum Side { App, Scan };
  struct Case {
    const char* what;
    Side side;
    std::function<void()> write;
    bool scanMoves, appMoves;
  } cases[] = {
      {"Level stored", App, [&] { d.level.SetStoredLong(0, 70); }, false, true},
      {"Res stored", App, [&] { d.res.SetStoredRational(0, SDKRationalC(5, 2)); }, false, true},
      {"Note stored", App, [&] { d.note.SetStoredAscii("app"); }, false, true},
      {"a plain value's write", App, [&] { page.SetLongCheck(0, 1); }, false, true},
      {"a plain value's write of the value there", App, [&] { page.SetLongCheck(0, 1); }, false, false},
      {"Level by message (its setter may keep state)", App, [&] { d.TagSetLong(0x200, 0, 90); }, true, true},
      {"a setter that writes another tag", App, [&] { counting.SetLongCheck(0, 130); }, true, true},
      {"own state without a stored value", App, [&] { own.SetLongCheck(0, 1); }, true, true},
      {"Level saved and put back", App,
       [&] {
         d.level.SaveValue();
         d.level.RestoreValue();
       },
       true, true},
      {"Level stored on the scan side", Scan, [&] { d.level.SetStoredLong(0, 30); }, true, true},
      {"a plain value's write on the scan side", Scan, [&] { page.SetLongCheck(0, 2); }, true, true},
      {"Res stored on the scan side", Scan, [&] { d.res.SetStoredRational(0, SDKRationalC(7, 2)); }, true, true},
      {"window switch on the scan side", Scan, [&] { d.window.SetLong(0, 1); }, false, false},
      {"the copy taken again", App, [&] { d.CopyAllScanValues(); }, true, true},
      {"the copy given up", App, [&] { d.FreeAllScanValues(); }, true, true},
      {"Level stored without a copy", App, [&] { d.level.SetStoredLong(0, 10); }, true, true},
  };
  for (const Case& c : cases) {
    d.scanThread = c.side == Scan;
    const uint64_t scanBefore = d.ScanValueGeneration(), appBefore = d.ValueGeneration();
    c.write();
    EXPECT_EQ(d.ScanValueGeneration() != scanBefore, c.scanMoves) << c.what;
    EXPECT_EQ(d.ValueGeneration() != appBefore, c.appMoves) << c.what;
  }
}

// What each thread reads, and the stamp its kept values are keyed by: the
// scan thread's stamp stands through the application's stores, which it
// does not read, and moves at its own.
TEST(TagStore, EachThreadsStampFollowsTheValuesItReads) {
  TestDriver d;
  d.level.SetStoredLong(0, 40);
  d.CopyAllScanValues();
  d.scanning = true;
  d.scanThread = true;
  const SDKTagTableC::ValueStamp scanStamp = d.CurrentValueStamp();
  d.scanThread = false;
  const SDKTagTableC::ValueStamp appStamp = d.CurrentValueStamp();
  EXPECT_NE(scanStamp, appStamp);

  d.level.SetStoredLong(0, 60);
  EXPECT_NE(d.CurrentValueStamp(), appStamp);
  EXPECT_EQ(d.level.GetStoredLong(0), 60);
  d.scanThread = true;
  EXPECT_EQ(d.CurrentValueStamp(), scanStamp);
  EXPECT_EQ(d.level.GetStoredLong(0), 40);
  d.level.SetStoredLong(0, 50);
  EXPECT_NE(d.CurrentValueStamp(), scanStamp);
}

TEST(TagText, TempBuffersRotateThroughFour) {
  char* first = SDKGetTempBuffer();
  std::strcpy(first, "kept");
  char* seen[3];
  for (char*& b : seen) b = SDKGetTempBuffer();
  for (char* b : seen) EXPECT_NE(b, first);
  EXPECT_STREQ(first, "kept");           // still valid after three more
  EXPECT_EQ(SDKGetTempBuffer(), first);  // the fifth is the first again, emptied
  EXPECT_STREQ(first, "");
}

}  // namespace

namespace {
// A value worked out from Level on the scan thread, counting each working
// out; declared kept or not.
template <bool Kept>
class DerivedC : public SDKTagFrameworkT<SDKTagLongC, 0, false> {
 public:
  bool ScanValueFromTagsOnly() override { return Kept; }
  long DriverGetLong(long index) override {
    ++calls;
    SDKTagBaseC* level = GetTagTable()->FindTagByNameNE("Level");
    return level->GetLong(0) * 10 + index;
  }
  int calls = 0;
};
}  // namespace

// The scan thread works a kept value out once for each key: the values it
// reads, the window, the element, the availability switch and the choices'
// context; an undeclared tag is worked out at every read.
TEST(TagStore, TheScanThreadKeepsADeclaredValuePerKey) {
  TestDriver d;
  Plain<DerivedC<true>, "Derived"> kept{d};
  Plain<DerivedC<false>, "Plain"> plain{d};
  d.CopyAllScanValues();
  d.scanning = true;
  d.scanThread = true;
  d.window.SetLong(0, 1);
  struct Case {
    const char* what;
    std::function<void()> change;
    long index;
    bool worked;  // the kept tag works its value out again
    long value;
  } cases[] = {
      {"first read", [] {}, 0, true, 500},
      {"read again", [] {}, 0, false, 500},
      {"another element", [] {}, 1, true, 501},
      {"the first element again", [] {}, 0, false, 500},
      {"Level written on the scan side", [&] { d.level.SetLong(0, 70); }, 0, true, 700},
      {"Level stored on the scan side", [&] { d.level.SetStoredLong(0, 30); }, 0, true, 300},
      {"the same value stored", [&] { d.level.SetStoredLong(0, 30); }, 0, false, 300},
      {"the back window", [&] { d.window.SetLong(0, -1); }, 0, true, 300},
      {"the front window again", [&] { d.window.SetLong(0, 1); }, 0, false, 300},
      {"every tag available", [&] { d.m_bIgnoreAvailable = true; }, 0, true, 300},
      {"availability again", [&] { d.m_bIgnoreAvailable = false; }, 0, false, 300},
      // A checked write of a tag that may keep state of its own reaches the
      // scan thread's key, although its value does not.
      {"the application's Level, the copy held",
       [&] {
         d.scanThread = false;
         d.level.SetLong(0, 90);
         d.scanThread = true;
       },
       0, true, 300},
      {"the application's Level stored, the copy held",
       [&] {
         d.scanThread = false;
         d.level.SetStoredLong(0, 80);
         d.scanThread = true;
       },
       0, false, 300},
      {"the copy taken again",
       [&] {
         d.scanThread = false;
         d.CopyAllScanValues();
         d.scanThread = true;
       },
       0, true, 800},
      {"the copy freed: the application's values",
       [&] {
         d.scanThread = false;
         d.FreeAllScanValues();
         d.scanning = false;
         d.scanThread = true;
       },
       0, true, 800},
      {"the application's Level, no copy held",
       [&] {
         d.scanThread = false;
         d.level.SetLong(0, 40);
         d.scanThread = true;
       },
       0, true, 400},
  };
  for (const Case& c : cases) {
    c.change();
    const int keptCalls = kept.calls, plainCalls = plain.calls;
    EXPECT_EQ(kept.GetLong(c.index), c.value) << c.what;
    EXPECT_EQ(plain.GetLong(c.index), c.value) << c.what;
    EXPECT_EQ(kept.calls, keptCalls + (c.worked ? 1 : 0)) << c.what;
    EXPECT_EQ(plain.calls, plainCalls + 1) << c.what;
  }
}

// The choices' context is part of the key: a driver whose choices follow a
// dialog's flags.
TEST(TagStore, TheScanThreadsKeptValueFollowsTheChoiceContext) {
  class ContextDriver : public TestDriver {
   public:
    ChoiceContext CurrentChoiceContext() const override { return context; }
    ChoiceContext context;
  } d;
  Plain<DerivedC<true>, "Derived"> kept{d};
  d.scanThread = true;
  EXPECT_EQ(kept.GetLong(0), 500);
  EXPECT_EQ(kept.GetLong(0), 500);
  EXPECT_EQ(kept.calls, 1);
  for (const auto& context : {SDKTagTableC::ChoiceContext{true, 0, 0}, SDKTagTableC::ChoiceContext{true, 1, 0},
                              SDKTagTableC::ChoiceContext{true, 1, 151}}) {
    d.context = context;
    const int calls = kept.calls;
    kept.GetLong(0);
    EXPECT_EQ(kept.calls, calls + 1);
  }
}
