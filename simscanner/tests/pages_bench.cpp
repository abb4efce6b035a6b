// Sides per second the virtual scanner delivers for 300 dpi A4 pages from a
// generated source, per mode, on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "simscanner/bytes.h"
#include "simscanner/scanner.h"

namespace {

using namespace vzsim;

// `sheets` distinct sheets run in turn: with more of them than the side
// cache keeps, every page's sides are built afresh, as in a real batch.
void scanSides(benchmark::State& bench, uint8_t composition, uint8_t bits, bool duplex, int sheets = 1) {
  Scanner scanner(
      parseScenario("sheet front=text back=photo size=a4 count=" + std::to_string(sheets) + "\nrefill yes\n"),
      makeMemoryStore());
  std::vector<uint8_t> w(52, 0);
  // The list is an 8-byte header and a 44-byte window descriptor, so descriptor offset n sits at
  // w[8 + n]; w[8] is the window id, left 0 for the front.
  putBe16(w, 6, 44);
  putBe16(w, 10, 300);
  putBe16(w, 12, 300);
  // Positions and sizes are in 1/1200 inch. The sheet is centred on 6048, so its left edge is 6048
  // less half of 9922; 9922 units at 300 dpi give about 2480 pixels.
  putBe32(w, 14, 6048 - 4961);
  putBe32(w, 22, 9922);
  putBe32(w, 26, 14031);
  w[30] = w[31] = w[32] = 128;
  w[33] = composition;
  w[34] = bits;
  std::vector<uint8_t> page32(20, 0);
  // A 4-byte header precedes the page; 14 more bytes after its code and length fill the 20 that
  // the define CDB announces.
  page32[4] = 0x32;
  page32[5] = 14;
  page32[6] = duplex ? 2 : 0;
  const uint8_t setWindow[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0};
  const uint8_t define[6] = {0xD6, 0x10, 0, 0, 20, 0};
  scanner.execute(define, Direction::Out, page32);
  scanner.execute(setWindow, Direction::Out, w);
  // The same list goes out again as window 1, the back; a simplex scan leaves it unused.
  w[8] = 1;
  scanner.execute(setWindow, Direction::Out, w);
  std::vector<uint8_t> ids{0, 1};
  // Byte 4 is the length of the id list: with 1, only window 0 is scanned, though ids holds both.
  const uint8_t scan[6] = {0x1B, 0, 0, 0, uint8_t(duplex ? 2 : 1), 0};
  const uint8_t unload[10] = {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint32_t piece = 65503;
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, uint8_t(piece >> 16), uint8_t(piece >> 8), uint8_t(piece), 0};
  std::vector<uint8_t> buffer(piece);
  uint64_t bytes = 0;
  for (auto _ : bench) {
    scanner.execute(scan, Direction::Out, ids);
    for (;;) {
      ScsiResult r = scanner.execute(read, Direction::In, buffer);
      // Counted before the status test, because the short read that ends a page still carries
      // data.
      bytes += r.transferred;
      // A page normally ends in CHECK CONDITION with ILI, so this is the usual way out, not a
      // failure.
      if (r.status != status::kGood) break;
    }
    scanner.execute(unload, Direction::None, {});
  }
  const double sides = double(bench.iterations()) * (duplex ? 2 : 1);
  bench.counters["sides_per_s"] = benchmark::Counter(sides, benchmark::Counter::kIsRate);
  bench.SetBytesProcessed(int64_t(bytes));
}

// One sheet recurs here, so its sides can come from the side cache, unlike in the batch runs.
void Grey(benchmark::State& s) { scanSides(s, 2, 8, false); }
void GreyDuplex(benchmark::State& s) { scanSides(s, 2, 8, true); }
void Colour(benchmark::State& s) { scanSides(s, 5, 8, false); }
void ColourDuplex(benchmark::State& s) { scanSides(s, 5, 8, true); }
void GreyDuplexBatch(benchmark::State& s) { scanSides(s, 2, 8, true, 20); }
void ColourDuplexBatch(benchmark::State& s) { scanSides(s, 5, 8, true, 20); }
// One bit per pixel packs eight pixels into a byte, so compare sides, not bytes, per second with
// grey.
void LineArt(benchmark::State& s) { scanSides(s, 0, 1, false); }
void Halftone(benchmark::State& s) { scanSides(s, 1, 1, false); }

BENCHMARK(Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(GreyDuplex)->Unit(benchmark::kMillisecond);
BENCHMARK(Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourDuplex)->Unit(benchmark::kMillisecond);
BENCHMARK(GreyDuplexBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourDuplexBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(LineArt)->Unit(benchmark::kMillisecond);
BENCHMARK(Halftone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
