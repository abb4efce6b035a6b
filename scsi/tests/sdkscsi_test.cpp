/*
 * Runs the SCSI device class against a fake ASPI bus held in a global, so that scanning for
 * targets, opening, commands, errors and hanging requests can be tested without an adapter. The
 * fixture rebuilds the bus for each test and puts one scanner at adapter 0, target 4. A test
 * shapes the target's answers, drives the device from Initialize through Open to a command, and
 * checks the codes and the command blocks the bus recorded. Prompts are caught too, since a
 * request that does not end asks the operator what to do.
 */
#include "scsi/sdkscsi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "isis/sdkprompt.h"
#include "isis/tests/isistest.h"
#include "scsi/sdkblocks.h"
#include "scsi/tests/fakeaspi.h"

using ::testing::ElementsAre;

namespace {

// Replaces the points where the device class touches the system: loading and freeing the library
// and reading the keyboard. Everything else runs as it does in the base class.
class TestScsi : public SDKScsiC {
 public:
  bool libraryPresent = true;
  bool shiftCtrl = false;
  uint32_t version = 0x40007;

  TestScsi() {
    // Short waits, so that the tests with hanging commands end quickly.
    m_dwCompletionGrace = 100;
    m_dwAbortWait = 300;
  }
  bool LoadAspiLibrary(AspiLibrary& library) override {
    if (!libraryPresent) return false;
    library.send = &FakeSendASPI32Command;
    library.supportInfo = &FakeGetASPI32SupportInfo;
    library.version = version;
    return true;
  }
  void FreeAspiLibrary(AspiLibrary& library) override { library = AspiLibrary{}; }
  bool ShiftAndCtrlHeld() override { return shiftCtrl; }
};

class AspiDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bus is global, so targets, masks and recorded commands would carry over from the
    // previous test without this.
    g_fakeAspi = FakeAspiBus{};
    g_fakeAspi.targets[{0, 4}].inquiry = InquiryOf(6, "ZERIN", "VZ-5280CII", "1.03");
    // Questions are answered as an unattended host answers them, unless a
    // test answers itself.
    m_previousPrompt = SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      // Recorded before it is answered, so an answer function already finds the current question
      // counted in prompts.
      prompts.push_back(r);
      return answer ? answer(r) : SDKPromptDefaultAnswer(r.style);
    });
  }
  std::vector<SDKPromptRequest> prompts;
  // Left empty, each prompt gets the default answer of its style.
  std::function<int32_t(const SDKPromptRequest&)> answer;
  SDKPromptHandler m_previousPrompt;
  void TearDown() override {
    // The installed handler captures this fixture and must not outlive it.
    SDKSetPromptHandler(m_previousPrompt);
    // Requests the tests left hanging complete now, into memory the device still keeps.
    for (auto* srb : g_fakeAspi.hung) {
      // A request without data has no buffer. Filling the others imitates an adapter that writes
      // late, after the test's device object is gone, so the memory behind a hanging request must
      // outlive that object.
      if (srb->SRB_BufPointer) std::memset(srb->SRB_BufPointer, 0xEE, srb->SRB_BufLen);
      FakeComplete(srb, SS_COMP);
    }
  }
};

TEST_F(AspiDevice, AlignmentComesFromTheAdaptersMasks) {
  struct Case {
    std::vector<uint16_t> masks;
    uint16_t alignment;
  };
  // The largest mask plus one decides: 0x0001 and 0x0007 give 8, and 0x00FF gives 256. 0x01FF is
  // left out of account, so 0x0003 beside it yields 4. With nothing but zero masks the result is
  // 16.
  const Case cases[] = {{{0x0003, 0x01FF}, 4}, {{0, 0}, 16}, {{0x00FF}, 256}, {{0x0001, 0x0007}, 8}};
  for (const auto& c : cases) {
    // One entry per mask, so that each mask belongs to a present adapter.
    g_fakeAspi.scsiIds.assign(c.masks.size(), 7);
    g_fakeAspi.alignMasks = c.masks;
    TestScsi device;
    device.Initialize(0);
    EXPECT_EQ(device.GetAlignment(), c.alignment);
  }
}

