// Sides per second of the scanner driver: N duplex A4 sheets, grey at 300 dpi
// and colour at 200 dpi (the highest resolution offered in colour), through
// PixMain from the virtual scanner with no filters, as an application reads
// them; and in the same run the virtual scanner alone for the same sides,
// driven with the same commands, the two taking turns. The ratio is the share
// of the scanner's own speed the driver keeps. Both are checked by their byte counts, and the
// driver rows print where the application's time went (page start, the
// page's tags up to its first data, data, end of the page). A third row
// runs the grey sheets deskewed and binarised in the driver, against the
// grey driver figure of the same run. Each row also prints the median time
// of one sheet on both sides: the machine's passing stalls, which the totals
// take in whole, weigh little in it; and the first sheet on both sides,
// which carries the batch's start. A fourth row runs the grey sheets with
// the panel program deskpanel.exe running beside the driver, alternating
// with the grey row without it (medians of both); a fifth with the process held to one processor,
// both the driver and the scanner alone, with the processor time a sheet of
// each side and of the driver's threads; a last filtered row scans from the
// feeder with blank skip, each sheet held whole and its sides filtered on
// the driver's filter threads. Each driver row also prints where a sheet's
// time went (scanner, hand-over, copies, split, application; for a sheet held
// whole its read, its tests, its sides' filtering and the wait for it; the
// filters run on the scan thread), from the page path's timers that this
// program switches on. Beside each row the scanner alone runs once more with
// its READs landing in page-sized memory, as the driver's do.
//
//   driver_bench.exe [--sheets=N] [--rows=PART[,PART...]] [--benchmark_out=FILE]
//
// --rows runs only the rows whose names end in one of the parts (for
// example --rows=Grey,Colour,OneProcessor), to look at a few rows more often.
// FILE receives the results in the JSON form of Google Benchmark with the
// counters figure, peer and ratio, for scripts/bench's table. A driver
// call that does not come back within a minute ends the run with an error
// row instead of a hang.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "isis/tagnumbers.h"
#include "platform/readprofile.h"
#include "simscanner/bytes.h"
#include "simscanner/page.h"
#include "simscanner/scanner.h"
#include "tests/benchmedian.h"
#include "tests/threadcpu.h"

