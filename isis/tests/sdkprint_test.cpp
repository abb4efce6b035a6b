/*
 * Checks the text that the trace functions produce: line prefix and ending, mask filtering,
 * cutting of long messages, hex dumps, flushing to a file and one-time initialisation. The tests
 * install a capture with a mask, trace through the public functions and compare what arrived.
 * Lines gives whole lines with their prefix, the load line first; Messages gives the traced text
 * without prefix or load line. The trace state belongs to the process, so each test sets its own
 * mask before tracing.
 */
#include "isis/sdkprint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "isis/tests/tracecapture.h"

namespace {

class TraceTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so the next test does not inherit this one's mask or an open
  // trace file.
  void TearDown() override { TraceCapture::Install(0); }
};

TEST_F(TraceTest, LineHasPrefixAndExactlyOneCrLf) {
  TraceCapture::Install(SDK_DEBUG_ISIS_MSG);
  SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "hello %d\n", 5);
  SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "two\r\n\r\n");
  const auto lines = TraceCapture::Lines();
  // The load line comes first, then one line per call: a bare newline and a doubled CR LF must
  // both end up as a single CR LF.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].find("Driver loaded on ") != std::string::npos) << lines[0];
  // Here "tab" is the letter t and the hex thread id ab, padded to five places. The time must be
  // below one second for this first message; the next pattern accepts a longer one.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(   0\.\d{3} tab    ISIS_MSG  hello 5\r\n)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"( +\d+\.\d{3} tab    ISIS_MSG  two\r\n)"))) << lines[2];
}

TEST_F(TraceTest, CategoriesAgainstMask) {
  struct Case {
    int32_t mask, category;
    bool written;
    const char* name;
  };
  // A category passes when it shares a bit with the mask: 3 passes masks 1 and 2 but not 4. As 3
  // is no single category, it is labelled UNKNOWN. Mask 0 silences even SDK_DEBUG_ALWAYS, whose
  // bits are all set.
  const Case cases[] = {
      {32, SDK_DEBUG_SCAN_THRD, true, "SCAN_THRD"},
      {32, SDK_DEBUG_ISIS_MSG, false, ""},
      {0, SDK_DEBUG_UNKNOWN, false, ""},
      {0, SDK_DEBUG_ALWAYS, false, ""},
      {-1, SDK_DEBUG_TWAIN, true, "TWAIN"},
      {-2, SDK_DEBUG_FILT_THRD, true, "FILT_THRD"},
      {1, 3, true, "UNKNOWN"},
      {2, 3, true, "UNKNOWN"},
      {4, 3, false, ""},
      {6, SDK_DEBUG_SCSI_DATA, true, "SCSI_DATA"},
      {128, SDK_DEBUG_TWAIN_API, true, "TWAIN_API"},
  };
  for (const Case& c : cases) {
    TraceCapture::Install(c.mask);
    SDKDebugPrint(c.category, "x");
    const auto messages = TraceCapture::Messages();
    const auto lines = TraceCapture::Lines();
    if (!c.written) {
      EXPECT_TRUE(messages.empty()) << "mask " << c.mask << " category " << c.category;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << "mask " << c.mask << " category " << c.category;
    char expected[32];
    // Names are padded to nine places, the length of SCSI_DATA, so TWAIN is followed by four
    // spaces of padding and one separator.
    std::snprintf(expected, sizeof expected, " %-9s x\r\n", c.name);
    EXPECT_NE(lines.back().find(expected), std::string::npos) << lines.back();
  }
}

TEST_F(TraceTest, LongMessageIsCut) {
  TraceCapture::Install(-1);
  const std::string text(400, 'a');
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "%s", text.c_str());
  const auto messages = TraceCapture::Messages();
  ASSERT_EQ(messages.size(), 1u);
  // 253 characters of the 400 remain, so that text and CR LF together make 255.
  EXPECT_EQ(messages[0], std::string(253, 'a') + "\r\n");
}