TEST_F(AspiDevice, IterationProbesEveryTargetOfEachPresentAdapter) {
  // 0xFF marks an adapter that is not there. Targets on adapter 0 are named by target alone, those
  // on others by adapter and target, as in "SCSI 2-1".
  g_fakeAspi.scsiIds = {7, 0xFF, 7};
  g_fakeAspi.targets[{2, 1}].inquiry = InquiryOf(6, "ZERIN", "VZ-5280CII", "1.03");
  TestScsi device;
  device.Initialize(0);
  device.IterateBegin();
  std::vector<std::string> names, descriptions;
  const char* name = nullptr;
  const char* description = nullptr;
  while (device.IterateNext(&name, &description)) {
    names.emplace_back(name);
    descriptions.emplace_back(description);
  }
  EXPECT_THAT(names, ElementsAre("SCSI 4", "SCSI 2-1"));
  EXPECT_EQ(descriptions[0], "006ZERIN   VZ-5280CII      1.03");
  // 16 probes on adapter 0, none on the absent adapter 1, 16 on adapter 2.
  EXPECT_EQ(g_fakeAspi.cdbs.size(), 32u);

  // With both keys held the list starts with the simulated connection, and stepping onto it
  // already switches the device to simulated.
  device.shiftCtrl = true;
  device.IterateBegin();
  ASSERT_TRUE(device.IterateNext(&name, &description));
  EXPECT_STREQ(name, "None");
  EXPECT_STREQ(description, "Simulated Connection");
  EXPECT_TRUE(device.IsSimulated());
}

TEST_F(AspiDevice, OpenByNameAndMatchTheInquiryPattern) {
  TestScsi device;
  device.Initialize(0);
  // 259 must be refused and not cut to a byte, which would address target 3. The prefix is
  // case-sensitive, unlike the name of the simulated connection, which is accepted below as
  // "NONE".
  EXPECT_EQ(CodeOf([&] { device.Open("SCSI 259"); }), -4501);
  EXPECT_EQ(CodeOf([&] { device.Open("scsi 4"); }), -4501);
  device.Open("SCSI 4");
  EXPECT_FALSE(device.IsSimulated());
  EXPECT_EQ(device.GetAddress(), (ScsiAddress{0, 4, 0}));

  // Byte 0 must be 06 and bytes 8-12 "ZERIN"; the bytes in between are skipped.
  const std::string expected = "06000000000000005A4552494E";
  const std::string mask = "1000000011111";
  EXPECT_TRUE(device.Match(expected.c_str(), mask.c_str(), 13));
  EXPECT_FALSE(device.Match("06000000000000005A4552494F", mask.c_str(), 13));
  // An expected text shorter than the mask needs is no match.
  EXPECT_FALSE(device.Match("0600", mask.c_str(), 13));
  EXPECT_EQ(device.GetInquiryData().size(), 13u);  // read again at the length asked for

  // INQUIRY answers longer than its one-byte allocation length are refused, not overrun.
  g_fakeAspi.cdbs.clear();
  EXPECT_FALSE(device.Match(expected.c_str(), mask.c_str(), 300));
  EXPECT_EQ(CodeOf([&] { device.Inquire(256); }), -4501);
  EXPECT_TRUE(g_fakeAspi.cdbs.empty());

  device.Open("NONE");
  EXPECT_TRUE(device.IsSimulated());
  // A simulated connection accepts the pattern without any INQUIRY data to compare.
  EXPECT_TRUE(device.Match("FF", "1", 1));
}

TEST_F(AspiDevice, TimeoutReachesAspiOnceInWholeSeconds) {
  TestScsi device;
  device.Initialize(0);
  device.Open("SCSI 4");
  // Rounded up to whole seconds, so 1500 ms becomes 2. The second command sends no new setting
  // because the value is unchanged; only the switch to 1000 ms does.
  device.SetTimeout(1500);
  TestUnitReadyCB tur;
  device.ExecCommand(tur);
  device.ExecCommand(tur);
  EXPECT_THAT(g_fakeAspi.timeoutsSet, ElementsAre(2u));
  device.SetTimeout(1000);
  device.ExecCommand(tur);
  EXPECT_THAT(g_fakeAspi.timeoutsSet, ElementsAre(2u, 1u));
}