namespace {

namespace fs = std::filesystem;

struct Mode {
  const char* name;
  int32_t samples, bits;
  uint8_t composition;  // SET WINDOW image composition of the same mode
  int32_t dpi;          // the highest resolution the driver offers in the mode
  // An A4 side (210 x 297 mm) in whole pixels at the mode's resolution.
  int32_t A4Width() const { return int32_t(int64_t(dpi) * 2100 / 254); }
  int32_t A4Length() const { return int32_t(int64_t(dpi) * 2970 / 254); }
};

struct Result {
  std::string name;
  double figure = 0, peer = 0;
  std::string error;
  std::string label = "sides/s, peer: the virtual scanner alone";
};

std::string g_out;
std::vector<Result> g_results;
std::vector<std::string> g_rows;  // ends of the names of the rows to run; empty: all

bool RowWanted(const std::string& name) {
  if (g_rows.empty()) return true;
  for (const std::string& part : g_rows)
    if (name == part || (name.size() > part.size() && name.ends_with("_" + part))) return true;
  return false;
}

void WriteResults() {
  if (g_out.empty()) return;
  std::ofstream out(g_out);
  out << "{\n  \"benchmarks\": [\n";
  for (size_t i = 0; i < g_results.size(); ++i) {
    const Result& r = g_results[i];
    out << "    {\"name\": \"" << r.name << "\", \"run_type\": \"iteration\", ";
    if (!r.error.empty()) {
      out << "\"error_occurred\": true, \"error_message\": \"" << r.error << "\"}";
    } else {
      out << "\"figure\": " << r.figure << ", \"peer\": " << r.peer << ", \"ratio\": " << r.figure / r.peer
          << ", \"label\": \"" << r.label << "\"}";
    }
    out << (i + 1 < g_results.size() ? ",\n" : "\n");
  }
  out << "  ]\n}\n";
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The page path's counters (platform/readprofile.h) at one moment; the driver,
// the Still Image library and this program count into one block.
struct ProfileSnapshot {
  int64_t scanner = 0, escape = 0, request = 0, copy = 0, split = 0, requests = 0, inPlace = 0, copied = 0;
  int64_t panel = 0, panelSends = 0, takeSplit = 0, idle = 0, longIdle = 0, longIdles = 0;
  int64_t sheetRead = 0, sheetTest = 0, filter = 0, filterWait = 0, scanFilter = 0;
  int64_t byteWait = 0, byteWaits = 0, windowWait = 0, windowWaits = 0;
  static ProfileSnapshot Now() {
    ProfileSnapshot p;
    if (readprofile::Counters* c = readprofile::Get()) {
      p.scanner = c->scannerNs.load();
      p.escape = c->escapeNs.load();
      p.request = c->requestNs.load();
      p.copy = c->copyNs.load();
      p.split = c->splitNs.load();
      p.requests = c->requests.load();
      p.inPlace = c->inPlace.load();
      p.copied = c->copiedBytes.load();
      p.panel = c->panelNs.load();
      p.panelSends = c->panelSends.load();
      p.sheetRead = c->sheetReadNs.load();
      p.sheetTest = c->sheetTestNs.load();
      p.filter = c->filterNs.load();
      p.filterWait = c->filterWaitNs.load();
      p.scanFilter = c->scanFilterNs.load();
      p.takeSplit = c->takeSplitNs.load();
      p.idle = c->idleNs.load();
      p.longIdle = c->longIdleNs.load();
      p.longIdles = c->longIdles.load();
      p.byteWait = c->byteWaitNs.load();
      p.byteWaits = c->byteWaits.load();
      p.windowWait = c->windowWaitNs.load();
      p.windowWaits = c->windowWaits.load();
    }
    return p;
  }
};

// Where a sheet's time went on the scan thread's side and the application's:
// the scanner's own work inside the Still Image call, the rest of that call,
// the hand-over to and from the runner's thread, READ data copied, the
// split into sides; and the application's time inside the driver's calls
// (waiting for the scan thread included), of it the sides split straight
// into its buffer. A READ sent right behind the last
// one runs while the scan thread does other work: the Still Image time its
// caller did not wait for is shown as overlapped (the hand-over is then what
// the caller waited beyond the calls' time, at least 0).
void PrintBreakdown(const char* name, const ProfileSnapshot& a, const ProfileSnapshot& b, double applicationSeconds,
                    int sheets) {
  if (!readprofile::Get() || sheets <= 0) return;
  const auto ms = [sheets](int64_t ns) { return double(ns) / 1e6 / sheets; };
  const int64_t requests = b.requests - a.requests;
  const int64_t beyond = (b.request - a.request) - (b.escape - a.escape) - (b.copy - a.copy);
  std::printf(
      "  %s per sheet: scanner %.2f ms, rest of the call %.2f ms, hand-over %.2f ms, overlapped %.2f ms, "
      "copies %.2f ms (%.1f MB), split %.2f ms, application %.2f ms (split into its buffer %.2f ms); "
      "%.1f requests, %.0f%% in place\n",
      name, ms(b.scanner - a.scanner), ms((b.escape - a.escape) - (b.scanner - a.scanner)),
      ms(std::max<int64_t>(0, beyond)), ms(std::max<int64_t>(0, -beyond)), ms(b.copy - a.copy),
      double(b.copied - a.copied) / 1e6 / sheets, ms(b.split - a.split), 1000 * applicationSeconds / sheets,
      ms(b.takeSplit - a.takeSplit), double(requests) / sheets,
      requests ? 100.0 * double(b.inPlace - a.inPlace) / double(requests) : 0.0);
  // The scanner waiting for the driver: the pauses between one request's
  // end and the next one's start on the runner's thread.
  std::printf("  %s per sheet: scanner idle between requests %.2f ms, of it %.2f ms in %.1f pauses over 1 ms\n", name,
              ms(b.idle - a.idle), ms(b.longIdle - a.longIdle), double(b.longIdles - a.longIdles) / sheets);
  // The driver's threads held back by the queues' flow control: a producer
  // at a queue's byte limit, the scan thread at a window end while the
  // application is the window limit behind.
  std::printf(
      "  %s per sheet: paused at the byte limit %.2f ms (%.1f times), at the window limit %.2f ms (%.1f times)\n", name,
      ms(b.byteWait - a.byteWait), double(b.byteWaits - a.byteWaits) / sheets, ms(b.windowWait - a.windowWait),
      double(b.windowWaits - a.windowWaits) / sheets);
  // Sheets held whole: their read and tests on the scan thread, their sides'
  // filtering on the filter threads, and how long the scan thread waited for
  // a filtered side (a duplex sheet read whole for the whole-side filters
  // has no held read or tests).
  if (b.sheetRead != a.sheetRead)
    std::printf(
        "  %s held sheets per sheet: read %.2f ms, split and tests %.2f ms, filtering %.2f ms (all threads), "
        "waiting for it %.2f ms\n",
        name, ms(b.sheetRead - a.sheetRead), ms(b.sheetTest - a.sheetTest), ms(b.filter - a.filter),
        ms(b.filterWait - a.filterWait));
  else if (b.filter != a.filter)
    std::printf("  %s filter threads per sheet: filtering %.2f ms (all threads), the scan thread waiting %.2f ms\n",
                name, ms(b.filter - a.filter), ms(b.filterWait - a.filterWait));
  if (b.scanFilter != a.scanFilter)
    std::printf("  %s filters on the scan thread per sheet: %.2f ms\n", name, ms(b.scanFilter - a.scanFilter));
}

// The messages to the panel program between two moments: each holds up the
// driver's thread that sends it until the panel has handled it.
void PrintPanelMessages(const char* name, const char* when, const ProfileSnapshot& a, const ProfileSnapshot& b) {
  const int64_t sends = b.panelSends - a.panelSends;
  if (sends <= 0) return;
  std::printf("  %s panel messages %s: %lld, %.1f ms in all, %.0f us each\n", name, when, static_cast<long long>(sends),
              double(b.panel - a.panel) / 1e6, double(b.panel - a.panel) / 1e3 / double(sends));
}

// The time from one sheet's start to the next one's, sheet by sheet.
class SheetTimes {
 public:
  // Processor time by thread from the first sheet's start to Stop.
  void WatchCpu() { m_watchCpu = true; }
  void SheetStarts() {
    if (!m_started && m_watchCpu) m_cpu.emplace();
    const auto now = std::chrono::steady_clock::now();
    if (m_started) {
      m_times.push_back(Seconds(now - m_last));
      if (m_times.size() == 1) m_first = m_times.front();
    }
    m_last = now;
    m_started = true;
  }
  double MedianMs() {
    if (m_times.empty()) return 0;
    std::nth_element(m_times.begin(), m_times.begin() + m_times.size() / 2, m_times.end());
    return 1000 * m_times[m_times.size() / 2];
  }
  // The first sheet carries the batch's start.
  double FirstMs() const { return 1000 * m_first; }
  void Stop() {
    if (!m_cpu) return;
    m_cpuShares = m_cpu->Since();
    m_cpuProcessMs = m_cpu->ProcessMs();
    m_cpuWallMs = m_cpu->WallMs();
    m_cpu.reset();
  }
  const std::vector<vzbench::ThreadCpu::Share>& CpuShares() const { return m_cpuShares; }
  double CpuProcessMs() const { return m_cpuProcessMs; }
  double CpuWallMs() const { return m_cpuWallMs; }

 private:
  bool m_watchCpu = false;
  std::optional<vzbench::ThreadCpu> m_cpu;
  std::vector<vzbench::ThreadCpu::Share> m_cpuShares;
  double m_cpuProcessMs = 0;
  double m_cpuWallMs = 0;
  std::vector<double> m_times;
  double m_first = 0;
  std::chrono::steady_clock::time_point m_last;
  bool m_started = false;
};

// The scenario both sides of the comparison scan: N A4 sheets, text on the
// front, a photo on the back, refilled when the batch ends.
std::string SheetsScenario(int sheets) {
  return "sheet front=text back=photo size=a4 count=" + std::to_string(sheets) + "\nrefill yes\n";
}

// The virtual scanner alone, keeping its state in files as it does behind
// the driver, set up as the driver sets it up for the mode (the same unit,
// scan modes and windows, as its log shows them): per sheet SCAN, READ(10)
// of the image data in the driver's transfer size until the page ends,
// OBJECT POSITION unload.
// With `pageMemory` each sheet's READs land one after the other in memory
// the size of a sheet's stream, two such areas taking turns, as the driver's
// READs land in its page buffers; otherwise every READ reuses one buffer of
// a READ's size, which stays in the processor's cache.
double ScannerAlone(const Mode& mode, int sheets, const fs::path& stateFolder, std::string& problem, SheetTimes& times,
                    bool pageMemory = false) {
  using namespace vzsim;
  fs::create_directories(stateFolder);
  Scanner scanner(parseScenario(SheetsScenario(sheets)), makeFileStore(stateFolder.string()));
  const bool colour = mode.samples == 3;
  // Measurements in 1/1200 inch.
  const uint8_t modeSelect[6] = {0x15, 0x10, 0, 0, 12, 0};
  std::vector<uint8_t> unit{0, 0, 0, 0, 0x03, 0x06, 0, 0, 0x04, 0xB0, 0, 0};
  scanner.execute(modeSelect, Direction::Out, unit);
  const uint8_t define[6] = {0xD6, 0x10, 0, 0, 20, 0};
  std::vector<uint8_t> page32(20, 0), page36(20, 0);
  page32[4] = 0x32;
  page32[5] = 14;
  page32[6] = 2;      // duplex
  page32[10] = 0x40;  // batch
  page36[4] = 0x36;
  page36[5] = 14;
  page36[7] = 3;  // edge emphasis as the driver's default
  scanner.execute(define, Direction::Out, page32);
  scanner.execute(define, Direction::Out, page36);
  std::vector<uint8_t> w(52, 0);
  putBe16(w, 6, 44);
  putBe16(w, 10, uint16_t(mode.dpi));
  putBe16(w, 12, uint16_t(mode.dpi));
  // A4 centred on the transport, whole pixels at the mode's resolution.
  putBe32(w, 14, colour ? 1089 : 1088);
  putBe32(w, 22, colour ? 9918 : 9920);
  putBe32(w, 26, 14028);
  w[30] = w[31] = 128;
  w[32] = 4;  // neutral contrast
  w[33] = mode.composition;
  w[34] = static_cast<uint8_t>(mode.bits);
  const uint8_t setWindow[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0};
  scanner.execute(setWindow, Direction::Out, w);
  w[8] = 1;
  scanner.execute(setWindow, Direction::Out, w);
  std::vector<uint8_t> ids{0, 1};
  const uint8_t scan[6] = {0x1B, 0, 0, 0, 2, 0};
  const uint8_t unload[10] = {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The stream of a duplex sheet: each line holds both sides (colour in the
  // model's plane layout), the back lagging by the reading units' offset.
  const Scenario& sc = scanner.scenario();
  const uint64_t plane = lineBytesOf(uint32_t(mode.A4Width()), 8, !sc.revisionDE());
  const uint64_t line = !colour ? 2 * plane : sc.isModelCII() ? 6 * plane : 4 * plane;
  const uint64_t offsetLines = sc.offsetMicrons > 0 ? uint64_t(mode.dpi) * uint64_t(sc.offsetMicrons) / 25400 : 0;
  const uint64_t sheetBytes = line * (uint64_t(mode.A4Length()) + offsetLines);
  // The driver's READ: whole lines, about a megabyte.
  const uint32_t transfer = uint32_t(1048576 / line * line);
  const uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, uint8_t(transfer >> 16), uint8_t(transfer >> 8), uint8_t(transfer), 0};
  // Written once before the clock starts, as the driver's page buffers are
  // by their first sheets.
  const size_t area = pageMemory ? size_t(sheetBytes) + transfer : transfer;
  std::vector<uint8_t> buffer(pageMemory ? 2 * area : area, 1);
  const auto begin = std::chrono::steady_clock::now();
  for (int s = 0; s < sheets; ++s) {
    times.SheetStarts();
    scanner.execute(scan, Direction::Out, ids);
    uint64_t bytes = 0;
    uint8_t* const sheetArea = buffer.data() + (pageMemory ? size_t(s % 2) * area : 0);
    for (;;) {
      const std::span<uint8_t> into(sheetArea + (pageMemory ? bytes : 0), transfer);
      const ScsiResult r = scanner.execute(read, Direction::In, into);
      bytes += r.transferred;
      if (r.status != status::kGood) break;
    }
    scanner.execute(unload, Direction::None, {});
    if (bytes != sheetBytes) {
      problem = "sheet " + std::to_string(s + 1) + " brought " + std::to_string(bytes) + " bytes, not " +
                std::to_string(sheetBytes);
      return 0;
    }
  }
  times.SheetStarts();  // closes the last sheet's time
  times.Stop();
  return 2.0 * sheets / Seconds(std::chrono::steady_clock::now() - begin);
}

// Ends the run when one driver call does not come back in time.
std::atomic<int64_t> g_callSince{0};
std::string g_current;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         1;
}

void StartWatchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const int64_t since = g_callSince.load();
      if (since != 0 && NowMs() - since > 60000) {
        std::printf("%s: no answer from the driver within 60 s\n", g_current.c_str());
        g_results.push_back({g_current, 0, 0, "no answer from the driver within 60 s"});
        WriteResults();
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    }
  }).detach();
}

