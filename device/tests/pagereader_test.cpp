// The page reader against a scripted scanner stream and against the virtual
// scanner's rendered pages: every side handed out equals the side the
// scanner put into the stream, line for line, in every strategy and mode;
// ends, residues, failures and buffer limits behave.
#include "device/pagereader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/duplexsplit.h"
#include "device/tests/scriptedscanner.h"
#include "isis/sdktype.h"
#include "simscanner/bytes.h"
#include "simscanner/page.h"
#include "simscanner/scenario.h"

namespace vz {
namespace {

using namespace vz::testing;
using vzdev::CopyDuplexData;

TEST(PageReader, ChoosesTheStrategyOfThePage) {
  EXPECT_EQ(ChooseReadStrategy(true, false, 1, false), ReadStrategy::HighSpeed);
  EXPECT_EQ(ChooseReadStrategy(true, false, 3, true), ReadStrategy::Duplex);
  EXPECT_EQ(ChooseReadStrategy(true, true, 1, false), ReadStrategy::Simple);
  EXPECT_EQ(ChooseReadStrategy(false, false, 1, true), ReadStrategy::Duplex);
  EXPECT_EQ(ChooseReadStrategy(false, false, 3, true), ReadStrategy::DuplexColour);
  EXPECT_EQ(ChooseReadStrategy(false, false, 3, false), ReadStrategy::Simple);
}

// Simplex and fast mode, streamed and read whole: the side is the stream,
// the last piece holds exactly the lines received and ends the side.
TEST(PageReader, SimplexSidesEqualTheStream) {
  struct Case {
    const char* name;
    uint32_t lines, width, transferLines;
    bool fast, whole;
  };
  const Case cases[] = {
      {"short last read", 37, 20, 8, false, false},
      {"whole transfers", 32, 20, 8, false, false},
      {"one transfer longer than the page", 5, 20, 8, false, false},
      {"whole page", 37, 20, 8, false, true},
      {"fast mode", 19, 20, 8, true, false},
      {"fast mode, odd transfer", 19, 20, 7, true, false},
      {"fast mode, whole page", 19, 20, 8, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader t;
    t.host.stream = SideImage(0, c.lines, c.width);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = c.width;
    s.bytesPerTransfer = c.transferLines * c.width;
    s.maxTransferLength = 3 * c.width + 5;
    s.fastMode = c.fast;
    s.wholePage = c.whole;
    t.reader.BeginSheet(s);
    const Bytes got = t.host.Side(t.reader);
    EXPECT_EQ(got, SideImage(0, c.lines, c.width, c.fast ? 2 : 1));
    if (!c.whole && !t.host.pieces.empty() && c.lines % c.transferLines != 0) {
      // The short read is the last request: its piece has the received lines.
      const uint32_t perRead = c.fast ? c.transferLines / 2 : c.transferLines;
      const uint32_t lastLines = (c.lines % perRead) * (c.fast ? 2 : 1);
      EXPECT_EQ(t.host.pieces.back().size(), size_t(lastLines) * c.width);
    }
    if (c.fast) {
      for (uint32_t n : t.host.asked) {
        EXPECT_EQ(n, c.transferLines / 2 * c.width);
      }
    }
  }
}

// A residue above the request, or within a line, never hands out more than
// arrived; a partial line is not part of the page.
TEST(PageReader, ResidueIsClampedToTheBytesAsked) {
  for (uint32_t bogus : {0u, 0xFFFFFFF0u, 161u}) {
    SCOPED_TRACE(bogus);
    Reader t;
    t.host.stream = SideImage(0, 10, 16);
    t.host.stream.resize(t.host.stream.size() - 5);  // the last line arrives in part
    t.host.residueOverride = bogus;
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = 16;
    s.bytesPerTransfer = 4 * 16;
    t.reader.BeginSheet(s);
    const Bytes got = t.host.Side(t.reader);
    ASSERT_LE(got.size(), t.host.stream.size());
    EXPECT_EQ(got, Bytes(t.host.stream.begin(), t.host.stream.begin() + got.size()));
    if (bogus == 0) {
      EXPECT_EQ(got.size(), t.host.stream.size());  // the caller rounds to lines
    }
  }
  EXPECT_EQ(ReceivedBytes(100, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(ReceivedBytes(100, 30), 70u);
}

struct DuplexCase {
  const char* name;
  uint32_t lines, half, lag, transferLines;
  bool whole, fast;
};

// Mono duplex: the front comes out as it is read, the back from memory
// without a READ, both equal to the sides the scanner put into the stream,
// with read-ahead (lag) and without (no lag), streamed and read whole.
TEST(PageReader, DuplexSidesEqualTheScannedSides) {
  const DuplexCase cases[] = {
      {"read-ahead", 50, 12, 7, 4, false, false},
      {"read-ahead, lag longer than a transfer", 50, 12, 13, 3, false, false},
      {"read-ahead, page shorter than the lead", 9, 12, 7, 4, false, false},
      {"no lag", 23, 12, 0, 4, false, false},
      {"whole sheet", 50, 12, 7, 4, true, false},
      {"whole sheet, no lag", 23, 12, 0, 5, true, false},
      {"fast mode", 21, 12, 5, 4, false, true},
      {"fast mode, whole sheet", 21, 12, 5, 4, true, true},
  };
  for (const DuplexCase& c : cases)
    for (bool sharing : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(sharing ? "split as taken" : "split as read");
      Reader t;
      if (sharing) t.Share(c.half);
      t.host.stream = MonoDuplexStream(c.lines, c.half, c.lag);
      PageReadSetup s;
      s.bytesPerTransferWidth = 2 * c.half;
      s.outputBytesPerLine = c.half;
      s.bytesPerTransfer = c.transferLines * 2 * c.half;
      s.maxTransferLength = 5 * c.half;
      s.duplexRead = true;
      s.fastMode = c.fast;
      s.wholePage = c.whole;
      s.backLineOffset = int32_t(c.lag);
      s.readAhead = c.lag > 0;
      s.readAheadLead = 2 * c.lag;
      t.reader.BeginSheet(s);
      const int rep = c.fast ? 2 : 1;
      EXPECT_EQ(t.host.Side(t.reader), SideImage(0, c.lines, c.half, rep));
      const int readsForFront = t.host.reads;
      EXPECT_EQ(t.host.pos, t.host.stream.size());
      t.reader.BeginBack();
      EXPECT_EQ(t.host.Side(t.reader), SideImage(1, c.lines, c.half, rep));
      EXPECT_EQ(t.host.reads, readsForFront);  // the back needs no READ
      // The read-ahead names each READ's successor (the scripted host checks
      // that it is the one asked for next).
      if (c.lag > 0) {
        EXPECT_GT(t.host.named, 0);
      }
      if (c.lag > 0 && !c.whole) {
        // Each request after the first reads one transfer; the first reads the
        // lead and one transfer.
        ASSERT_FALSE(t.host.asked.empty());
        EXPECT_GE(t.reader.ReadAheadLines(), std::min(c.lines + c.lag, 2 * c.lag + c.transferLines));
      }
      // Streamed sides go out unsplit when the caller takes them so; a side
      // read whole is split (and filtered) once in memory.
      EXPECT_EQ(t.host.sharedPieces > 0, sharing && !c.whole);
    }
}

// The three colour duplex layouts through the virtual scanner's own
// renderer: the sides handed out equal the same sheet rendered with no
// front-to-back lag, so the back starts at the lag's line in every mode.
struct SimSheet {
  vzsim::PageLayout layout;
  Bytes data;
};

SimSheet RenderSheet(const std::string& header, uint8_t composition, uint8_t bits, int32_t dpi) {
  const vzsim::Scenario sc = vzsim::parseScenario(header + "sheet front=photo back=text size=a5\n");
  vzsim::ScannerState st;
  uint8_t w[52] = {};
  vzsim::putBe16(w, 6, 44);
  vzsim::putBe16(w, 10, uint16_t(dpi));
  vzsim::putBe16(w, 12, uint16_t(dpi));
  vzsim::putBe32(w, 14, 6048 - 1200);
  vzsim::putBe32(w, 22, 1200);
  vzsim::putBe32(w, 26, 1400);
  w[30] = w[31] = w[32] = 128;
  w[33] = composition;
  w[34] = bits;
  std::memcpy(st.windows[0], w, 52);
  w[8] = 1;
  std::memcpy(st.windows[1], w, 52);
  st.scanPage32[6] = 2;
  st.scanWindows[0] = 0;
  st.scanWindows[1] = 1;
  st.scanWindowCount = 2;
  vzsim::PageRenderer page(sc, st, 0);
  SimSheet out{page.layout(), Bytes(size_t(page.layout().size()))};
  page.read(0, out.data);
  return out;
}

TEST(PageReader, DuplexSidesEqualTheVirtualScannersSides) {
  struct Case {
    const char* name;
    std::string header;
    uint8_t composition, bits;
    int32_t dpi;
    bool whole;
  };
  const Case cases[] = {
      {"line art, 200 dpi", "", 0, 1, 200, false},
      {"grey, 240 dpi", "", 2, 8, 240, false},
      {"grey, 300 dpi, whole sheet", "", 2, 8, 300, true},
      {"colour, model 150", "model VZ-5280CII\n", 5, 24, 100, false},
      {"colour, revision DE, whole sheet", "model VZ-5280CII\nfirmware DE12\n", 5, 24, 100, true},
      {"colour, three and one", "model VZ-5280C\n", 5, 24, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimSheet lagged = RenderSheet(c.header + "offset 6350\n", c.composition, c.bits, c.dpi);
    const SimSheet aligned = RenderSheet(c.header + "offset 0\n", c.composition, c.bits, c.dpi);
    const vzsim::PageLayout& L = lagged.layout;
    ASSERT_GT(L.backOffset, 0u);
    ASSERT_EQ(aligned.layout.backOffset, 0u);
    const bool m150 =
        L.colourLayout == vzsim::ColourLayout::Interleaved || L.colourLayout == vzsim::ColourLayout::RevisionDE;
    const bool de = L.colourLayout == vzsim::ColourLayout::RevisionDE;

    // The sides of the aligned sheet, split line by line.
    const uint32_t lines = aligned.layout.streamLines;
    Bytes front(size_t(lines) * L.sideBytes), back(front.size());
    if (!L.colour) {
      CopyDuplexData(1, false, front.data(), back.data(), aligned.data.data(), L.lineBytes,
                     int64_t(aligned.data.size()), false);
    } else {
      vzdev::SplitColourFront(front.data(), aligned.data.data(), L.lineBytes, int64_t(aligned.data.size()), de, m150);
      vzdev::SplitColourBack(back.data(), aligned.data.data(), L.lineBytes, int64_t(aligned.data.size()), de, m150);
    }

    for (bool sharing : {false, true}) {
      SCOPED_TRACE(sharing ? "split as taken" : "split as read");
      Reader t(4 << 20);
      if (sharing) t.Share(L.sideBytes);
      t.host.stream = lagged.data;
      PageReadSetup s;
      s.bytesPerTransferWidth = L.lineBytes;
      s.outputBytesPerLine = L.sideBytes;
      s.bytesPerTransfer = 16 * L.lineBytes;
      s.maxTransferLength = 65503;
      s.samplesPerPixel = L.colour ? 3 : 1;
      s.duplexRead = true;
      s.model150 = m150;
      s.revisionDE = de;
      s.frontParts = 3;
      s.backParts = L.colourLayout == vzsim::ColourLayout::ThreeOne ? 1 : 3;
      s.backLineOffset = int32_t(L.backOffset);
      s.readAhead = true;
      s.readAheadLead = 2 * L.backOffset;
      s.wholePage = c.whole;
      t.reader.BeginSheet(s);
      EXPECT_EQ(t.host.Side(t.reader), front);
      t.reader.BeginBack();
      EXPECT_EQ(t.host.Side(t.reader), back);
      EXPECT_EQ(t.host.sharedPieces > 0, sharing && !c.whole);
    }
  }
}

// Pieces the caller has not taken yet when the page buffer is read again
// (the next sheet) keep the bytes of their own sheet; what a caller asks
// past a piece's end, or of no bytes, writes nothing.
TEST(PageReader, PiecesStillOutKeepTheirSheetWhenThePageBufferIsReadAgain) {
  const uint32_t lines = 40, half = 12, lag = 5;
  Reader t;
  SharedArea area;
  area.Renew(std::span<const uint8_t>(t.page.data(), 1 << 20));
  t.reader.ShareStream(area.share);
  t.Share(half);
  t.host.keep = true;
  t.host.stream = MonoDuplexStream(lines, half, lag);
  PageReadSetup s;
  s.bytesPerTransferWidth = 2 * half;
  s.outputBytesPerLine = half;
  s.bytesPerTransfer = 4 * 2 * half;
  s.duplexRead = true;
  s.backLineOffset = int32_t(lag);
  s.readAhead = true;
  s.readAheadLead = 2 * lag;
  t.reader.BeginSheet(s);
  t.host.Side(t.reader);
  t.reader.BeginBack();
  t.host.Side(t.reader);
  ASSERT_FALSE(t.host.kept.empty());
  EXPECT_TRUE(t.host.pieces.empty());
  EXPECT_TRUE(area.InUse());

  // What the page start does before the next sheet's READs land on the
  // buffer; then they do.
  area.Renew(std::span<const uint8_t>(t.page.data(), 1 << 20));
  EXPECT_FALSE(area.InUse());
  std::fill(t.page.begin(), t.page.begin() + (1 << 20), uint8_t(0x77));

  Bytes sides;
  for (auto& m : t.host.kept) {
    const Bytes b = t.host.Take(*m);
    sides.insert(sides.end(), b.begin(), b.end());
  }
  Bytes want = SideImage(0, lines, half);
  const Bytes back = SideImage(1, lines, half);
  want.insert(want.end(), back.begin(), back.end());
  EXPECT_EQ(sides, want);

  SDKMsgDataC& m = *t.host.kept.front();
  Bytes out(4, 0xEE);
  EXPECT_FALSE(m.CopyOut(out.data(), m.GetLength() - 2, 3));
  EXPECT_TRUE(m.CopyOut(out.data(), 0, 0));
  EXPECT_EQ(out, Bytes(4, 0xEE));
  // A caller that wants the bytes in place gets the same side line.
  EXPECT_EQ(Bytes(m.GetData(), m.GetData() + half), SideLine(0, 0, half));
}

// An image served as it is (a side the filter threads made) goes out in the
// pieces, and with the bytes, that the same image read through the page
// buffer would, whether its pieces are made as the application takes them or
// copied now, inverted or not, and never passes through the page buffer; a
// driver that is ending stops it before its first piece.
TEST(PageReader, AnImageServedAsItIsGoesOutAsThroughThePageBuffer) {
  const uint32_t line = 24, lines = 37;
  const Bytes image = SideImage(2, lines, line);
  PageReadSetup s;
  s.bytesPerTransferWidth = s.outputBytesPerLine = s.bytesPerWidth = line;
  s.bytesPerTransfer = 5 * line;
  s.maxTransferLength = 7 * line + 5;
  s.wholePage = true;
  for (const bool sharing : {false, true})
    for (const bool invert : {false, true}) {
      SCOPED_TRACE(std::string(sharing ? "pieces made as taken" : "pieces of their own") +
                   (invert ? ", inverted" : ""));
      s.invert = invert;
      Reader through;
      through.reader.BeginSheet(s);
      HeldSheet sheet;
      sheet.data = image.data();
      sheet.bytes = uint32_t(image.size());
      sheet.streamLine = sheet.sideLine = line;
      through.reader.ServeHeld(sheet, true, std::nullopt);
      through.host.Side(through.reader);
      ASSERT_FALSE(through.host.pieces.empty());

      Reader served;
      served.host.sharing = sharing;
      served.reader.BeginSheet(s);
      served.reader.ServeImage(std::make_shared<std::vector<uint8_t>>(image), uint32_t(image.size()));
      served.host.Side(served.reader);
      EXPECT_EQ(served.host.pieces, through.host.pieces);
      EXPECT_EQ(served.host.sharedPieces != 0, sharing && !invert);
      EXPECT_TRUE(std::all_of(served.page.begin(), served.page.end(), [](uint8_t b) { return b == 0x5A; }));
    }
  Reader ending;
  ending.host.ending = true;
  s.invert = false;
  ending.reader.BeginSheet(s);
  ending.reader.ServeImage(std::make_shared<std::vector<uint8_t>>(image), uint32_t(image.size()));
  try {
    ending.reader.Next();
    ADD_FAILURE() << "an ending driver served a piece";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_CANCEL);
  }
  EXPECT_FALSE(ending.host.hasPiece);
}

// Colour duplex with the scripted stream: the 3+1 layout's single back plane
// fills all three back planes, and both sides keep their line count.
TEST(PageReader, ColourDuplexThreeAndOne) {
  const uint32_t p = 8, lines = 17, lag = 3;
  Bytes stream;
  for (uint32_t i = 0; i < lines + lag; ++i) {
    const Bytes f = i < lines ? SideLine(0, i, 3 * p) : Bytes(3 * p, 0x11);
    const Bytes b = i >= lag ? SideLine(1, i - lag, p) : Bytes(p, 0x11);
    stream.insert(stream.end(), f.begin(), f.end());
    stream.insert(stream.end(), b.begin(), b.end());
  }
  Reader t;
  t.host.stream = stream;
  PageReadSetup s;
  s.bytesPerTransferWidth = 4 * p;
  s.outputBytesPerLine = 3 * p;
  s.bytesPerTransfer = 5 * 4 * p;
  s.samplesPerPixel = 3;
  s.duplexRead = true;
  s.frontParts = 3;
  s.backParts = 1;
  s.backLineOffset = lag;
  s.readAhead = true;
  s.readAheadLead = 2 * lag;
  s.invert = true;  // colour data are never inverted
  t.reader.BeginSheet(s);
  EXPECT_EQ(t.host.Side(t.reader), SideImage(0, lines, 3 * p));
  t.reader.BeginBack();
  Bytes want;
  for (uint32_t i = 0; i < lines; ++i)
    for (int plane = 0; plane < 3; ++plane) {
      const Bytes l = SideLine(1, i, p);
      want.insert(want.end(), l.begin(), l.end());
    }
  EXPECT_EQ(t.host.Side(t.reader), want);
}

// Sheets the page buffer or the lag cannot hold: an error or an empty side,
// never a write past the buffer or a request loop that does not progress.
TEST(PageReader, LimitsAndDegenerateSheets) {
  {
    SCOPED_TRACE("simplex page longer than the page buffer, read whole");
    const size_t size = 40 * 16;
    Reader t(size);
    t.host.stream = SideImage(0, 100, 16);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = 16;
    s.bytesPerTransfer = 7 * 16;
    s.wholePage = true;
    t.reader.BeginSheet(s);
    int32_t code = 0;
    try {
      for (int i = 0; i < 100; ++i) t.host.Step(t.reader);
    } catch (const SDKErrorC& e) {
      code = e.code;
    }
    EXPECT_EQ(code, PIX_ERR_MEMORY);
    EXPECT_EQ(t.host.aborts, 1);
    EXPECT_TRUE(t.GuardsIntact(size));
  }
  for (bool readAhead : {true, false}) {
    SCOPED_TRACE(readAhead ? "duplex sheet longer than the buffer, read-ahead" : "duplex, no read-ahead");
    const size_t size = 30 * 24;
    Reader t(size);
    t.host.stream = MonoDuplexStream(100, 12, readAhead ? 4 : 0);
    PageReadSetup s;
    s.bytesPerTransferWidth = 24;
    s.bytesPerTransfer = 4 * 24;
    s.duplexRead = true;
    s.backLineOffset = readAhead ? 4 : 0;
    s.readAhead = readAhead;
    s.readAheadLead = 8;
    t.reader.BeginSheet(s);
    int32_t code = 0;
    try {
      for (int i = 0; i < 100; ++i) t.host.Step(t.reader);
    } catch (const SDKErrorC& e) {
      code = e.code;
    }
    EXPECT_EQ(code, PIX_ERR_MEMORY);
    EXPECT_TRUE(t.GuardsIntact(size));
  }
  {
    SCOPED_TRACE("sheet shorter than the lag, read whole");
    Reader t;
    t.host.stream = Bytes(3 * 24, 0x11);  // three stream lines, a lag of five
    PageReadSetup s;
    s.bytesPerTransferWidth = 24;
    s.bytesPerTransfer = 4 * 24;
    s.duplexRead = true;
    s.backLineOffset = 5;
    s.readAhead = true;
    s.readAheadLead = 10;
    s.wholePage = true;
    t.reader.BeginSheet(s);
    EXPECT_TRUE(t.host.Side(t.reader, 50).empty());
    t.reader.BeginBack();
    EXPECT_TRUE(t.host.Side(t.reader, 50).empty());
  }
  {
    SCOPED_TRACE("output line longer than the largest transfer");
    Reader t;
    t.host.stream = SideImage(0, 9, 64);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = 64;
    s.bytesPerTransfer = 4 * 64;
    s.maxTransferLength = 40;
    s.wholePage = true;
    t.reader.BeginSheet(s);
    EXPECT_EQ(t.host.Side(t.reader, 50), SideImage(0, 9, 64));
  }
}

// Failures: a zero-length request, a driver that is ending, a READ that
// fails mid-page (the piece is dropped, the sheet unloaded, the code kept).
TEST(PageReader, Failures) {
  {
    Reader t;
    PageReadSetup s;
    s.bytesPerTransferWidth = 16;
    s.bytesPerTransfer = 64;
    t.reader.BeginSheet(s);
    Bytes buf(16);
    try {
      t.reader.ReadTransfer(buf.data(), 0);
      ADD_FAILURE() << "no error";
    } catch (const SDKErrorC& e) {
      EXPECT_EQ(e.code, PIX_ERR_ZEROREAD);
    }
    t.host.ending = true;
    try {
      t.host.Step(t.reader);
      ADD_FAILURE() << "no error";
    } catch (const SDKErrorC& e) {
      EXPECT_EQ(e.code, PIX_ERR_CANCEL);
    }
    EXPECT_EQ(t.host.reads, 0);
  }
  for (bool duplex : {false, true}) {
    SCOPED_TRACE(duplex ? "duplex" : "simplex");
    Reader t;
    t.host.stream = duplex ? MonoDuplexStream(40, 8, 3) : SideImage(0, 40, 16);
    t.host.failAtRead = 2;
    PageReadSetup s;
    s.bytesPerTransferWidth = 16;
    s.bytesPerTransfer = 4 * 16;
    s.duplexRead = duplex;
    s.backLineOffset = duplex ? 3 : 0;
    s.readAhead = duplex;
    s.readAheadLead = 6;
    t.reader.BeginSheet(s);
    int32_t code = 0;
    try {
      for (int i = 0; i < 20; ++i) t.host.Step(t.reader);
    } catch (const SDKErrorC& e) {
      code = e.code;
    }
    EXPECT_EQ(code, PIX_ERR_FEEDINGJAM);
    EXPECT_EQ(t.host.drops, 1);
    EXPECT_EQ(t.host.aborts, 1);
  }
}

// No scanner behind the connection: a page of zeros of the expected size.
TEST(PageReader, SimulatedPage) {
  Reader t;
  PageReadSetup s;
  s.bytesPerTransferWidth = 16;
  s.bytesPerTransfer = 4 * 16;
  s.simulated = true;
  s.simulatedBytes = 10 * 16;
  t.reader.BeginSheet(s);
  EXPECT_EQ(t.host.Side(t.reader), Bytes(10 * 16, 0));
  EXPECT_EQ(t.host.reads, 0);
}

// Colour smoothing at 100 dpi: three scanned bytes become their truncated
// mean, never reaching past the scanned line; a partly read line at the end
// is not delivered.
TEST(PageReader, ColourSmoothing) {
  {
    // Lines of 10 bytes (not a multiple of 3) averaged into 4-byte lines: the
    // last group would reach into the next line.
    const Bytes src = {1, 2, 4, 10, 10, 11, 0, 0, 1, 200, 9, 9, 9, 3, 3, 3, 250, 251, 252, 7};
    Bytes dst(8, 0xAA);
    EXPECT_EQ(FilterSmoothing(dst.data(), src.data(), 20, 10, 4), 8u);
    EXPECT_EQ(dst, (Bytes{2, 10, 0, 0, 9, 3, 251, 0}));
  }
  // A page of 12 colour lines delivered 3 pixels wide from 9 scanned pixels.
  const uint32_t a = 3 * 4, b = 3 * 12;  // delivered and scanned bytes per line (3 planes)
  Bytes stream;
  for (uint32_t i = 0; i < 12; ++i)
    for (uint32_t x = 0; x < b; ++x) stream.push_back(uint8_t(i * 3 + x));
  for (uint32_t cut : {0u, 5u}) {
    SCOPED_TRACE(cut);
    Reader t;
    t.host.stream = Bytes(stream.begin(), stream.end() - cut);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = a;
    s.bytesPerTransfer = 5 * a;
    s.maxTransferLength = 50;  // several READs per transfer
    s.smoothing = true;
    s.smoothingWidth = b;
    s.smoothingSamples = 3;
    t.reader.BeginSheet(s);
    const Bytes got = t.host.Side(t.reader);
    const uint32_t whole = cut ? 11 : 12;
    ASSERT_EQ(got.size(), size_t(whole) * a);
    for (uint32_t i = 0; i < whole; ++i)
      for (uint32_t x = 0; x < a; ++x) {
        const uint32_t plane = x / 4, px = x % 4;
        const uint32_t s0 = plane * 12 + px * 3;
        const uint32_t want = i * 3 + s0 + 1;  // the mean of three consecutive values
        ASSERT_EQ(got[i * a + x], uint8_t(want)) << i << " " << x;
      }
    for (uint32_t n : t.host.asked) EXPECT_LE(n, 48u);
  }
  Reader t;
  PageReadSetup s;
  s.bytesPerTransferWidth = a;
  s.bytesPerTransfer = 2 * a;
  s.smoothing = true;
  s.smoothingWidth = b;
  t.reader.BeginSheet(s);
  Bytes buf(a + 1);
  try {
    t.reader.ReadTransfer(buf.data(), a + 1);
    ADD_FAILURE() << "no error";
  } catch (const SDKErrorC& e) {
    EXPECT_EQ(e.code, PIX_ERR_SOFTWARE);
  }
}

// Each filter call is told the side it filters: a sheet read as one duplex
// stream is its front until BeginBack; a page served on its own (a side held
// whole, or read from the scanner by itself) is the side its set-up names,
// whatever held side it is cut from.
TEST(PageReader, FiltersAreToldTheSideTheyFilter) {
  constexpr uint32_t kHalf = 12, kLines = 9;
  const Bytes held = MonoDuplexStream(kLines, kHalf, 0);
  struct Case {
    const char* name;
    bool duplexStream;  // one stream of both sides, else a page of its own
    bool served;        // the page served from the held sheet
    bool front;         // the set-up's side
    bool wholePage;
  } cases[] = {
      {"duplex stream", true, false, true, false}, {"duplex stream, whole sheet", true, false, true, true},
      {"held back", false, true, false, false},    {"held back, whole page", false, true, false, true},
      {"held front", false, true, true, false},    {"back read by itself", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader t;
    std::vector<bool> sides;
    t.host.filters = [&](const FilterCall& call) {
      sides.push_back(call.front);
      return uint64_t(call.lines) * call.bytesPerLine;
    };
    PageReadSetup s;
    s.filterType = 0x40 | 0x800;  // a piece filter and a whole-page filter
    s.wholePage = c.wholePage;
    s.front = c.front;
    s.maxTransferLength = 4 * kHalf;
    if (c.duplexStream) {
      t.host.stream = held;
      s.bytesPerTransferWidth = 2 * kHalf;
      s.bytesPerTransfer = 4 * 2 * kHalf;
      s.outputBytesPerLine = s.filterBytesPerWidth = kHalf;
      s.duplexRead = true;
    } else {
      t.host.stream = SideImage(c.front ? 0 : 1, kLines, kHalf);
      s.bytesPerTransferWidth = s.outputBytesPerLine = s.filterBytesPerWidth = kHalf;
      s.bytesPerTransfer = 4 * kHalf;
    }
    t.reader.BeginSheet(s);
    HeldSheet sheet;
    sheet.data = held.data();
    sheet.bytes = uint32_t(held.size());
    sheet.streamLine = 2 * kHalf;
    sheet.sideLine = kHalf;
    sheet.interleaved = true;
    if (c.served) t.reader.ServeHeld(sheet, c.front, std::nullopt);
    EXPECT_EQ(t.host.Side(t.reader), SideImage(c.front ? 0 : 1, kLines, kHalf));
    ASSERT_FALSE(sides.empty());
    EXPECT_EQ(std::count(sides.begin(), sides.end(), c.front), std::ptrdiff_t(sides.size()));
    EXPECT_EQ(t.reader.Front(), c.front);
    if (!c.duplexStream) continue;
    sides.clear();
    t.reader.BeginBack();
    EXPECT_EQ(t.host.Side(t.reader), SideImage(1, kLines, kHalf));
    ASSERT_FALSE(sides.empty());
    EXPECT_EQ(std::count(sides.begin(), sides.end(), false), std::ptrdiff_t(sides.size()));
    EXPECT_FALSE(t.reader.Front());
  }
}

// Each request of a strategy logs where its bytes come from and, when they
// filled it, that it is done; the request that meets the end of a held side
// logs the end instead.
TEST(PageReader, RequestsLogTheirSource) {
  constexpr uint32_t kHalf = 16, kLines = 6;
  auto without = [](std::vector<std::string> log) {
    // The data's address changes from run to run.
    for (std::string& line : log)
      if (const size_t at = line.find("*ppData = "); at != std::string::npos)
        line.erase(at + 10, line.find(',', at) - at - 10);
    std::erase_if(log, [](const std::string& l) { return l.rfind("ExecReadCommand", 0) != 0; });
    return log;
  };
  {
    SCOPED_TRACE("from the scanner");
    Reader t;
    t.host.logOn = true;
    t.host.stream = SideImage(0, kLines, kHalf);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = kHalf;
    s.bytesPerTransfer = 4 * kHalf;
    t.reader.BeginSheet(s);
    EXPECT_EQ(t.host.Side(t.reader), SideImage(0, kLines, kHalf));
    EXPECT_EQ(without(t.host.log),
              (std::vector<std::string>{"ExecReadCommand(1); *ppData = , dwDataLen = 64", "ExecReadCommand(7)",
                                        "ExecReadCommand(1); *ppData = , dwDataLen = 64"}));
  }
  {
    SCOPED_TRACE("from the held sheet");
    const Bytes held = MonoDuplexStream(kLines, kHalf, 0);
    Reader t;
    t.host.logOn = true;
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = kHalf;
    s.bytesPerTransfer = 4 * kHalf;
    t.reader.BeginSheet(s);
    HeldSheet sheet;
    sheet.data = held.data();
    sheet.bytes = uint32_t(held.size());
    sheet.streamLine = 2 * kHalf;
    sheet.sideLine = kHalf;
    sheet.interleaved = true;
    t.reader.ServeHeld(sheet, true, std::nullopt);
    EXPECT_EQ(t.host.Side(t.reader), SideImage(0, kLines, kHalf));
    EXPECT_EQ(without(t.host.log),
              (std::vector<std::string>{"ExecReadCommand(4); *ppData = , dwDataLen = 64", "ExecReadCommand(5)",
                                        "ExecReadCommand(6)", "ExecReadCommand(7)",
                                        "ExecReadCommand(4); *ppData = , dwDataLen = 64", "ExecReadCommand(5)",
                                        "ExecReadCommand(6)", "ExecReadCommand; throw -4700"}));
    EXPECT_EQ(t.host.asked.size(), 0u);  // no READ
  }
  {
    SCOPED_TRACE("colour smoothing");
    Reader t;
    t.host.logOn = true;
    t.host.stream = Bytes(size_t{36} * 4, 9);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = 12;
    s.bytesPerTransfer = 4 * 12;
    s.smoothing = true;
    s.smoothingWidth = 36;
    s.smoothingSamples = 3;
    t.reader.BeginSheet(s);
    t.host.Side(t.reader);
    EXPECT_EQ(std::count(t.host.log.begin(), t.host.log.end(),
                         "FilterSmoothing: dwSrcLen = 144, dwSrcBytesWidth = 12, dwDstBytesWidth = 4, length = 12"),
              2)  // a line for each transfer smoothed, the last one with the page's end
        << ::testing::PrintToString(t.host.log);
  }
  {
    SCOPED_TRACE("page cut out of the automatic width");
    Reader t;
    t.host.logOn = true;
    t.host.stream = SideImage(0, kLines, 40);
    t.host.failAtRead = 1;
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = 12;
    s.bytesPerTransfer = 4 * 12;
    s.maxTransferLength = 64;
    t.reader.BeginSheet(s);
    t.reader.CutFromSource(40, 8, Span{7, 10}, {});
    int32_t code = 0;
    try {
      t.host.Side(t.reader);
    } catch (const SDKErrorC& e) {
      code = e.code;
    }
    EXPECT_EQ(code, PIX_ERR_FEEDINGJAM);
    std::vector<std::string> cut;
    for (std::string line : t.host.log) {
      if (line.rfind("ExecReadCommandDetectPageSize", 0) != 0) continue;
      if (const size_t at = line.find("pointer = "); at != std::string::npos)
        line.erase(at + 10, line.find(',', at) - at - 10);
      cut.push_back(line);
    }
    EXPECT_EQ(cut, (std::vector<std::string>{"ExecReadCommandDetectPageSize; pointer = , size = 64",
                                             "ExecReadCommandDetectPageSize; pointer = , size = 64",
                                             "ExecReadCommandDetectPageSize; throw -4702"}));
  }
  {
    SCOPED_TRACE("log off");
    Reader t;
    t.host.stream = SideImage(0, kLines, kHalf);
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = kHalf;
    s.bytesPerTransfer = 4 * kHalf;
    t.reader.BeginSheet(s);
    t.host.Side(t.reader);
    EXPECT_TRUE(t.host.log.empty());
  }
}

// The filters see each piece with its lines; a held page once, whole.
TEST(PageReader, FiltersSeeThePiecesAndTheWholePage) {
  Reader t;
  t.host.stream = SideImage(0, 10, 16);
  std::vector<FilterCall> calls;
  t.host.filters = [&](const FilterCall& c) {
    calls.push_back(c);
    return uint64_t(c.lines) * c.bytesPerLine;
  };
  PageReadSetup s;
  s.bytesPerTransferWidth = s.outputBytesPerLine = s.filterBytesPerWidth = 16;
  s.bytesPerTransfer = 4 * 16;
  s.filterType = 0x40 | 0x800;  // a piece filter and a whole-page filter
  s.wholePage = true;
  t.reader.BeginSheet(s);
  t.host.Side(t.reader);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mask, 0x840u);
  EXPECT_EQ(calls[0].lines, 10u);

  Reader u;
  u.host.stream = SideImage(0, 10, 16);
  calls.clear();
  u.host.filters = [&](const FilterCall& c) {
    calls.push_back(c);
    return uint64_t(c.lines) * c.bytesPerLine;
  };
  s.wholePage = false;
  s.filterType = 0x40;
  u.reader.BeginSheet(s);
  u.host.Side(u.reader);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].lines, 4u);
  EXPECT_EQ(calls[2].lines, 2u);
  EXPECT_EQ(calls[0].mask, 0x40u);
}

}  // namespace
}  // namespace vz

namespace vz {
namespace {

// A stand-in pipeline that changes the data's size as the real one does:
// 8-bit lines of c.width pixels become 1-bit lines of c.bytesPerLine bytes
// (dark below 128), and a deskew (bit 0x04) keeps only the first `keep`
// lines. Answers the bytes it leaves.
uint64_t ShrinkingPipeline(const FilterCall& c, uint32_t keep) {
  const uint32_t in = (uint32_t(c.width) + 3) / 4 * 4, out = c.bytesPerLine;
  const uint32_t lines = (c.mask & 0x04) ? std::min(keep, c.lines) : c.lines;
  Bytes row(out);
  for (uint32_t i = 0; i < lines; ++i) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* src = c.data + size_t(i) * in;
    for (int32_t x = 0; x < c.width; ++x)
      if (src[x] < 128) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    std::memcpy(c.data + size_t(i) * out, row.data(), out);
  }
  return uint64_t(lines) * out;
}

Bytes Shrunk(Bytes side, uint32_t width, uint32_t lines, uint32_t mask, uint32_t keep) {
  FilterCall c{mask, true, side.data(), int32_t(width), lines, (width + 31) / 32 * 4};
  side.resize(size_t(ShrinkingPipeline(c, keep)));
  return side;
}

// Binarising and deskewing filters shrink the data in place: every strategy
// hands out exactly what the pipeline left, in stream and whole-page modes,
// simplex and duplex, and nothing is written past a buffer.
TEST(PageReader, PiecesAndSidesTakeThePipelinesSize) {
  struct Case {
    const char* name;
    bool duplex, fast, whole;
    uint32_t mask;
  };
  const Case cases[] = {
      {"simplex, binarised pieces", false, false, false, 0x10},
      {"simplex, deskewed and binarised page", false, false, true, 0x14},
      {"fast mode, binarised pieces", false, true, false, 0x10},
      {"fast mode, deskewed and binarised page", false, true, true, 0x14},
      {"duplex, binarised pieces", true, false, false, 0x10},
      {"duplex, deskewed and binarised sheet", true, false, true, 0x14},
      {"duplex fast mode, deskewed and binarised sheet", true, true, true, 0x14},
  };
  const uint32_t width = 20, lines = 30, lag = 5, keep = 23;
  const uint32_t outLine = (width + 31) / 32 * 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t pageSize = 4096;
    Reader t(pageSize);
    int calls = 0;
    t.host.filters = [&](const FilterCall& call) {
      ++calls;
      EXPECT_EQ(call.bytesPerLine, outLine);
      EXPECT_EQ(call.width, int32_t(width));
      return ShrinkingPipeline(call, keep);
    };
    PageReadSetup s;
    s.filterType = c.mask;
    s.filterWidth = int32_t(width);
    s.filterBytesPerWidth = s.outputBytesPerLine = outLine;
    s.bytesPerWidth = c.duplex ? 2 * outLine : outLine;
    s.bytesPerTransferWidth = c.duplex ? 2 * width : width;
    s.bytesPerTransfer = 4 * s.bytesPerTransferWidth;
    s.maxTransferLength = 3 * outLine;
    s.fastMode = c.fast;
    s.wholePage = c.whole;
    if (c.duplex) {
      t.host.stream = MonoDuplexStream(lines, width, lag);
      s.duplexRead = true;
      s.backLineOffset = int32_t(lag);
      s.readAhead = true;
      s.readAheadLead = 2 * lag;
    } else {
      t.host.stream = SideImage(0, lines, width);
    }
    t.reader.BeginSheet(s);
    const int rep = c.fast ? 2 : 1;
    const uint32_t sideLines = lines * uint32_t(rep);
    EXPECT_EQ(t.host.Side(t.reader), Shrunk(SideImage(0, lines, width, rep), width, sideLines, c.mask, keep));
    for (const Bytes& p : t.host.pieces) EXPECT_EQ(p.size() % outLine, 0u);
    if (c.duplex) {
      t.reader.BeginBack();
      EXPECT_EQ(t.host.Side(t.reader), Shrunk(SideImage(1, lines, width, rep), width, sideLines, c.mask, keep));
    }
    if (c.whole) {
      EXPECT_EQ(calls, c.duplex ? 2 : 1);  // once for each whole side
    }
    EXPECT_TRUE(t.GuardsIntact(pageSize));
  }
}

// A pipeline that answers more bytes than its buffer holds fails the page
// instead of handing out memory past the piece.
TEST(PageReader, APipelineClaimingMoreThanItsBufferFailsThePage) {
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole page" : "piece");
    Reader t;
    t.host.stream = SideImage(0, 10, 16);
    t.host.filters = [](const FilterCall& c) { return uint64_t(c.lines + 1) * c.bytesPerLine * 64; };
    PageReadSetup s;
    s.bytesPerTransferWidth = s.outputBytesPerLine = s.filterBytesPerWidth = 16;
    s.bytesPerTransfer = 4 * 16;
    s.filterType = whole ? 0x04 : 0x40;
    s.wholePage = whole;
    t.reader.BeginSheet(s);
    try {
      t.host.Side(t.reader);
      ADD_FAILURE() << "no error";
    } catch (const SDKErrorC& e) {
      EXPECT_EQ(e.code, PIX_ERR_SOFTWARE);
    }
    EXPECT_FALSE(t.host.hasPiece);
  }
}

}  // namespace
}  // namespace vz
