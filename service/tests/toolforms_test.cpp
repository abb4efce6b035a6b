// The Check Port words and read-outs, and the counter dialog's Set against
// the virtual scanner.
#include <gtest/gtest.h>

#include "service/counterform.h"
#include "service/portword.h"
#include "service/tests/simport.h"

namespace vz::svc {
namespace {

using namespace portword;

TEST(PortWord, WordsOfTheButtonsAndCycles) {
  struct Case {
    const char* what;
    uint32_t got, expected;
  };
  const uint32_t all = 0xFFFFFFFF;
  // MainMotor from 0x8010 at speed 2 drops both old bits and sets 1 << 2 = 0x04; speeds -1 and 5
  // select nothing, so only 0x8000 is left. WithBit on bit 5 takes 0x20 from 0xFF, leaving 0xDF.
  const std::vector<Case> cases = {
      {"opening from all bits", Opening(all), 0x3FFFE01F},
      {"opening from 0", Opening(0), 0xC000},
      {"opening's end", EndOfMove(Opening(0x00012345)), (0x00012345 & kKeep) | 0x8000},
      {"closing lights the power LED", Closing(0x40000FE0), 0xD000},
      {"closing keeps inputs and speed", Closing(0x3E00001F), 0x3E00D01F},
      {"motor at 240", MainMotor(0x8000 | 0x10, true, 2), 0x04},
      {"motor off", MainMotor(0x04, false, 2), 0x8000},
      {"motor with no speed selected stays stopped", MainMotor(0x01, true, -1), 0x8000},
      {"motor with a speed past the table stays stopped", MainMotor(0, true, 5), 0x8000},
      {"LED 6 on", WithBit(0, 31, true), 0x80000000},
      {"pickup off keeps the rest", WithBit(0xFF, 5, false), 0xDF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // The id is read from bit 22 upwards: bit 22 counts 1 and bit 24 counts 4, together 5.
  EXPECT_EQ(ScsiIdText((1u << 22) | (1u << 24)), "SCSI ID =  5");
  EXPECT_EQ(ScsiIdText(0), "SCSI ID =  0");
  EXPECT_EQ(DipSwitchText((1u << 25) | (1u << 27)), "DIPSW103(1234) =  1010");
  EXPECT_EQ(DipSwitchText(all), "DIPSW103(1234) =  1111");
  // Both ids give their bit as id - 1055.
  EXPECT_EQ(ButtonBit(1086), 31);
  EXPECT_EQ(ButtonBit(1085), 30);
  EXPECT_EQ(ButtonBit(1031), std::nullopt);  // the motor has its own word
}

// The order of the members matters: port refers to *sim and scanner to port, so they are built in
// this order and destroyed in reverse.
struct Host {
  std::unique_ptr<vzsim::Scanner> sim;
  testing::SimPort port;
  std::unique_ptr<CScanner> scanner;
  Host(const std::string& scenario, const char* product = "VZ-5280CII")
      : sim(testing::MakeScanner(scenario)), port(*sim) {
    scanner = std::make_unique<CScanner>(port);
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    EXPECT_EQ(scanner->ConnectTarget(product), 0);
  }
};

TEST(CounterForm, SetWritesTheSixValuesAndKeepsTheRest) {
  Host h("firmware 3.12\ncounters 100 20 30 4\n");
  CounterRecord before;
  ASSERT_EQ(h.scanner->ReadCounter(before), 0);
  // Values that differ from the scenario's 100 20 30 4, so a counter that was not written would
  // show.
  CounterValues v{7, 8, 9, 10, 0, TransModeOfRadio(ModeRadio::Mode10)};
  CounterRecord back;
  EXPECT_EQ(SetCounters(*h.scanner, v, &back), SetResult::Done);
  EXPECT_EQ(back.ScanCount, 7u);
  EXPECT_EQ(back.JamCount, 10u);
  EXPECT_EQ(back.LongDocument, 0u);
  EXPECT_EQ(back.ScsiTransMode, 1u);
  // CounterValues has no place for these two fields, so they must be carried over from the record
  // in the scanner.
  EXPECT_EQ(0, std::memcmp(back.vendor, before.vendor, sizeof back.vendor));
  EXPECT_EQ(0, std::memcmp(back.CheckString, before.CheckString, 4));
  // No radio selected: the transfer mode read is kept.
  v.transMode.reset();
  EXPECT_EQ(SetCounters(*h.scanner, v, &back), SetResult::Done);
  // The first call left 1 here; a missing radio must not turn it into 0.
  EXPECT_EQ(back.ScsiTransMode, 1u);
  EXPECT_EQ(ValuesOf(back).total, 7u);
}

// The fault strikes once, so it hits the read inside SetCounters, while the ReadCounter at the end
// gets through and can show that the old 100 is still there.
TEST(CounterForm, FailedReadWritesNothing) {
  Host h("firmware 3.12\ncounters 100 20 30 4\nfault ram-error on=0xFE count=1\n");
  // Commands used while connecting are in the count already, so only the difference is checked.
  const size_t before = h.port.commands;
  EXPECT_EQ(SetCounters(*h.scanner, CounterValues{1, 2, 3, 4, 0, 0}), SetResult::ReadFailed);
  EXPECT_EQ(h.port.commands - before, 1u);  // the read alone (no write followed)
  CounterRecord r;
  ASSERT_EQ(h.scanner->ReadCounter(r), 0);
  EXPECT_EQ(r.ScanCount, 100u);
}

TEST(CounterForm, RadiosAndCounts) {
  // Each of the three modes must survive the way to its radio and back; 3 has no radio.
  for (uint32_t mode : {0u, 1u, 2u}) EXPECT_EQ(TransModeOfRadio(RadioOfTransMode(mode)), mode);
  EXPECT_EQ(RadioOfTransMode(3), ModeRadio::None);
  EXPECT_EQ(RadioOfTransMode(0), ModeRadio::Mode20);
  // The limit is the largest uint32_t: 4294967295 is taken, and one more must be refused instead
  // of wrapping to 0.
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  for (const Case& c : std::vector<Case>{{"0", 0u},
                                         {"4294967295", 4294967295u},
                                         {"4294967296", std::nullopt},
                                         {"99999999999", std::nullopt},
                                         {"-1", std::nullopt},
                                         {"", std::nullopt},
                                         {"12a", std::nullopt}})
    EXPECT_EQ(ParseCount(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vz::svc