// The application's end of the chain: takes the tags and data the driver
// forwards and does nothing with them.
int32_t Tail(uintptr_t, uint32_t, uintptr_t, void*) { return 0; }

class DriverRun {
 public:
  explicit DriverRun(SDKEntryProc entry) : m_entry(entry) {}
  int32_t Send(uint32_t message, uintptr_t lParam1, void* lParam2) {
    g_callSince = NowMs();
    const int32_t r = m_entry(m_handle, message, lParam1, lParam2);
    g_callSince = 0;
    return r;
  }
  int32_t Open() {
    SDKDriverLink link{m_entry, 0, 0, 0};
    const int32_t r = m_entry(0, PIX_DRV_NDRIVER, 0, &link);
    m_handle = link.hDriver;
    return r;
  }
  int32_t SetLong(uint16_t tag, int32_t value) {
    return Send(PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
  }
  int32_t GetResolution(uint16_t tag) {
    int32_t value[2] = {-1, 1};
    return Send(PIX_TAG_GET_RATIONAL, tag, value) < 0 || value[1] <= 0 ? -1 : value[0] / value[1];
  }

 private:
  SDKEntryProc m_entry;
  uintptr_t m_handle = 0;
};

// The driver: the same sheets read as an application reads them, with
// scan-ahead so that the scanner keeps feeding.
// With `filters` the pages are deskewed and binarised in the driver: the
// application asks 1-bit text-enhanced pages, the scanner sends grey. With
// kGreyFilters they stay grey, deskewed, with border removal and blank skip;
// kFeederGreyFilters the same from the feeder's scan type, the one where
// blank skip reads each sheet whole (the duplex scan type has none), its two
// sides filtered at once on the driver's filter threads.
// `beforeScan` runs once the settings are made, before the first page.
enum Filters { kNoFilters = 0, kDeskewBinarise = 1, kGreyFilters = 2, kFeederGreyFilters = 3 };
std::string DriverSides(SDKEntryProc entry, const Mode& mode, int sheets, double& sidesPerSecond, SheetTimes& times,
                        int filters = kNoFilters, const std::function<void()>& beforeScan = {}) {
  DriverRun d(entry);
  const ProfileSnapshot atOpen = ProfileSnapshot::Now();
  if (d.Open() < 0) return "the driver did not open";
  SDKDriverLink tail{&Tail, 0, 1, 0};
  d.Send(PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&tail), nullptr);
  int32_t r = d.Send(PIX_DRV_SDRIVER, 0, nullptr);
  if (r < 0) return "the driver did not start (" + std::to_string(SDKErrorCode16(r)) + ")";
  int32_t resolution[2] = {mode.dpi, 1};
  char pageSize[] = "A4 - 210 x 297 mm";
  const int32_t settings[] = {
      // The image type first: a change of it resets the resolution.
      d.SetLong(TAG_SCANTYPE, filters == kFeederGreyFilters ? 3 : 4),
      d.SetLong(TAG_SAMPLESPERPIXEL, mode.samples),
      d.SetLong(TAG_BITSPERSAMPLE, filters == kDeskewBinarise ? 1 : mode.bits),
      d.Send(PIX_TAG_SET_RATIONAL, TAG_XRESOLUTION, resolution),
      d.Send(PIX_TAG_SET_RATIONAL, TAG_YRESOLUTION, resolution),
      d.Send(PIX_TAG_SET_ASCII, TAG_PAGESIZE, pageSize),
      d.SetLong(TAG_SCANAHEAD, 1),
      d.SetLong(TAG_SCANAHEAD_MAXPAGES, 0),
      d.SetLong(TAG_FILTER_DESKEW, filters ? 1 : 0),
  };
  for (int32_t s : settings)
    if (s < 0) return "a setting was refused (" + std::to_string(SDKErrorCode16(s)) + ")";
  char textEnhanced[] = "Text Enhanced";
  if (filters == kDeskewBinarise && d.Send(PIX_TAG_SET_ASCII, TAG_DITHER, textEnhanced) < 0)
    return "the filter settings were refused";
  if ((filters == kGreyFilters || filters == kFeederGreyFilters) &&
      (d.SetLong(TAG_USER26, 1) < 0 || d.SetLong(TAG_USER1, 1) < 0))  // CropDetect, BlankSkip
    return "the border removal or blank skip setting was refused";
  // The comparison holds only if the driver scans what the scanner alone
  // renders: each side must come out as an A4 side at the mode's resolution.
  if (d.GetResolution(TAG_XRESOLUTION) != mode.dpi || d.GetResolution(TAG_YRESOLUTION) != mode.dpi)
    return "the driver kept " + std::to_string(d.GetResolution(TAG_XRESOLUTION)) + " dpi instead of " +
           std::to_string(mode.dpi);
  if (beforeScan) beforeScan();
  std::vector<uint8_t> buffer(0xFFFC);
  int sides = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration inStart{}, inForward{}, inData{}, inEnd{};
  auto timed = [](Clock::duration& into, auto&& call) {
    const auto t = Clock::now();
    const int32_t answer = call();
    into += Clock::now() - t;
    return answer;
  };
  std::string problem;
  const ProfileSnapshot profileBefore = ProfileSnapshot::Now();
  const auto begin = std::chrono::steady_clock::now();
  for (;;) {
    if (sides % 2 == 0) times.SheetStarts();
    r = timed(inStart, [&] { return d.Send(PIX_DRV_SPAGE, 0, nullptr); });
    if (SDKErrorCode16(r) == PIX_ERR_NOPAGE && sides > 0) break;
    if (r < 0) {
      problem = "page start answered " + std::to_string(SDKErrorCode16(r));
      break;
    }
    timed(inForward, [&] { return d.Send(PIX_DRV_FORWARD, 0, nullptr); });
    uint64_t bytes = 0;
    while ((r = timed(inData, [&] { return d.Send(PIX_DRV_DATA, buffer.size(), buffer.data()); })) >= 0)
      bytes += static_cast<uint32_t>(r);
    if (SDKErrorCode16(r) != PIX_ERR_ENDZONE || bytes == 0) {
      problem = "side " + std::to_string(sides + 1) + " ended with " + std::to_string(SDKErrorCode16(r)) + " after " +
                std::to_string(bytes) + " bytes";
      break;
    }
    // Checked by its size alone: a tag read here would wait for the scan
    // thread and time the wait instead of the driver. Deskewed pages have
    // the size the deskew finds.
    if (!filters && bytes != uint64_t(mode.A4Width()) * mode.A4Length() * mode.samples) {
      problem = "side " + std::to_string(sides + 1) + " has " + std::to_string(bytes) +
                " bytes, not those of an A4 side at " + std::to_string(mode.dpi) + " dpi";
      break;
    }
    ++sides;
    r = timed(inEnd, [&] { return d.Send(PIX_DRV_ESTACK, 0, nullptr); });
    if (r < 0) {
      problem = "end of side " + std::to_string(sides) + " answered " + std::to_string(SDKErrorCode16(r));
      break;
    }
  }
  times.Stop();
  const double total = Seconds(std::chrono::steady_clock::now() - begin);
  sidesPerSecond = sides / total;
  // Where the application's time went, per side: a page start that waits
  // for the scan thread shows here, not as data delivery.
  if (sides > 0)
    std::printf("  %s per side: page start %.1f ms, tags %.1f ms, data %.1f ms, end %.1f ms, of %.1f ms\n", mode.name,
                1000 * Seconds(inStart) / sides, 1000 * Seconds(inForward) / sides, 1000 * Seconds(inData) / sides,
                1000 * Seconds(inEnd) / sides, 1000 * total / sides);
  const ProfileSnapshot profileAfter = ProfileSnapshot::Now();
  PrintBreakdown(mode.name, profileBefore, profileAfter, Seconds(inStart + inForward + inData + inEnd), sides / 2);
  PrintPanelMessages(mode.name, "in the scan", profileBefore, profileAfter);
  d.Send(PIX_DRV_EDRIVER, 0, nullptr);
  PrintPanelMessages(mode.name, "from the driver's open to its end", atOpen, ProfileSnapshot::Now());
  if (problem.empty() && sides != 2 * sheets)
    problem = std::to_string(sides) + " sides of " + std::to_string(2 * sheets);
  return problem;
}