TEST_F(TraceTest, DumpOfTwentyBytesShowsTwoRows) {
  TraceCapture::Install(SDK_DEBUG_SCSI_DATA);
  unsigned char data[20];
  // Gives 0x41 to 0x50 in the first row and 0x20 to 0x23 in the second. The 0x80 set next is
  // outside printable ASCII and must show as a dot.
  for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>(i < 16 ? 0x41 + i : 0x10 + i);
  data[3] = 0x80;
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "sense", data, sizeof data);
  const std::string dashes(58, '-');
  const std::vector<std::string> expected = {
      "Description: sense, Len 20\r\n",
      dashes + "\r\n",
      "  0 - 41 42 43 80 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABC.EFGHIJKLMNOP\r\n",
      " 16 - 20 21 22 23 " + std::string(12 * 3, ' ') + " !\"#\r\n",
      dashes + "\r\n",
  };
  EXPECT_EQ(TraceCapture::Messages(), expected);
}

TEST_F(TraceTest, DumpAbove512BytesShowsFourRowsAndEtc) {
  TraceCapture::Install(SDK_DEBUG_SCSI_DATA);
  std::vector<unsigned char> data(600, 0x30);
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "big", data.data(), data.size());
  const auto messages = TraceCapture::Messages();
  // Description, rule, four rows, the etc line and the closing rule. Index 5 is therefore the
  // fourth row, at offset 48.
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[0], "Description: big, Len 600\r\n");
  EXPECT_EQ(messages[5].substr(0, 6), " 48 - ");
  EXPECT_EQ(messages[6], "      ...etc...\r\n");
  EXPECT_EQ(messages[7], std::string(58, '-') + "\r\n");
}

TEST_F(TraceTest, DumpOfA512ByteBlockIsWhole) {
  TraceCapture::Install(SDK_DEBUG_SCSI_DATA);
  std::vector<unsigned char> data(512, 0);
  SDKDebugDump(SDK_DEBUG_SCSI_DATA, "d", data.data(), data.size());
  // Two heading lines, 512 / 16 = 32 rows and the closing rule: a length of exactly 512 is not
  // shortened.
  EXPECT_EQ(TraceCapture::Messages().size(), 2u + 32u + 1u);
}

TEST_F(TraceTest, FileWithFlushMaskHoldsEveryLineAtOnce) {
  const std::string path = "sdkprint_test_trace.log";
  // A log left by an earlier run could otherwise satisfy the searches below.
  std::remove(path.c_str());
  TraceCapture::Install(SDK_DEBUG_MASK_ALL_FLUSH, path);
  SDKDebugPrint(SDK_DEBUG_SCAN_APP, "first");
  SDKDebugPrint(SDK_DEBUG_TWAIN, "second\n");
  // Read while the trace still holds the file open: flushed after each line.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  EXPECT_NE(text.find("Driver loaded on"), std::string::npos);
  EXPECT_NE(text.find("SCAN_APP  first\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("TWAIN     second\r\n"), std::string::npos) << text;
  EXPECT_TRUE(TraceCapture::Lines().empty());  // nothing to the debugger output
  // Both the reader and the trace must let go of the file before it is removed, as Windows refuses
  // to delete a file held open this way.
  in.close();
  TraceCapture::Install(0);
  std::remove(path.c_str());
}

// At namespace scope because the host holds plain function pointers, which a capturing lambda
// cannot become.
std::atomic<int> g_MaskReads{0};

TEST_F(TraceTest, FirstUseFromManyThreadsInitialisesOnce) {
  TraceCapture::Install(0);
  SDKDebugHost host;
  host.ReadMask = [] {
    ++g_MaskReads;
    // Holds the initialisation open long enough for the other threads to arrive while it is still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return int32_t{-1};
  };
  host.ReadFileName = [] { return std::string(); };
  host.DebuggerOutput = [](const char* text) {
    std::lock_guard<std::mutex> lock(TraceCapture::mutex);
    TraceCapture::pieces.emplace_back(text);
  };
  host.CurrentThreadId = [] { return uint32_t{1}; };
  SDKDebugSetHost(host);
  g_MaskReads = 0;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&go, i] {
      while (!go) std::this_thread::yield();
      SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "thread %d", i);
    });
  // Releases the waiting threads together, so that their first trace calls compete for the
  // initialisation.
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_MaskReads.load(), 1);
  const auto lines = TraceCapture::Lines();
  // One load line and one line from each of the eight threads, in no fixed order.
  ASSERT_EQ(lines.size(), 9u);
  int loaded = 0;
  for (const auto& line : lines) {
    loaded += line.find("Driver loaded on") != std::string::npos;
    // Each line arrives whole: a prefix piece followed by its own text.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"( +\d+\.\d{3} t1     \w+ +.*\r\n)"))) << line;
  }
  EXPECT_EQ(loaded, 1);
}

}  // namespace
