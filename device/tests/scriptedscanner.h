// A scanner scripted as a byte stream for the page reader's tests, with
// side images whose every byte tells its side, line and column.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/pagereader.h"
#include "isis/sdktype.h"
#include "sdklib/sdkmsg.h"

namespace vz::testing {

using Bytes = std::vector<uint8_t>;

// A scanner that sends `stream` in READ transfers and reports the end of the
// page as a short transfer with its residue.
class ScriptedHost : public PageReadHost {
 public:
  Bytes stream;
  size_t pos = 0;
  int reads = 0;
  int failAtRead = -1;  // this READ fails with failCode
  int32_t failCode = PIX_ERR_FEEDINGJAM;
  uint32_t residueOverride = 0;  // a scanner that reports a bogus residue
  bool ending = false;
  int aborts = 0, drops = 0;
  std::vector<uint32_t> asked;
  Bytes piece;  // the current piece
  bool hasPiece = false;
  std::vector<Bytes> pieces;  // pieces handed out, in order
  // The pipeline: answers the bytes it leaves (the default size when unset).
  std::function<uint64_t(const FilterCall&)> filters;

  // The READ named to follow the last good one: a scanner connection sends
  // it before it is asked for, so the reader must ask for exactly that one
  // next. `named` counts the READs that named one.
  std::span<uint8_t> promised;
  int named = 0;

  ReadOutcome ReadScannerThen(uint8_t* dst, uint32_t n, std::span<uint8_t> next) override {
    const ReadOutcome r = ReadScanner(dst, n);
    ++named;
    if (!r.end) promised = next;
    return r;
  }
  ReadOutcome ReadScanner(uint8_t* dst, uint32_t n) override {
    if (!promised.empty()) {
      EXPECT_EQ(dst, promised.data()) << "READ " << reads << " is not the one named to follow";
      EXPECT_EQ(n, promised.size()) << "READ " << reads << " is not the one named to follow";
      promised = {};
    }
    asked.push_back(n);
    if (reads++ == failAtRead) SDKThrow(failCode);
    const size_t give = std::min<size_t>(n, stream.size() - pos);
    if (give) std::memcpy(dst, stream.data() + pos, give);
    // What a scanner leaves in the buffer after a short read.
    std::memset(dst + give, 0xEE, n - give);
    pos += give;
    if (give == n) return {};
    return {true, residueOverride ? residueOverride : uint32_t(n - give)};
  }
  uint8_t* NewPiece(uint32_t n) override {
    shared.reset();
    piece.assign(n, 0xCD);
    hasPiece = true;
    return piece.data();
  }
  // Pieces split as they are taken, taken in chunks of `takes` bytes in
  // turn, as an application's data calls take them; `keep` holds them
  // untaken instead (in `kept`).
  bool sharing = false, keep = false;
  std::vector<uint32_t> takes = {4096};
  std::unique_ptr<SDKMsgDataC> shared;
  std::vector<std::unique_ptr<SDKMsgDataC>> kept;
  int sharedPieces = 0;
  bool SharesPieces() override { return sharing; }
  bool SharePiece(std::shared_ptr<const SDKDataSourceC> source, uint32_t n) override {
    DropPiece();
    shared = std::make_unique<SDKMsgDataC>(0, std::move(source), n);
    hasPiece = true;
    ++sharedPieces;
    return true;
  }
  // A shared piece's bytes, in chunks of `takes`.
  Bytes Take(SDKMsgDataC& m) {
    Bytes all(m.GetLength(), 0xCD);
    size_t turn = 0;
    for (uint32_t at = 0; at < all.size(); ++turn) {
      const uint32_t n =
          std::min<uint32_t>(std::max<uint32_t>(1, takes[turn % takes.size()]), uint32_t(all.size()) - at);
      EXPECT_TRUE(m.CopyOut(all.data() + at, at, n)) << "bytes " << at << " + " << n;
      at += n;
    }
    return all;
  }
  void SetPieceLength(uint32_t n) override { piece.resize(n); }
  void DropPiece() override {
    if (hasPiece) ++drops;
    hasPiece = false;
    shared.reset();
  }
  uint64_t RunFilters(const FilterCall& c) override { return filters ? filters(c) : PageReadHost::RunFilters(c); }
  void AbortFeed() override { ++aborts; }
  bool EndRequested() override { return ending; }
  // The log, kept when logOn is set.
  bool logOn = false;
  std::vector<std::string> log;
  void Log(const char* text) override {
    if (logOn) log.emplace_back(text);
  }
  bool LogOn() override { return logOn; }