// On one processor the threads take turns: the processor time a sheet of
// the application's thread and of the driver's (the largest of those still
// running at the end shown apart: the Still Image runner, where the virtual
// scanner works; the scan thread ends with the batch), and how long nothing
// of the process ran (waits for Wine's server, the machine's other work),
// on both sides.
void PrintCpuShares(const char* caption, int sheets, const SheetTimes& driver, const SheetTimes& alone) {
  if (sheets <= 0 || driver.CpuWallMs() <= 0 || alone.CpuWallMs() <= 0) return;
  const DWORD application = GetCurrentThreadId();
  double app = 0;
  std::string largest;
  int shown = 0;
  for (const auto& s : driver.CpuShares()) {
    if (s.thread == application)
      app = s.ms / sheets;
    else if (shown++ < 2)
      largest += (largest.empty() ? "" : ", ") + std::to_string(int(s.ms / sheets * 10 + 0.5) / 10) + "." +
                 std::to_string(int(s.ms / sheets * 10 + 0.5) % 10);
  }
  const double process = driver.CpuProcessMs() / sheets, wall = driver.CpuWallMs() / sheets;
  std::printf(
      "  %s processor time a sheet, driver: application %.1f ms, driver threads %.1f ms (the largest %s), nothing "
      "running %.1f of %.1f ms\n",
      caption, app, std::max(0.0, process - app), largest.c_str(), std::max(0.0, wall - process), wall);
  const double aloneProcess = alone.CpuProcessMs() / sheets, aloneWall = alone.CpuWallMs() / sheets;
  std::printf(
      "  %s processor time a sheet, virtual scanner alone: %.1f ms, nothing running %.1f of %.1f ms; alone / driver "
      "%.2f\n",
      caption, aloneProcess, std::max(0.0, aloneWall - aloneProcess), aloneWall,
      process > 0 ? aloneProcess / process : 0.0);
}

