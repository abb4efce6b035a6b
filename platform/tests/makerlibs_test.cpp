// The maker's image libraries and the text-enhancement engines as the
// driver meets them: loaded by name, every bound name present, and each
// entry point called in the form the driver uses, hostile arguments too.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/cvlib32/cvlib32.h"
#include "platform/docimage/tests/synthpage.h"
#include "platform/tableout/tableout.h"
#include "platform/tests/library.h"
#include "platform/vtqbfun/vtqbfun.h"
#include "platform/vtqmisc/vtqmisc.h"

namespace {

// Takes the pointer type from the function's declaration and the export name from the same word,
// so a call cannot drift from the header. The function is only named inside decltype, which does
// not evaluate it; the address comes from the loaded DLL.
#define BIND(lib, fn) (lib).Bind(static_cast<decltype(&::fn)>(nullptr), #fn)

TEST(ImageLibraries, EveryBoundNameIsExported) {
  struct Names {
    const char* dll;
    std::vector<const char*> names;
  };
  const Names all[] = {
      {"vtqmisc.dll",
       {"View", "IsBlankPage", "IsBlankPageEx", "GetScsiMaxTransferSize", "GammaFunc", "OffsetFunc", "DetectWidth",
        "EdgeFunc", "EdgeFuncStart", "EdgeFuncCont", "EdgeFuncFinish"}},
      {"vtqbfun.dll", {"BinalizeLine", "BinalizeRect"}},
      {"cvlib32.dll", {"StartCLVOJOB32", "SetCLVOParameter32", "CLVOBinarize32", "EndCLVOJOB32", "CLVOVersion32"}},
      {"TableOut_Ex.dll", {"Table_Bina_Ex"}},
  };
  for (const Names& n : all) {
    Library lib(n.dll);
    ASSERT_NE(lib.get(), nullptr) << n.dll;
    // EXPECT goes on after a failure, so one run lists all the missing names.
    for (const char* name : n.names) EXPECT_NE(GetProcAddress(lib.get(), name), nullptr) << n.dll << ' ' << name;
  }
}

TEST(ImageLibraries, VtqmiscToneEdgeBlankAndWidth) {
  Library lib("vtqmisc.dll");
  ASSERT_NE(lib.get(), nullptr);
  auto gamma = BIND(lib, GammaFunc);
  auto offset = BIND(lib, OffsetFunc);
  auto edge = BIND(lib, EdgeFunc);
  auto start = BIND(lib, EdgeFuncStart);
  auto cont = BIND(lib, EdgeFuncCont);
  auto finish = BIND(lib, EdgeFuncFinish);
  auto blank = BIND(lib, IsBlankPage);
  auto blankEx = BIND(lib, IsBlankPageEx);
  auto width = BIND(lib, DetectWidth);
  auto transfer = BIND(lib, GetScsiMaxTransferSize);
  auto view = BIND(lib, View);
  ASSERT_TRUE(gamma && offset && edge && start && cont && finish && blank && blankEx && width && transfer && view);

  // Tone mapping in place, as the contrast and brightness filters call it.
  std::vector<unsigned char> page(64 * 8);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<unsigned char>(i);
  unsigned char inv[256];
  for (int i = 0; i < 256; ++i) inv[i] = static_cast<unsigned char>(255 - i);
  const unsigned char* tables[3] = {inv, inv, inv};
  // The record gives the pixels, the left and top offset, the width and height, the bytes per line
  // and the bits per pixel. Passing it as both source and target makes the filters work in place.
  VtqImageRecord r{page.data(), 0, 0, 64, 8, 64, 8, 1, 0};
  // These entry points return 1 for success and 0 for refusal, not 0 and -1. Pixel 3 holds 3, and
  // the inverting table makes it 255 - 3 = 252.
  ASSERT_EQ(gamma(&r, &r, tables), 1);
  EXPECT_EQ(page[3], 252);
  const std::int32_t offs[3] = {10, 10, 10};
  // 252 + 10 would be 262; the result must stop at 255 and not wrap round to 6.
  ASSERT_EQ(offset(&r, &r, offs), 1);
  EXPECT_EQ(page[3], 255);
  EXPECT_EQ(gamma(nullptr, &r, tables), 0);
  EXPECT_EQ(offset(&r, &r, nullptr), 0);

  // Edge emphasis whole and in pieces give the same page.
  std::mt19937 rng(3);
  std::vector<unsigned char> src(40 * 30);
  for (auto& b : src) b = static_cast<unsigned char>(rng());
  auto whole = src;
  VtqImageRecord rw{whole.data(), 0, 0, 40, 30, 40, 8, 1, 0};
  ASSERT_EQ(edge(&rw, &rw, 3), 1);
  auto pieces = src;
  std::vector<unsigned char> delivered;
  // The page is cut into 12 and 18 lines. A piece's last line cannot be finished before the line
  // below it is known, so the first call delivers only 11 lines.
  VtqImageRecord p1{pieces.data(), 0, 0, 40, 12, 40, 8, 1, 0};
  ASSERT_EQ(start(&p1, &p1, 3), 1);
  delivered.insert(delivered.end(), pieces.begin(), pieces.begin() + 11 * 40);
  // These 18 lines of input yield 18 lines of output, but one line behind: the line held back from
  // the first piece comes first, and the new last one is held in turn.
  VtqImageRecord p2{pieces.data() + 12 * 40, 0, 0, 40, 18, 40, 8, 1, 0};
  ASSERT_EQ(cont(&p2, &p2, 3), 1);
  delivered.insert(delivered.end(), pieces.begin() + 12 * 40, pieces.end());
  std::vector<unsigned char> last(40);
  VtqImageRecord pl{last.data(), 0, 0, 40, 1, 40, 8, 1, 0};
  // With no source there is nothing more to come, and the line still held is written out. That
  // makes 11 + 18 + 1 = 30 lines, the whole page.
  ASSERT_EQ(finish(nullptr, &pl, 3), 1);
  delivered.insert(delivered.end(), last.begin(), last.end());
  EXPECT_EQ(delivered, whole);
  VtqImageRecord end{nullptr, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(cont(&p2, &p2, 3), 0);  // the page has ended
  // A page that has ended can be followed by a new one. Finishing it with an empty target drops
  // the held line without writing it.
  ASSERT_EQ(start(&p1, &p1, 3), 1);
  EXPECT_EQ(finish(nullptr, &end, 3), 1);  // an aborted page is let go

  // Blank test: old (percent) and new (thousandths) forms.
  const int w = 600, h = 800;
  synth::Canvas paper(w, h), printed(w, h);
  synth::DrawGlyphText(printed, rng, 200, 400, 1, 5, 20, 180);
  auto bp = paper.Render(236, 0, 4, 1), pp = printed.Render(236, 0, 4, 1);
  // The offsets of 60 and 80 with a size of 480 by 640 pick out the middle of the 600 by 800 page,
  // while the line length stays that of the full page.
  VtqImageRecord rb{bp.data(), w / 10, h / 10, 480, 640, w, 8, 1, 0};
  VtqImageRecord rp{pp.data(), w / 10, h / 10, 480, 640, w, 8, 1, 0};
  // 20 thousandths and the 2 percent of the older form are the same limit, so both must judge the
  // two pages alike.
  EXPECT_NE(blankEx(&rb, 20, 128, 1000), 0);
  EXPECT_EQ(blankEx(&rp, 20, 128, 1000), 0);
  EXPECT_NE(blank(&rb, 2, 128), 0);
  EXPECT_EQ(blank(&rp, 2, 128), 0);
  // A refused call gives the same 0 as a printed page, so a caller cannot tell the two apart by
  // the result.
  EXPECT_EQ(blankEx(nullptr, 20, 128, 1000), 0);

  // Width: found, and not found with the outputs left alone.
  auto scan = synth::MakeSheetScan(900, 100, 120, 500, 5);
  VtqImageRecord rs{scan.pixels.data(), 0, 0, 900, 100, 900, 8, 1, 0};
  std::int32_t found = -1, left = -1;
  ASSERT_EQ(width(&rs, &found, &left, 32), 1);
  EXPECT_EQ(left, 120);
  EXPECT_EQ(found, 500);
  auto empty = synth::MakeSheetScan(900, 100, 0, 0, 6);
  VtqImageRecord re{empty.pixels.data(), 0, 0, 900, 100, 900, 8, 1, 0};
  // Set back to -1, because the successful call left 500 and 120 in them.
  found = left = -1;
  EXPECT_EQ(width(&re, &found, &left, 32), 0);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(width(&rs, nullptr, &left, 32), 0);

  EXPECT_EQ(transfer(0), 0x10000u);

  // View draws into a window and refuses what it cannot draw.
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The rectangle covers the whole 64 by 8 image. Its right edge is exclusive, so 65 reaches one
  // column past the pixels.
  const RECT visible{0, 0, 64, 8};
  EXPECT_EQ(view(page.data(), 1, 8, 64, &visible, window, 0, 0, 64, 8), 1);
  const RECT tooWide{0, 0, 65, 8};
  EXPECT_EQ(view(page.data(), 1, 8, 64, &tooWide, window, 0, 0, 64, 8), 0);
  EXPECT_EQ(view(page.data(), 1, 8, 64, &visible, nullptr, 0, 0, 64, 8), 0);
  DestroyWindow(window);
}

TEST(ImageLibraries, VtqbfunBinarisesAsTheFilterAsks) {
  Library lib("vtqbfun.dll");
  auto rect = BIND(lib, BinalizeRect);
  auto line = BIND(lib, BinalizeLine);
  ASSERT_TRUE(rect && line);
  // 40 pixels: grey lines of 40 bytes (W4), result 64 pixels wide (W32).
  std::vector<unsigned char> grey(40 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 40; ++x) grey[std::size_t(y * 40 + x)] = x < 20 ? 30 : 220;
  // The filler shows up any byte the call leaves unwritten, including those past the 40 pixels.
  std::vector<unsigned char> work(8 * 4, 0xEE);
  int carried = 0;
  // Values below 128 turn black, and black is a 1 bit. The 20 dark pixels fill two bytes and the
  // upper half of a third, hence 0xFF, 0xFF, 0xF0, and the rest of the 8-byte line is cleared.
  ASSERT_EQ(rect(0, work.data(), 64, 4, grey.data(), 128, 0, &carried, 40), 1);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(work[std::size_t(y * 8)], 0xFF);
    EXPECT_EQ(work[std::size_t(y * 8 + 1)], 0xFF);
    EXPECT_EQ(work[std::size_t(y * 8 + 2)], 0xF0);
    for (int b = 3; b < 8; ++b) EXPECT_EQ(work[std::size_t(y * 8 + b)], 0);
  }
  // The variable went in as 0 and comes back holding the threshold that was used.
  EXPECT_EQ(carried, 128);
  ASSERT_EQ(rect(1, work.data(), 64, 4, grey.data(), 128, 0, &carried, 40), 1);
  EXPECT_EQ(work[0], 0xFF);  // black stays black under error diffusion
  // Each of these calls spoils one argument of the good one: an unknown method, no target, a
  // negative width, and no pixels to a line.
  EXPECT_EQ(rect(3, work.data(), 64, 4, grey.data(), 128, 0, &carried, 40), 0);
  EXPECT_EQ(rect(0, nullptr, 64, 4, grey.data(), 128, 0, &carried, 40), 0);
  EXPECT_EQ(rect(0, work.data(), -64, 4, grey.data(), 128, 0, &carried, 40), 0);
  EXPECT_EQ(rect(0, work.data(), 64, 4, grey.data(), 128, 0, &carried, 0), 0);
  unsigned char one[8] = {};
  ASSERT_EQ(line(0, one, 40, grey.data(), 128), 1);
  EXPECT_EQ(one[0], 0xFF);
  EXPECT_EQ(one[2], 0xF0);
}

TEST(ImageLibraries, TextEnhancementEngineAndTableBinarizer) {
  Library engine("cvlib32.dll");
  auto startJob = BIND(engine, StartCLVOJOB32);
  auto setParams = BIND(engine, SetCLVOParameter32);
  auto binarize = BIND(engine, CLVOBinarize32);
  auto endJob = BIND(engine, EndCLVOJOB32);
  auto version = BIND(engine, CLVOVersion32);
  ASSERT_TRUE(startJob && setParams && binarize && endJob && version);

  const int w = 101, h = 60;
  synth::Canvas c(w, h);
  c.Draw({{20, 20, 40, 40}}, 200, true);
  const auto dense = c.Render(235, 0, 2, 1);
  // Both line lengths are rounded up to a multiple of four bytes: 101 grey pixels take 104 bytes,
  // and 101 bits take 13 bytes, rounded up to 16.
  const int greyLine = (w + 3) / 4 * 4, bitLine = ((w + 7) / 8 + 3) / 4 * 4;
  std::vector<unsigned char> grey(std::size_t(greyLine) * h, 235);
  // The canvas has no padding, so the lines are copied one at a time; the three spare bytes of
  // each keep the paper value 235.
  for (int y = 0; y < h; ++y) std::memcpy(&grey[std::size_t(y * greyLine)], &dense[std::size_t(y * w)], w);
  std::vector<unsigned char> work(std::size_t(bitLine) * h);
  // Ink is a 0 bit here, the reverse of BinalizeRect, and the leftmost pixel is the highest bit: x
  // = 30 is bit 1 of byte 3. It reads whatever was last written to work.
  auto inkAt = [&](int x, int y) { return !((work[std::size_t(y * bitLine + x / 8)] >> (7 - x % 8)) & 1); };

  void* job = startJob();
  ASSERT_NE(job, nullptr);
  ClvoParameters p = docimage::DefaultEngineParameters();
  EXPECT_EQ(setParams(job, &p), 1);
  // The record has no line lengths, so both buffers must follow the four-byte rounding above.
  const ClvoImage img{grey.data(), work.data(), w, h};
  ASSERT_EQ(binarize(job, &img), 1);
  EXPECT_TRUE(inkAt(30, 30));
  EXPECT_FALSE(inkAt(5, 5));
  // The last pixel of the last line would be among the first to go wrong if the line lengths
  // disagreed.
  EXPECT_FALSE(inkAt(100, 59));
  p.param11 = -4;
  EXPECT_NE(setParams(job, &p), 1);
  EXPECT_NE(setParams(job, nullptr), 1);
  // The engine has to recognise its own jobs, as this pointer is valid memory but was never handed
  // out by it.
  int bogus = 0;
  EXPECT_NE(binarize(&bogus, &img), 1);  // not a job of this engine
  EXPECT_NE(binarize(job, nullptr), 1);
  EXPECT_EQ(endJob(job), 1);
  EXPECT_EQ(endJob(job), 0);  // already ended
  EXPECT_NE(binarize(job, &img), 1);
  EXPECT_GT(version(), 0);

  Library table("TableOut_Ex.dll");
  auto tableBina = BIND(table, Table_Bina_Ex);
  ASSERT_NE(tableBina, nullptr);
  // Zero bits read as ink, so the check at (5, 5) passes only if the call really wrote paper
  // there.
  std::fill(work.begin(), work.end(), 0);
  const TableBinaSource src{grey.data(), greyLine, h, 0, 0, w, h};
  const TableBinaDestination dst{work.data(), std::int32_t(work.size()), bitLine};
  ASSERT_EQ(tableBina(src, dst, 0), 1);
  EXPECT_TRUE(inkAt(30, 30));
  EXPECT_FALSE(inkAt(5, 5));
  // The second field is the size of the buffer; the result needs 16 * 60 = 960 bytes, so a claim
  // of 10 must be refused.
  const TableBinaDestination small{work.data(), 10, bitLine};
  EXPECT_NE(tableBina(src, small, 0), 1);
}

}  // namespace