  // One request; the piece (if any) is kept.
  bool Step(PageReader& r) {
    hasPiece = false;
    shared.reset();
    const bool end = r.Next();
    if (hasPiece && shared && keep)
      kept.push_back(std::move(shared));
    else if (hasPiece)
      pieces.push_back(shared ? Take(*shared) : piece);
    return end;
  }
  // Requests until the end of the side; the side's bytes.
  Bytes Side(PageReader& r, int limit = 100000) {
    pieces.clear();
    Bytes all;
    for (int i = 0; i < limit; ++i) {
      const bool end = Step(r);
      if (end) {
        EXPECT_TRUE(promised.empty()) << "a READ named to follow was never asked for";
        break;
      }
      if (i + 1 == limit) ADD_FAILURE() << "the side never ends";
    }
    for (const Bytes& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

// Line `i` of a side: bytes that tell the side, the line and the column.
Bytes SideLine(int side, uint32_t i, uint32_t width) {
  Bytes b(width);
  for (uint32_t x = 0; x < width; ++x) b[x] = uint8_t(side * 101 + i * 7 + x * 3);
  return b;
}

Bytes SideImage(int side, uint32_t lines, uint32_t width, int repeat = 1) {
  Bytes out;
  for (uint32_t i = 0; i < lines; ++i)
    for (int r = 0; r < repeat; ++r) {
      const Bytes l = SideLine(side, i, width);
      out.insert(out.end(), l.begin(), l.end());
    }
  return out;
}

// A mono duplex stream: front line i at stream line i, back line j at stream
// line j + lag; where a side has no line the scanner sends its backing (0x11).
Bytes MonoDuplexStream(uint32_t lines, uint32_t half, uint32_t lag) {
  Bytes s;
  for (uint32_t i = 0; i < lines + lag; ++i) {
    const Bytes f = i < lines ? SideLine(0, i, half) : Bytes(half, 0x11);
    const Bytes b = i >= lag ? SideLine(1, i - lag, half) : Bytes(half, 0x11);
    s.insert(s.end(), f.begin(), f.end());
    s.insert(s.end(), b.begin(), b.end());
  }
  return s;
}

struct Reader {
  ScriptedHost host;
  Bytes page, side;
  PageReader reader;
  explicit Reader(size_t pageSize = 1 << 20)
      : page(pageSize + 64, 0x5A),
        side(pageSize + 64, 0x5A),
        reader(host, std::span<uint8_t>(page.data(), pageSize), std::span<uint8_t>(side.data(), pageSize)),
        share(std::make_shared<StreamShare>(std::span<const uint8_t>(page.data(), pageSize))) {
    reader.ShareStream(share);
  }
  std::shared_ptr<StreamShare> share;
  // Side pieces split as the caller takes them, in chunks of odd sizes
  // around a side line of `line` bytes.
  void Share(uint32_t line) {
    host.sharing = true;
    host.takes = {7, 1, std::max(1u, line - 1), line + 3, 4093};
  }
  bool GuardsIntact(size_t pageSize) const {
    for (size_t i = pageSize; i < page.size(); ++i)
      if (page[i] != 0x5A || side[i] != 0x5A) return false;
    return true;
  }
};

}  // namespace vz::testing