// One row of the driver against the scanner alone. The two take turns,
// the scanner alone first and last (one round of it more than the driver's
// kDriverRounds), so that a machine whose load changes over the row weighs
// alike on both: with one run of each, the scanner alone's figure moved by
// a third from run to run on a loaded machine. The row's
// figures are the medians of the rounds; each driver round is also set
// against the mean of the scanner alone's rounds just before and after it.
// The median sheet and the first sheet of both are the medians of their
// rounds' under `caption`. With `cpuShares` both sides' processor time is
// measured in the first driver round and the scanner alone's round after it.
constexpr int kDriverRounds = 3;
Result DriverAgainstAlone(SDKEntryProc entry, const Mode& mode, int sheets, const std::string& name,
                          const char* caption, const fs::path& aloneFolder, bool cpuShares = false) {
  Result result;
  result.name = name;
  g_current = result.name;
  if (!entry) {
    result.error = "VZ5280II.dll not loaded";
    return result;
  }
  std::vector<double> driver, alone, paired, driverMs, aloneMs, driverFirst, aloneFirst;
  const auto aloneRound = [&](SheetTimes& times) {
    // A state of its own each round: a feeder the last round emptied.
    std::string problem;
    const double figure =
        ScannerAlone(mode, sheets, aloneFolder.string() + "-" + std::to_string(alone.size()), problem, times);
    if (!problem.empty()) {
      result.error = "virtual scanner alone: " + problem;
      return;
    }
    alone.push_back(figure);
    aloneMs.push_back(times.MedianMs());
    aloneFirst.push_back(times.FirstMs());
  };
  SheetTimes firstAlone;
  aloneRound(firstAlone);
  for (int round = 0; round < kDriverRounds && result.error.empty(); ++round) {
    SheetTimes driverTimes, aloneTimes;
    if (cpuShares && round == 0) {
      driverTimes.WatchCpu();
      aloneTimes.WatchCpu();
    }
    double figure = 0;
    result.error = DriverSides(entry, mode, sheets, figure, driverTimes);
    if (!result.error.empty()) break;
    driver.push_back(figure);
    driverMs.push_back(driverTimes.MedianMs());
    driverFirst.push_back(driverTimes.FirstMs());
    aloneRound(aloneTimes);
    if (!result.error.empty()) break;
    paired.push_back(figure / ((alone[alone.size() - 2] + alone.back()) / 2));
    if (round == 0) PrintCpuShares(caption, sheets, driverTimes, aloneTimes);
  }
  if (!result.error.empty()) return result;
  // The same scanner alone with its READs landing in page-sized memory: how
  // much of the scanner's longer time inside the driver's calls comes from
  // where its data land.
  SheetTimes pageTimes;
  std::string pageProblem;
  const double intoPages = ScannerAlone(mode, sheets, aloneFolder.string() + "-pages", pageProblem, pageTimes, true);
  if (pageProblem.empty())
    std::printf("  %s virtual scanner alone into page-sized memory: %.1f sides/s, median sheet %.2f ms\n", caption,
                intoPages, pageTimes.MedianMs());
  std::printf("  %s rounds, driver:", caption);
  for (double f : driver) std::printf(" %.1f", f);
  std::printf(" sides/s; virtual scanner alone:");
  for (double f : alone) std::printf(" %.1f", f);
  std::printf(" sides/s\n  %s each driver round against the mean of the scanner alone's rounds around it:", caption);
  for (double r : paired) std::printf(" %.3f", r);
  std::printf("; median %.3f\n", vzbench::Median(paired));
  const double medianDriverMs = vzbench::Median(driverMs), medianAloneMs = vzbench::Median(aloneMs);
  if (medianDriverMs > 0 && medianAloneMs > 0)
    std::printf("  %s median sheet: driver %.2f ms, virtual scanner alone %.2f ms, ratio %.2f\n", caption,
                medianDriverMs, medianAloneMs, medianAloneMs / medianDriverMs);
  std::printf("  %s first sheet: driver %.1f ms, virtual scanner alone %.1f ms\n", caption,
              vzbench::Median(driverFirst), vzbench::Median(aloneFirst));
  result.figure = vzbench::Median(driver);
  result.peer = vzbench::Median(alone);
  return result;
}