TEST_F(AspiDevice, CommandsThatCannotBeSentAreRefusedBeforeSending) {
  g_fakeAspi.maxPages = {3};  // (3 - 1) * 4096 bytes per transfer
  TestScsi device;
  device.Initialize(0);
  device.Open("SCSI 4");
  EXPECT_EQ(device.GetMaxTransferLength(), 8192u);
  // Drops the commands sent while opening, so the checks below count only their own.
  g_fakeAspi.cdbs.clear();

  const uint8_t vendor[12] = {0x60};
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(vendor, 0); }), -4501);
  std::vector<uint8_t> buffer(8193);
  // Bytes 6-8 ask for 0x002001, or 8193, one more than the limit. The accepted read below uses the
  // same command block, so the length argument is what the check goes by.
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0x00, 0x20, 0x01, 0};
  EXPECT_EQ(CodeOf([&] { device.ExecRead(read, buffer.data(), 8193); }), -4501);
  EXPECT_TRUE(g_fakeAspi.cdbs.empty());

  EXPECT_EQ(CodeOf([&] { device.ExecRead(read, buffer.data(), 8192); }), 0);
  EXPECT_EQ(buffer[8191], 0x5A);
  EXPECT_EQ(g_fakeAspi.cdbs.size(), 1u);
}

TEST_F(AspiDevice, TargetStatusAndSense) {
  TestScsi device;
  device.Initialize(0);
  device.Open("SCSI 4");
  auto& target = g_fakeAspi.targets[{0, 4}];
  TestUnitReadyCB tur;

  target.targetStatus = STATUS_BUSY;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4437);
  target.targetStatus = STATUS_RESCONF;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4579);
  target.targetStatus = STATUS_CHKCOND;
  // Fixed format sense data: the key is in byte 2, and bytes 12 and 13 together give 0x8002. The
  // command itself only reports -4561; the detail has to be fetched with GetSense afterwards.
  target.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x80, 0x02};
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4561);
  SenseData sense;
  device.GetSense(sense);
  EXPECT_EQ(sense.SenseKey.Get(), 3);
  EXPECT_EQ(sense.wSenseCodeQualifier.Get(), 0x8002);

  target.targetStatus = STATUS_GOOD;
  target.completion = FakeAspiTarget::Completion::Later;  // completes through the event
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), 0);
}

// A scanner that is there but busy, reserved or aborting the INQUIRY of a
// match answers its error, so that the driver start does not take a
// configured scanner for a missing one; only a target that does not answer
// at all is no match.
TEST_F(AspiDevice, MatchOfAScannerThatCannotAnswerNowIsItsErrorNotNoMatch) {
  // Match returns false for no match but reports errors through its code, so the table uses 1 for
  // a plain false to fit both into one column.
  struct Row {
    const char* name;
    const char* connection;
    uint8_t targetStatus;
    FakeAspiTarget::Completion completion;
    int32_t code;  // 1: no match
  } rows[] = {
      {"busy", "SCSI 4", STATUS_BUSY, FakeAspiTarget::Completion::Now, -4437},
      {"reserved", "SCSI 4", STATUS_RESCONF, FakeAspiTarget::Completion::Now, -4579},
      {"aborted", "SCSI 4", STATUS_GOOD, FakeAspiTarget::Completion::Hang, -4557},
      {"absent", "SCSI 5", STATUS_GOOD, FakeAspiTarget::Completion::Now, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The bus is not reset between rows, so each row sets both fields again.
    auto& target = g_fakeAspi.targets[{0, 4}];
    target.targetStatus = row.targetStatus;
    target.completion = row.completion;
    TestScsi device;
    device.Initialize(0);
    device.SetTimeout(100);
    device.Open(row.connection);
    // Starts as true, so that no match is counted only if Match really returned false.
    bool matched = true;
    const int32_t code = CodeOf([&] { matched = device.Match("06", "1", 1); });
    EXPECT_EQ(code == 0 && !matched ? 1 : code, row.code);
  }
}

TEST_F(AspiDevice, HungCommandIsAbortedWithinItsBound) {
  TestScsi device;
  device.Initialize(0);
  device.Open("SCSI 4");
  device.SetTimeout(100);
  TestUnitReadyCB tur;
  // This target gives the request up when it is aborted, so the device gets its memory back and
  // stays in service. The next test covers a request that even the abort does not end.
  g_fakeAspi.targets[{0, 4}].completion = FakeAspiTarget::Completion::Hang;  // abort ends it
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4557);
  EXPECT_FALSE(device.IsRetired());
}

