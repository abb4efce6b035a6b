/*
 * Runs the filter and pass-through stages on a single thread and compares what they emit with
 * expected texts. A Stage holds an input queue, an output queue and a RecordingChain that logs
 * each call made on it; Run hands them to SDKRunFilterStates and returns the stage's final
 * message. The tests queue a whole scan, closing message included, before they start a stage,
 * since nobody feeds the input while it runs. Afterwards Drain turns the output queue into texts,
 * and a counter tells whether the stage asked for its input to be cleared.
 */
#include "sdklib/filterstage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isis/sdkisis.h"

namespace {

// Records what the filter thread does to the chain, as one line per call.
struct RecordingChain : SDKFilterChainPort {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> zoneBytes;
  // Set before a run to make ZoneData or EndZone report a failure; 0 lets the stage carry on.
  std::int32_t dataAnswer = 0;
  std::int32_t endAnswer = 0;

  std::int32_t StartZone() override { return Note("start zone"); }
  std::int32_t ZoneTagLong(std::uint16_t t, std::intptr_t v) override {
    return Note("zone long " + std::to_string(t) + "=" + std::to_string(v));
  }
  std::int32_t ZoneTagAscii(std::uint16_t t, const char* s) override {
    return Note("zone ascii " + std::to_string(t) + "=" + s);
  }
  std::int32_t ZoneTagRational(std::uint16_t t, std::int32_t n, std::int32_t d) override {
    return Note("zone rat " + std::to_string(t) + "=" + std::to_string(n) + "/" + std::to_string(d));
  }
  // The bytes and the call are recorded before the answer is given, so a refused send still shows
  // up in both logs.
  std::int32_t ZoneData(const std::uint8_t* p, std::uint16_t n) override {
    zoneBytes.insert(zoneBytes.end(), p, p + n);
    Note("data " + std::to_string(n));
    return dataAnswer;
  }
  std::int32_t EndZone() override {
    Note("end zone");
    return endAnswer;
  }
  std::int32_t ChainTagLong(std::uint16_t t, std::intptr_t v) override {
    return Note("chain long " + std::to_string(t) + "=" + std::to_string(v));
  }
  std::int32_t ChainTagAscii(std::uint16_t t, const char* s) override {
    return Note("chain ascii " + std::to_string(t) + "=" + s);
  }
  std::int32_t ChainTagRational(std::uint16_t t, std::int32_t n, std::int32_t d) override {
    return Note("chain rat " + std::to_string(t));
  }
  std::int32_t NextPage() override { return Note("next page"); }
  std::int32_t Note(std::string s) {
    calls.push_back(std::move(s));
    return 0;
  }
};

// Byte i is seed + 7 * i modulo 256, so a lost, repeated or swapped stretch changes the
// comparison, and different seeds tell two messages apart.
SDKMsgPtr Data(std::uint32_t n, std::uint8_t seed = 1) {
  SDKMsgDataPtr m = CreateDataMessage(n);
  for (std::uint32_t i = 0; i < n; ++i) m->GetData()[i] = std::uint8_t(seed + i * 7);
  return m;
}

// What left on the output, one text per message.
std::vector<std::string> Drain(SDKQueueC& q) {
  std::vector<std::string> out;
  while (!q.IsEmpty()) {
    SDKMsgPtr m = q.GetBuffer(100, {}, 0);
    switch (m->GetType()) {
      case SDK_MSG_TAG_LONG: out.push_back("long " + std::to_string(MsgAs<SDKMsgTagLongC>(*m).m_wTag)); break;
      case SDK_MSG_ERROR: out.push_back("error " + std::to_string(MsgAs<SDKMsgErrorC>(*m).m_lError)); break;
      case SDK_MSG_WINDOW_DONE: out.push_back("window done"); break;
      case SDK_MSG_DATA: out.push_back("data " + std::to_string(MsgAs<SDKMsgDataC>(*m).GetLength())); break;
      default: out.push_back("kind " + std::to_string(m->GetType()));
    }
  }
  return out;
}

// The io object holds the callback, which captures this, so the Stage must stay in place while Run
// is going on. Clearing really empties the input, which lets a test check both the count and the
// queue afterwards.
struct Stage {
  SDKQueueC input, output;
  RecordingChain chain;
  int clears = 0;
  SDKMsgPtr Run() {
    SDKFilterStageIO io{input, output, chain, [this] {
                          ++clears;
                          input.Clear();
                        }};
    return SDKRunFilterStates(io);
  }
};

TEST(FilterStage, ChainTextForTheSwitches) {
  struct Case {
    bool rotate, filters, g4;
    const char* want;
  };
  // The g4 column changes the text only when exactly one of the other two switches is set. With
  // neither set there is no list at all, and with both set the answer is the same for either
  // value.
  const Case cases[] = {
      {false, false, false, nullptr},        {false, false, true, nullptr},
      {true, false, false, "PIXROT,1"},      {true, false, true, "PIXROT"},
      {true, true, false, "PIXROT,1|PIXIP"}, {true, true, true, "PIXROT,1|PIXIP"},
      {false, true, false, "PIXIP"},         {false, true, true, "G42RUN|RUN2RAS|PIXIP"},
  };
  for (const Case& c : cases) {
    const char* got = SDKFilterListFor(c.rotate, c.filters, c.g4);
    // A null list is compared as the text "null", because constructing a std::string from a null
    // pointer is not allowed.
    EXPECT_EQ(got ? std::string(got) : "null", c.want ? std::string(c.want) : "null") << c.rotate << c.filters << c.g4;
  }
}

TEST(FilterStage, APageGoesThroughAZoneInSendsOfAtMost16384Bytes) {
  Stage s;
  s.input.PutBuffer(std::make_unique<SDKMsgTagLongC>(0x7837, 5));  // before the window: passed on
  s.input.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
  s.input.PutBuffer(std::make_unique<SDKMsgTagLongC>(256, 2600));
  s.input.PutBuffer(std::make_unique<SDKMsgTagRatC>(282, 300, 1));
  s.input.PutBuffer(std::make_unique<SDKMsgTagAsciiC>(0x1520, "x"));
  // More than two full sends: 40000 = 16384 + 16384 + 7232. The later 100 bytes form a send of
  // their own and do not top up the 7232.
  s.input.PutBuffer(Data(40000));
  s.input.PutBuffer(std::make_unique<SDKMsgTagLongC>(257, 123));  // late length: dropped
  s.input.PutBuffer(std::make_unique<SDKMsgTagLongC>(0x725, 9));  // other tags: passed on
  s.input.PutBuffer(Data(100, 3));
  s.input.PutBuffer(std::make_unique<SDKMsgWindowDoneC>());
  // This tag comes after the window is done, so it goes to the chain as a chain tag (0x6E3 is
  // 1763) and not into the zone, which has already ended.
  s.input.PutBuffer(std::make_unique<SDKMsgTagLongC>(0x6E3, 4));
  s.input.PutBuffer(std::make_unique<SDKMsgNextPageC>());
  s.input.PutBuffer(std::make_unique<SDKMsgScanDoneC>());

  SDKMsgPtr final = s.Run();
  ASSERT_TRUE(final);
  // The closing message is the return value of the run; it does not appear in the output queue.
  EXPECT_EQ(final->GetType(), SDK_MSG_SCAN_DONE);
  EXPECT_EQ(s.chain.calls, (std::vector<std::string>{"start zone", "zone long 256=2600", "zone rat 282=300/1",
                                                     "zone ascii 5408=x", "data 16384", "data 16384", "data 7232",
                                                     "data 100", "end zone", "chain long 1763=4", "next page"}));
  std::vector<std::uint8_t> want;
  for (std::uint32_t i = 0; i < 40000; ++i) want.push_back(std::uint8_t(1 + i * 7));
  for (std::uint32_t i = 0; i < 100; ++i) want.push_back(std::uint8_t(3 + i * 7));
  EXPECT_EQ(s.chain.zoneBytes, want);
  // The output gets the tag from before the window (0x7837 is 30775), the one passed on during the
  // data (0x725 is 1829) and the window end. Tags that went into the zone or the chain are not
  // repeated here.
  EXPECT_EQ(Drain(s.output), (std::vector<std::string>{"long 30775", "long 1829", "window done"}));
  EXPECT_EQ(s.clears, 0);
}

TEST(FilterStage, BatchSeparationInTheTagsStateEndsTheZoneAndReachesTheApplication) {
  Stage s;
  s.input.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
  s.input.PutBuffer(std::make_unique<SDKMsgTagLongC>(0x5A8, 1));
  // No data has arrived yet, so the zone holds just a tag when the separation comes. The stage
  // closes the zone, passes the error on and keeps reading up to the scan end; the separation is
  // not the final message.
  s.input.PutBuffer(std::make_unique<SDKMsgErrorC>(PIX_ERR_BATCHSEP));
  s.input.PutBuffer(std::make_unique<SDKMsgNextPageC>());
  s.input.PutBuffer(std::make_unique<SDKMsgScanDoneC>());

  SDKMsgPtr final = s.Run();
  EXPECT_EQ(final->GetType(), SDK_MSG_SCAN_DONE);
  EXPECT_EQ(s.chain.calls, (std::vector<std::string>{"start zone", "zone long 1448=1", "end zone", "next page"}));
  EXPECT_EQ(Drain(s.output), (std::vector<std::string>{"error -4464"}));
}

TEST(FilterStage, FailuresEndTheStageWithAnErrorAndClearTheScanSide) {
  struct Case {
    const char* name;
    std::int32_t dataAnswer, endAnswer;
    bool unexpected;
    std::int32_t want;
  };
  // Each row breaks the run at a different point: during a send, at the end of the zone, or on a
  // second window start directly after the first. A chain error comes back with its own code,
  // while a misplaced message gives PIX_ERR_SOFTWARE.
  const Case cases[] = {
      {"chain refuses data", -4433, 0, false, -4433},
      {"zone end fails", 0, -4500, false, -4500},
      {"message out of place", 0, 0, true, PIX_ERR_SOFTWARE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s;
    s.chain.dataAnswer = c.dataAnswer;
    s.chain.endAnswer = c.endAnswer;
    s.input.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
    if (c.unexpected) s.input.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
    s.input.PutBuffer(Data(10));
    s.input.PutBuffer(std::make_unique<SDKMsgWindowDoneC>());
    s.input.PutBuffer(std::make_unique<SDKMsgScanDoneC>());
    SDKMsgPtr final = s.Run();
    ASSERT_EQ(final->GetType(), SDK_MSG_ERROR);
    EXPECT_EQ(MsgAs<SDKMsgErrorC>(*final).m_lError, c.want);
    EXPECT_EQ(s.clears, 1);
    // Messages behind the failing one, such as the scan end, were still queued; the clear callback
    // has to have removed them.
    EXPECT_TRUE(s.input.IsEmpty());
  }
}

TEST(FilterStage, ScanErrorsAreTheFinalMessage) {
  Stage s;
  s.input.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
  s.input.PutBuffer(Data(10));
  s.input.PutBuffer(std::make_unique<SDKMsgErrorC>(-4526));
  SDKMsgPtr final = s.Run();
  ASSERT_EQ(final->GetType(), SDK_MSG_ERROR);
  EXPECT_EQ(MsgAs<SDKMsgErrorC>(*final).m_lError, -4526);
  // An error that came from the scan side itself ends the run without clearing the input, unlike a
  // failure in the chain.
  EXPECT_EQ(s.clears, 0);
}

TEST(FiltMini, DataLeavesInPiecesOf4096Bytes) {
  SDKQueueC out;
  std::vector<std::uint8_t> bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13);
  SDKFiltMiniPutData(out, bytes.data(), 10000);
  std::vector<std::uint8_t> back;
  std::vector<std::uint32_t> lengths;
  while (!out.IsEmpty()) {
    SDKMsgPtr m = out.GetBuffer(100, {}, 0);
    ASSERT_EQ(m->GetType(), SDK_MSG_DATA);
    auto& d = MsgAs<SDKMsgDataC>(*m);
    lengths.push_back(d.GetLength());
    back.insert(back.end(), d.GetData(), d.GetData() + d.GetLength());
  }
  // 10000 = 2 * 4096 + 1808, so the last piece is short and is not padded.
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{4096, 4096, 1808}));
  EXPECT_EQ(back, bytes);
}

}  // namespace