// The virtual scanner behind the Still Image stand-in keeps the sides it has
// built while its library stays loaded, as the scanner alone keeps its own
// for the whole run. The driver loads and frees that library with each
// session, so without this every row's first READ would build its sides in
// fresh memory (about 100 ms) that the scanner alone no longer pays after the
// first row. Held for the whole run, both sides start each row alike.
void HoldStillImageLibrary() {
  char path[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(path, MAX_PATH - 10);
  if (n == 0 || n >= MAX_PATH - 10) return;
  std::strcat(path, "\\STI.DLL");
  if (!LoadLibraryA(path)) std::printf("note: %s could not be held loaded\n", path);
}

// Starts programs for the bench from a helper process of its own. Under
// Wine a process start forks the process that starts it, and afterwards the
// first write to each of its pages takes a copy-on-write fault: started from
// the bench, the panel cost the next row's first sheet about 150 ms of such
// faults (the virtual scanner's side memory, the driver's page buffers),
// which the row without the panel did not pay. The helper (the command
// interpreter, reading its commands from a pipe) is started once, before
// the rows; each later start forks the helper instead.
class Launcher {
 public:
  bool Start() {
    if (input_) return true;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    if (!CreatePipe(&read, &input_, &inherit, 0)) return false;
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // Its banner and prompts go nowhere.
    HANDLE nul =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = read;
    si.hStdOutput = si.hStdError = nul;
    char command[] = "cmd.exe /q";
    const bool started = CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    CloseHandle(read);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
      CloseHandle(input_);
      input_ = nullptr;
    }
    return started;
  }
  // Starts the command line without waiting for it.
  bool Run(const std::string& commandLine) {
    const std::string line = "start \"\" " + commandLine + "\r\n";
    DWORD written = 0;
    return input_ && WriteFile(input_, line.data(), DWORD(line.size()), &written, nullptr) && written == line.size();
  }
  ~Launcher() {
    if (!input_) return;
    Run("");  // nothing, then the end of input ends the interpreter
    CloseHandle(input_);
    if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 9);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }

 private:
  HANDLE input_ = nullptr;
  PROCESS_INFORMATION pi_{};
};