// Follows a request that survives its abort. The device asks the operator, gives up with -4410 and
// refuses further commands, because the adapter may still write into the request's memory. That
// memory must therefore belong to the device and not to the caller, whose buffer may be gone by
// then. Opening the connection again ends the refusal.
TEST_F(AspiDevice, CommandThatNeverEndsRetiresTheDeviceAndSparesTheCallersBuffer) {
  TestScsi device;
  device.Initialize(0);
  device.Open("SCSI 4");
  device.SetTimeout(100);
  g_fakeAspi.targets[{0, 4}].completion = FakeAspiTarget::Completion::HangForever;
  std::vector<uint8_t> buffer(64, 0x11);
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 64, 0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { device.ExecRead(read, buffer.data(), 64); }), -4410);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(device.IsRetired());
  // The operator was asked once, and the default answer gave the command up.
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].caption, "SCSI Command Hung");
  EXPECT_EQ(prompts[0].text.rfind("Retry means wait for command to abort, Cancel means exit loop.", 0), 0u);
  EXPECT_EQ(prompts[0].style & SDK_PROMPT_BUTTON_MASK, SDK_PROMPT_RETRYCANCEL);
  EXPECT_EQ(prompts[0].style & 0xF0, SDK_PROMPT_ICONWARNING);
  EXPECT_EQ(SDKPromptDefaultAnswer(prompts[0].style), SDK_ANSWER_CANCEL);
  ASSERT_EQ(g_fakeAspi.hung.size(), 1u);
  EXPECT_NE(g_fakeAspi.hung[0]->SRB_BufPointer, buffer.data());

  // The adapter finishes late: it writes into its own block, not the caller's buffer.
  std::memset(g_fakeAspi.hung[0]->SRB_BufPointer, 0xEE, 64);
  FakeComplete(g_fakeAspi.hung[0], SS_COMP);
  // The request is completed, so it is taken off the list; TearDown would complete it a second
  // time.
  g_fakeAspi.hung.clear();
  EXPECT_EQ(buffer[0], 0x11);

  g_fakeAspi.cdbs.clear();
  TestUnitReadyCB tur;
  // A retired device refuses at once: the same code comes back and nothing reaches the bus.
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4410);
  EXPECT_TRUE(g_fakeAspi.cdbs.empty());

  // Changed before the connection is opened again, so that commands from here on complete
  // normally.
  g_fakeAspi.targets[{0, 4}].completion = FakeAspiTarget::Completion::Now;
  device.Open("SCSI 4");  // opening again takes it back into service
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), 0);
}

// The operator asks to wait on, twice; the command completes during the
// second wait and its data arrive.
TEST_F(AspiDevice, AHungCommandTheOperatorWaitsForCompletes) {
  TestScsi device;
  device.Initialize(0);
  device.Open("SCSI 4");
  device.SetTimeout(100);
  g_fakeAspi.targets[{0, 4}].completion = FakeAspiTarget::Completion::HangForever;
  // Completes the request while the second question is open. Answering retry then sends the device
  // back to waiting, where it finds the request finished and copies the data to the caller.
  answer = [&](const SDKPromptRequest&) {
    if (prompts.size() == 2) {
      auto* srb = g_fakeAspi.hung.at(0);
      std::memset(srb->SRB_BufPointer, 0x42, srb->SRB_BufLen);
      FakeComplete(srb, SS_COMP);
      g_fakeAspi.hung.clear();
    }
    return SDK_ANSWER_RETRY;
  };
  std::vector<uint8_t> buffer(64, 0x11);
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 64, 0};
  EXPECT_EQ(CodeOf([&] { device.ExecRead(read, buffer.data(), 64); }), 0);
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_FALSE(device.IsRetired());
  EXPECT_EQ(buffer[0], 0x42);
}

TEST_F(AspiDevice, WithoutTheLibraryNothingIsSent) {
  TestScsi device;
  device.libraryPresent = false;
  device.Initialize(0);
  EXPECT_TRUE(device.IsLibraryMissing());
  // Opening still succeeds without the library. Match then reports no match, while a command fails
  // with -4560.
  device.Open("SCSI 4");
  EXPECT_FALSE(device.Match("06", "1", 1));
  TestUnitReadyCB tur;
  EXPECT_EQ(CodeOf([&] { device.ExecCommand(tur); }), -4560);
  device.IterateBegin();
  const char* name = nullptr;
  const char* description = nullptr;
  EXPECT_FALSE(device.IterateNext(&name, &description));
  EXPECT_TRUE(g_fakeAspi.cdbs.empty());
}

TEST_F(AspiDevice, SimulatedConnectionReadsZerosAndSendsNothing) {
  TestScsi device;
  device.Initialize(0);
  device.Open("None");
  uint8_t buffer[8];
  // Filled with another value first, so the zeros must have been written by the read.
  std::memset(buffer, 0xCC, sizeof buffer);
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0};
  device.ExecRead(read, buffer, 8);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0);
  EXPECT_TRUE(g_fakeAspi.cdbs.empty());
}

}  // namespace