namespace {

TEST(PassThroughStage, PassesAScanOnAndEndsOnItsLastMessage) {
  SDKQueueC in, out;
  in.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));
  in.PutBuffer(std::make_unique<SDKMsgTagRatC>(282, 200, 1));
  in.PutBuffer(Data(5));
  in.PutBuffer(std::make_unique<SDKMsgWindowDoneC>());
  in.PutBuffer(std::make_unique<SDKMsgNextPageC>());
  in.PutBuffer(std::make_unique<SDKMsgWindowStartC>(-1));
  // A batch separation does not end the pass-through: it is copied like any other message, and the
  // loop goes on to the scan end.
  in.PutBuffer(std::make_unique<SDKMsgErrorC>(PIX_ERR_BATCHSEP));
  in.PutBuffer(std::make_unique<SDKMsgScanDoneC>());
  in.PutBuffer(std::make_unique<SDKMsgWindowStartC>(1));  // after the end: not taken
  int clears = 0;
  SDKRunPassThrough(in, out, "Post thread", [&] { ++clears; });
  EXPECT_EQ(Drain(out), (std::vector<std::string>{"kind 0", "kind 7", "data 5", "window done", "kind 9", "kind 0",
                                                  "error -4464", "kind 5"}));
  EXPECT_FALSE(in.IsEmpty());
  EXPECT_EQ(clears, 0);

  // Data before any window is out of place: the consumer gets an error.
  SDKQueueC in2, out2;
  in2.PutBuffer(Data(5));
  in2.PutBuffer(std::make_unique<SDKMsgScanDoneC>());
  SDKRunPassThrough(in2, out2, "Extra thread", [&] {
    ++clears;
    in2.Clear();
  });
  // The pass-through returns nothing, so its failure is reported as a message on the output. The
  // misplaced data itself is not copied, and neither is the scan end behind it.
  EXPECT_EQ(Drain(out2), (std::vector<std::string>{"error -4433"}));
  EXPECT_EQ(clears, 1);
}

}  // namespace