// The panel program in its own process, with its dialog open.
class PanelProgram {
 public:
  bool Open(Launcher& launcher) {
    if (!launcher.Run("deskpanel.exe /NoSplash")) return false;
    for (int i = 0; i < 200 && !(main_ = FindWindowA("KorvanPanel", nullptr)); ++i) Sleep(50);
    if (!main_) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(main_, &pid);
    process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    DWORD_PTR ignored;
    SendMessageTimeoutA(main_, 0x8068 /* show the panel */, 1, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    for (int i = 0; i < 200 && !(dialog_ = FindWindowA("KORVANPANELDIALOG", nullptr)); ++i) Sleep(50);
    return process_ != nullptr && dialog_ != nullptr;
  }
  // The side list set to Duplex, as the operator would.
  void ChooseDuplex() const {
    HWND list = GetDlgItem(dialog_, 1039);
    DWORD_PTR ignored;
    SendMessageTimeoutA(list, CB_SETCURSEL, 1, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    SendMessageTimeoutA(dialog_, WM_COMMAND, MAKEWPARAM(1039, CBN_SELCHANGE), LPARAM(list), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  }
  // The five counter digits as a number.
  uint32_t Counter() const {
    uint32_t n = 0;
    for (int id = 1019; id <= 1023; ++id) {
      char b[8] = {};
      DWORD_PTR ignored;
      SendMessageTimeoutA(GetDlgItem(dialog_, id), WM_GETTEXT, sizeof b, LPARAM(b), SMTO_ABORTIFHUNG, 5000, &ignored);
      n = n * 10 + uint32_t(b[0] >= '0' && b[0] <= '9' ? b[0] - '0' : 0);
    }
    return n;
  }
  // Closed and gone, before the next row starts.
  void Close() {
    DWORD_PTR ignored;
    if (main_) SendMessageTimeoutA(main_, 0x8066 /* close the panel */, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    main_ = nullptr;
    if (!process_) return;
    if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 9);
    CloseHandle(process_);
    process_ = nullptr;
  }
  ~PanelProgram() { Close(); }

 private:
  HANDLE process_ = nullptr;
  HWND main_ = nullptr, dialog_ = nullptr;
};

void PrintRow(const Result& result, const char* peerName, int sheets) {
  if (result.error.empty())
    std::printf("%s: driver %.1f sides/s, %s %.1f sides/s, ratio %.2f (%d sheets)\n", result.name.c_str(),
                result.figure, peerName, result.peer, result.figure / result.peer, sheets);
  else
    std::printf("%s: %s\n", result.name.c_str(), result.error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int sheets = 50;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--sheets=", 0) == 0) sheets = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--benchmark_out=", 0) == 0) g_out = a.substr(16);
    if (a.rfind("--rows=", 0) == 0)
      for (size_t at = 7; at <= a.size();) {
        const size_t comma = std::min(a.find(',', at), a.size());
        if (comma > at) g_rows.push_back(a.substr(at, comma - at));
        at = comma + 1;
      }
  }
  _putenv_s("VZ_UNATTENDED", "1");
  // The page path's timers, read for each row's breakdown.
  SetEnvironmentVariableA("VZ_PROFILE", "1");
  // The driver's transport DLLs read the scenario once, when they load.
  const fs::path folder = fs::temp_directory_path() / ("vzbench-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder / "state");
  std::ofstream(folder / "scenario.txt") << SheetsScenario(sheets) << "state " << (folder / "state").string() << "\n";
  _putenv_s("VZSIM_SCENARIO", (folder / "scenario.txt").string().c_str());
  // The driver finds the virtual scanner itself; a connection written
  // earlier (the simulated "None" has no paper) would be used instead.
  WritePrivateProfileStringA("VZ5280II", "Connection", nullptr, "SETSCAN.INI");
  StartWatchdog();
  HoldStillImageLibrary();

  HMODULE module = LoadLibraryA("VZ5280II.dll");
  auto entry = module ? reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain")) : nullptr;
  // Colour is offered up to 200 dpi.
  const Mode modes[] = {{"Grey", 1, 8, 2, 300}, {"Colour", 3, 8, 5, 200}};
  double greyDriver = 0;
  for (const Mode& mode : modes) {
    const std::string name = "DuplexA4_" + std::to_string(mode.dpi) + "dpi_" + mode.name;
    if (!RowWanted(name)) continue;
    const Result result =
        DriverAgainstAlone(entry, mode, sheets, name, mode.name, folder / (std::string("alone-") + mode.name));
    PrintRow(result, "virtual scanner alone", sheets);
    if (mode.samples == 1 && result.error.empty()) greyDriver = result.figure;
    g_results.push_back(result);
  }
  // A filtered row against the driver without filters in this run.
  const auto filteredRow = [&](const char* name, int filters) {
    if (!RowWanted(name)) return;
    Result result;
    result.name = name;
    result.label = "sides/s, peer: the driver without filters";
    g_current = result.name;
    if (!entry)
      result.error = "VZ5280II.dll not loaded";
    else if (greyDriver <= 0)
      result.error = "no grey figure without filters";
    else {
      SheetTimes times;
      result.error = DriverSides(entry, modes[0], sheets, result.figure, times, filters);
      // The first sheet carries the batch's start and the filters' first
      // memory; the median the steady pace.
      std::printf("  %s: first sheet %.1f ms, median sheet %.1f ms\n", name, times.FirstMs(), times.MedianMs());
    }
    result.peer = greyDriver;
    PrintRow(result, "without filters", sheets);
    g_results.push_back(result);
  };
  // The driver's filters: the same grey sheets deskewed and binarised in the
  // driver.
  filteredRow("DuplexA4_300dpi_GreyDeskewBinarise", kDeskewBinarise);
  // The grey sheets deskewed, their border removed and blank sides looked
  // for, staying grey: the filtered row a grey scan with those options gets.
  filteredRow("DuplexA4_300dpi_GreyDeskewBorderBlank", kGreyFilters);
  // The grey sheets with the panel program running beside the driver: the
  // driver registered with it, its dialog open, the page counter following
  // every page; against the same grey row without a panel. The two kinds of
  // row alternate, beginning and ending without the panel, so that a machine
  // whose load changes over the run weighs alike on both: each row with the
  // panel is compared with the mean of the rows just before and after it,
  // and the figures are the medians of the rows.
  if (RowWanted("DuplexA4_300dpi_Grey_WithPanel")) {
    constexpr int kPanelRounds = 5;
    Result result;
    result.name = "DuplexA4_300dpi_Grey_WithPanel";
    result.label = "sides/s, peer: the driver without the panel";
    g_current = result.name;
    std::vector<double> without, with, paired;
    // Each row's first sheet (it carries the batch's start) and median sheet.
    const auto printSheets = [](const char* which, SheetTimes& times) {
      std::printf("  %s: first sheet %.1f ms, median sheet %.1f ms\n", which, times.FirstMs(), times.MedianMs());
    };
    const auto rowWithout = [&] {
      double figure = 0;
      SheetTimes times;
      result.error = DriverSides(entry, modes[0], sheets, figure, times);
      printSheets("without the panel", times);
      without.push_back(figure);
    };
    Launcher launcher;
    if (!entry) {
      result.error = "VZ5280II.dll not loaded";
    } else if (!launcher.Start()) {
      result.error = "the command interpreter that starts the panel did not start";
    } else {
      // A row left out of the figures takes the copy-on-write faults of the
      // helper's start.
      double ignored = 0;
      SheetTimes unused;
      result.error = DriverSides(entry, modes[0], sheets, ignored, unused);
      if (result.error.empty()) rowWithout();
    }
    for (int round = 0; round < kPanelRounds && result.error.empty(); ++round) {
      PanelProgram panel;
      if (!panel.Open(launcher)) {
        result.error = "deskpanel.exe did not come up";
        break;
      }
      double figure = 0;
      SheetTimes times;
      // The operator chooses duplex in the panel, whose side the driver
      // takes at each batch start.
      result.error =
          DriverSides(entry, modes[0], sheets, figure, times, kNoFilters, [&panel] { panel.ChooseDuplex(); });
      printSheets("with the panel", times);
      if (result.error.empty() && panel.Counter() != uint32_t(2 * sheets) % 100000)
        std::printf("note: the panel counted %u sides\n", panel.Counter());
      panel.Close();
      with.push_back(figure);
      if (result.error.empty()) rowWithout();
      if (result.error.empty()) paired.push_back(with.back() / ((without[without.size() - 2] + without.back()) / 2));
    }
    if (result.error.empty()) {
      std::printf("  without the panel:");
      for (double f : without) std::printf(" %.1f", f);
      std::printf(" sides/s\n  with the panel:");
      for (double f : with) std::printf(" %.1f", f);
      std::printf(" sides/s\n  each with the panel against the mean of its neighbours without:");
      for (double r : paired) std::printf(" %.3f", r);
      std::printf("; median %.3f\n", vzbench::Median(paired));
    }
    result.figure = vzbench::Median(with);
    result.peer = vzbench::Median(without);
    PrintRow(result, "without the panel (medians)", sheets);
    g_results.push_back(result);
  }
  // The grey sheets again with the whole process held to one processor, the
  // scanner alone likewise: what the driver costs on one core, where the
  // scanner, the driver's threads and the application take turns.
  if (RowWanted("DuplexA4_300dpi_Grey_OneProcessor")) {
    const std::string name = "DuplexA4_300dpi_Grey_OneProcessor";
    DWORD_PTR process = 0, system = 0;
    const bool known = GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0;
    const DWORD_PTR one = process & (~process + 1);  // the lowest processor the process may use
    Result result;
    if (known && one != 0 && SetProcessAffinityMask(GetCurrentProcess(), one)) {
      result = DriverAgainstAlone(entry, modes[0], sheets, name, "One processor", folder / "alone-one", true);
      SetProcessAffinityMask(GetCurrentProcess(), process);
    } else {
      result.name = name;
      result.error = "the process could not be held to one processor";
    }
    PrintRow(result, "virtual scanner alone", sheets);
    g_results.push_back(result);
  }
  // Last: after this row a driver start with the panel program running was
  // refused as busy.
  filteredRow("FeederA4_300dpi_GreyDeskewBorderBlank", kFeederGreyFilters);
  WriteResults();
  std::error_code ec;
  fs::remove_all(folder, ec);
  // The driver stays loaded: its threads end with the process.
  bool failed = false;
  for (const Result& r : g_results) failed |= !r.error.empty();
  return failed ? 1 : 0;
}
