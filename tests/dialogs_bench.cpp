// The dialogs' speed and their soak, through PixMain under Wine (a program,
// not a test):
//   dialogs_bench.exe [bench] [--benchmark_out=FILE]
//                                opening SETDIALOG, and one tag write per
//                                step (a scroll-bar drag) with the settings
//                                and the advanced settings open, each against
//                                the bare round trip of a window message;
//                                FILE receives the medians in the JSON form
//                                of Google Benchmark for scripts/bench
//   dialogs_bench.exe soak [N]   every dialog opened and closed N times (OK
//                                and Cancel alternately, default 200): GDI
//                                objects by handle and kind, windows, kernel
//                                handles and memory after the first round and
//                                after the last; fails on any growth (the
//                                test command runs a few rounds)
//   dialogs_bench.exe only open|drag|paced|more|pacedmore [N]
//                                one step alone, N times, for a profiler:
//                                opening SETDIALOG, a write with SETDIALOG
//                                open, or a write with EXTENDEDDIALOG and
//                                MOREDIALOG open (paced: each step's
//                                painting done before the next)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <psapi.h>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "tests/benchmedian.h"
#include "tests/dialogtour.h"

using namespace dialogtour;
using Clock = std::chrono::steady_clock;

using vzbench::Median;
using vzbench::Ms;

namespace {

struct Driver {
  HMODULE module = nullptr;
  SDKEntryProc entry = nullptr;
  uintptr_t handle = 0;
  bool Open() {
    module = LoadLibraryA("VZ5280II.dll");
    if (!module) return false;
    entry = reinterpret_cast<SDKEntryProc>(GetProcAddress(module, "PixMain"));
    SDKDriverLink link{entry, 0, 0, 0};
    if (!entry || entry(0, PIX_DRV_NDRIVER, 0, &link) != 0) return false;
    handle = link.hDriver;
    return entry(handle, PIX_DRV_SDRIVER, 0, nullptr) == 0;
  }
  ~Driver() {
    if (handle) entry(handle, PIX_DRV_EDRIVER, 0, nullptr);
    if (module) FreeLibrary(module);
  }
};

// Paints a dialog's pending updates on the thread that runs the dialog, so
// the answer comes once the painting is done (RedrawWindow called from
// another thread does not wait for it).
class PainterC {
 public:
  void Paint(const std::vector<HWND>& dialogs) const {
    m_thread.Run([&dialogs] {
      for (HWND dialog : dialogs) RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
  }

 private:
  ThreadCallerC m_thread;
};

// Drags a scroll bar of the dialog one step at a time, timing each write
// (the message returns once the tag is set and every control refreshed).
// With a painter, the dialog then paints what the step changed before the
// next step begins, as between the mouse moves of a real drag, and that
// painting is timed apart (write + painting: the step until it shows);
// without, the steps follow back to back and each may wait for the
// painting the one before it left. The painter paints every open dialog
// (the dragged one if none is given).
std::vector<double> Drag(HWND dialog, int scrollId, int steps, const PainterC* painter = nullptr,
                         std::vector<double>* paints = nullptr, std::vector<HWND> shown = {}) {
  if (shown.empty()) shown.push_back(dialog);
  std::vector<double> times;
  HWND scroll = GetDlgItem(dialog, scrollId);
  for (int i = 0; i < steps; ++i) {
    const auto t0 = Clock::now();
    SendMessageA(scroll, WM_HSCROLL, (i / 10) % 2 ? SB_LINELEFT : SB_LINERIGHT, 0);
    times.push_back(Ms(Clock::now() - t0));
    if (painter && paints) {
      const auto p0 = Clock::now();
      painter->Paint(shown);
      paints->push_back(Ms(Clock::now() - p0));
    }
  }
  return times;
}

// The sums of two series sample by sample.
std::vector<double> Sums(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> s;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) s.push_back(a[i] + b[i]);
  return s;
}

// The floor: the same cross-thread round trip of a message that does nothing.
std::vector<double> Floor(HWND dialog, int steps) {
  std::vector<double> times;
  HWND ok = GetDlgItem(dialog, IDOK);
  for (int i = 0; i < steps; ++i) {
    const auto t0 = Clock::now();
    SendMessageA(ok, WM_GETTEXTLENGTH, 0, 0);
    times.push_back(Ms(Clock::now() - t0));
  }
  return times;
}

// One row of scripts/bench's table: figure, floor (or none) and ratio.
struct Row {
  const char* name;
  double figure, floor;
  const char* label;
};

void WriteJson(const std::string& path, const std::vector<Row>& rows) {
  std::ofstream f(path);
  f << "{\n  \"benchmarks\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    f << (i ? "," : "") << "\n    {\"name\": \"" << r.name
      << "\", \"run_type\": \"iteration\", \"figure\": " << r.figure;
    if (r.floor > 0) f << ", \"peer\": " << r.floor << ", \"ratio\": " << r.figure / r.floor;
    f << ", \"label\": \"" << r.label << "\"}";
  }
  f << "\n  ]\n}\n";
}

// The same-run floor of the open: the window tree of the driver's SETDIALOG
// as it stands once shown (every window's class, styles, place, text, id,
// font and list entries), made again with plain window calls and no driver
// in between. The custom controls become windows of look-alike classes that
// do nothing of their own; their children are the same standard controls.
struct PeerWindow {
  std::string cls, text;
  DWORD style = 0, exStyle = 0;
  RECT rect{};  // in the parent's client coordinates
  int id = 0;
  std::vector<std::string> entries;  // a combo box's list
  int selected = -1;
  std::vector<PeerWindow> children;
};

struct PeerDialog {
  PeerWindow frame;
  LOGFONTA font{};
  size_t windows = 0;
};

bool IsCustomClass(const std::string& cls) { return cls.rfind("SDK", 0) == 0 || cls == "PixAnimateCtrlNew"; }

PeerWindow Snapshot(HWND w, HWND parent, size_t& count) {
  ++count;
  PeerWindow p;
  char text[256] = {};
  GetClassNameA(w, text, sizeof text);
  p.cls = text;
  text[0] = '\0';
  GetWindowTextA(w, text, sizeof text);
  p.text = text;
  p.style = static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE));
  p.exStyle = static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE));
  p.id = GetDlgCtrlID(w);
  GetWindowRect(w, &p.rect);
  if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&p.rect), 2);
  if (_stricmp(p.cls.c_str(), "ComboBox") == 0) {
    RECT dropped{};
    if (SendMessageA(w, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)))
      p.rect.bottom = p.rect.top + (dropped.bottom - dropped.top);
    const LRESULT n = SendMessageA(w, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char entry[256] = {};
      if (SendMessageA(w, CB_GETLBTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof entry))
        SendMessageA(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
      p.entries.push_back(entry);
    }
    p.selected = static_cast<int>(SendMessageA(w, CB_GETCURSEL, 0, 0));
  }
  // The standard controls make their own inner windows.
  if (!parent || IsCustomClass(p.cls))
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) p.children.push_back(Snapshot(c, w, count));
  return p;
}

PeerDialog SnapshotDialog(HWND dialog) {
  PeerDialog d;
  d.frame = Snapshot(dialog, nullptr, d.windows);
  if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)))
    GetObjectA(font, sizeof d.font, &d.font);
  return d;
}

std::string PeerClass(const std::string& cls) { return IsCustomClass(cls) ? "Peer" + cls : cls; }

void RegisterPeerClasses(const PeerWindow& w) {
  for (const PeerWindow& c : w.children) {
    if (IsCustomClass(c.cls)) {
      const std::string name = PeerClass(c.cls);
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
      wc.lpszClassName = name.c_str();
      RegisterClassA(&wc);  // once per name; a second registration fails harmlessly
    }
    RegisterPeerClasses(c);
  }
}

void MakePeerChildren(const PeerWindow& w, HWND parent, HFONT font) {
  for (const PeerWindow& c : w.children) {
    HWND made =
        CreateWindowExA(c.exStyle, PeerClass(c.cls).c_str(), c.text.c_str(), c.style, c.rect.left, c.rect.top,
                        c.rect.right - c.rect.left, c.rect.bottom - c.rect.top, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), GetModuleHandleA(nullptr), nullptr);
    if (!made) continue;
    SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const std::string& e : c.entries) SendMessageA(made, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    if (c.selected >= 0) SendMessageA(made, CB_SETCURSEL, c.selected, 0);
    MakePeerChildren(c, made, font);
  }
}

// Makes the peer dialog hidden, then shows it; the window and its font are
// for the caller to destroy.
HWND MakePeerDialog(const PeerDialog& d, HFONT& font) {
  font = CreateFontIndirectA(&d.font);
  const PeerWindow& f = d.frame;
  HWND dialog = CreateWindowExA(f.exStyle, "#32770", f.text.c_str(), f.style & ~WS_VISIBLE, f.rect.left, f.rect.top,
                                f.rect.right - f.rect.left, f.rect.bottom - f.rect.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!dialog) return nullptr;
  SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  MakePeerChildren(f, dialog, font);
  ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// Times a dialog open as the benchmark does: from the call on this thread
// until a helper thread finds the dialog shown; the helper then closes it.
template <class Open>
double TimeUntilShown(DWORD self, Open&& open) {
  Clock::time_point t0;
  double shown = 0;
  std::thread helper([&] {
    HWND dialog = nullptr;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!dialog && Clock::now() < end) {
      dialog = FindDialog(self, 1028);
      if (!dialog) Sleep(0);
    }
    shown = Ms(Clock::now() - t0);
    if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  t0 = Clock::now();
  open();
  helper.join();
  return shown;
}

int Bench(const std::string& out) {
  Driver d;
  if (!d.Open()) {
    std::printf("cannot start the driver\n");
    return 1;
  }
  const DWORD self = GetCurrentThreadId();
  // Opening SETDIALOG: from the message to the dialog on screen; each open
  // is followed by the peer's (the same windows made with plain calls).
  PeerDialog peer;
  {
    std::thread helper([&] {
      if (HWND dialog = WaitDialog(self, 1028)) {
        peer = SnapshotDialog(dialog);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    });
    d.entry(d.handle, PIX_DRV_SET_DIALOG, 0, nullptr);  // the first also registers the classes
    helper.join();
  }
  RegisterPeerClasses(peer.frame);
  std::vector<double> opens, peerOpens;
  for (int i = 0; i < 20; ++i) {
    opens.push_back(TimeUntilShown(self, [&] { d.entry(d.handle, PIX_DRV_SET_DIALOG, 0, nullptr); }));
    HWND made = nullptr;
    HFONT font = nullptr;
    peerOpens.push_back(TimeUntilShown(self, [&] { made = MakePeerDialog(peer, font); }));
    if (made) DestroyWindow(made);
    if (font) DeleteObject(font);
  }

  // Writes with SETDIALOG alone, and with the modeless twin of SETDIALOG and
  // MOREDIALOG open at once.
  std::vector<double> alone, paced, paints, both, bothPaced, bothPaints, floor, refreshOnly;
  const PainterC painter;
  {
    std::thread helper([&] {
      HWND dialog = WaitDialog(self, 1028);
      if (!dialog) return;
      alone = Drag(dialog, 1023, 400);
      paced = Drag(dialog, 1023, 400, &painter, &paints);
      // Where the time goes: a full refresh of every control alone (a tick
      // of the dialog's timer).
      HWND timer = GetDlgItem(dialog, 1041);
      for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        SendMessageA(timer, WM_TIMER, 1, 0);
        refreshOnly.push_back(Ms(Clock::now() - t0));
      }
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    d.entry(d.handle, PIX_DRV_SET_DIALOG, 0, nullptr);
    helper.join();
  }
  ExtendedRecord record{nullptr, 1, 0, nullptr, nullptr};
  d.entry(d.handle, PIX_DRV_EXTENDED_DIALOG, 0, &record);
  if (record.hDialog) {
    HWND extended = record.hDialog;
    std::thread helper([&] {
      HWND more = WaitDialog(self, 1062, {extended});
      if (!more) return;
      floor = Floor(more, 400);
      both = Drag(extended, 1023, 400);
      bothPaced = Drag(extended, 1023, 400, &painter, &bothPaints, {extended, more});
      PostMessageA(more, WM_COMMAND, IDCANCEL, 0);
    });
    d.entry(d.handle, PIX_DRV_SET_MORE, 0, nullptr);
    helper.join();
    SendMessageA(extended, WM_COMMAND, IDCANCEL, 0);
  }
  const double floorMs = Median(floor);
  std::printf("%-44s %10s %10s %8s\n", "dialogs (median ms)", "figure", "floor", "ratio");
  const double peerMs = Median(peerOpens);
  std::printf("%-44s %10.3f %10.3f %8.2f  (goal <= 100 ms)\n", "open SETDIALOG until shown", Median(opens), peerMs,
              peerMs > 0 ? Median(opens) / peerMs : 0);
  std::printf("%-44s %10.3f %10s %8s  (%zu windows)\n", "  floor: the same windows made with plain calls", peerMs, "-",
              "-", peer.windows);
  std::printf("%-44s %10.3f %10.3f %8.1f  (goal <= 2 ms)\n", "write + refresh, SETDIALOG open", Median(alone), floorMs,
              floorMs > 0 ? Median(alone) / floorMs : 0);
  std::printf("%-44s %10.3f %10.3f %8.1f  (goal <= 2 ms)\n", "  the same, each after the last one's painting",
              Median(paced), floorMs, floorMs > 0 ? Median(paced) / floorMs : 0);
  std::printf("%-44s %10.3f %10s %8s\n", "  the painting after a write", Median(paints), "-", "-");
  std::printf("%-44s %10.3f %10.3f %8.1f\n", "  write + refresh + painting (until shown)", Median(Sums(paced, paints)),
              floorMs, floorMs > 0 ? Median(Sums(paced, paints)) / floorMs : 0);
  std::printf("%-44s %10.3f %10.3f %8.1f\n", "  a full refresh, SETDIALOG open", Median(refreshOnly), floorMs,
              floorMs > 0 ? Median(refreshOnly) / floorMs : 0);
  std::printf("%-44s %10.3f %10.3f %8.1f  (goal <= 2 ms)\n", "write + refresh, EXTENDEDDIALOG + MOREDIALOG",
              Median(both), floorMs, floorMs > 0 ? Median(both) / floorMs : 0);
  std::printf("%-44s %10.3f %10.3f %8.1f  (goal <= 2 ms)\n", "  the same, each after the last one's painting",
              Median(bothPaced), floorMs, floorMs > 0 ? Median(bothPaced) / floorMs : 0);
  std::printf("%-44s %10.3f %10s %8s\n", "  the painting after a write", Median(bothPaints), "-", "-");
  if (!out.empty()) {
    const char* peer = "ms (goal <= 2), peer: an empty message round trip";
    WriteJson(out, {{"open SETDIALOG until shown (ms)", Median(opens), peerMs,
                     "ms (goal <= 100), peer: the same windows made with plain calls"},
                    {"write + refresh, SETDIALOG open (ms)", Median(alone), floorMs, peer},
                    {"write + refresh after the last painting, SETDIALOG open (ms)", Median(paced), floorMs, peer},
                    {"painting after a write, SETDIALOG open (ms)", Median(paints), 0, "ms"},
                    {"write + refresh + painting, SETDIALOG open (ms)", Median(Sums(paced, paints)), floorMs,
                     "ms, peer: an empty message round trip"},
                    {"full refresh, SETDIALOG open (ms)", Median(refreshOnly), floorMs,
                     "ms, peer: an empty message round trip"},
                    {"write + refresh, EXTENDEDDIALOG + MOREDIALOG (ms)", Median(both), floorMs, peer},
                    {"write + refresh after the last painting, EXTENDEDDIALOG + MOREDIALOG (ms)", Median(bothPaced),
                     floorMs, peer},
                    {"painting after a write, EXTENDEDDIALOG + MOREDIALOG (ms)", Median(bothPaints), 0, "ms"}});
  }
  return alone.empty() || both.empty() || bothPaced.empty() || opens.empty() || peer.windows == 0 ? 1 : 0;
}

// One kind of step alone, repeated, so that a profile of the run shows that
// step and not the others.
int Only(const std::string& what, int steps) {
  Driver d;
  if (!d.Open()) {
    std::printf("cannot start the driver\n");
    return 1;
  }
  const DWORD self = GetCurrentThreadId();
  const PainterC painter;
  std::vector<double> times;
  if (what == "open") {
    for (int i = 0; i < steps; ++i) {
      const auto t0 = Clock::now();
      std::thread helper([&] {
        if (HWND dialog = WaitDialog(self, 1028)) {
          times.push_back(Ms(Clock::now() - t0));
          PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
      });
      d.entry(d.handle, PIX_DRV_SET_DIALOG, 0, nullptr);
      helper.join();
    }
  } else if (what == "drag" || what == "paced") {
    std::thread helper([&] {
      HWND dialog = WaitDialog(self, 1028);
      if (!dialog) return;
      std::vector<double> paints;
      times = Drag(dialog, 1023, steps, what == "paced" ? &painter : nullptr, &paints);
      if (!paints.empty()) std::printf("painting after each step: median %.3f ms\n", Median(paints));
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    d.entry(d.handle, PIX_DRV_SET_DIALOG, 0, nullptr);
    helper.join();
  } else if (what == "more" || what == "pacedmore") {
    ExtendedRecord record{nullptr, 1, 0, nullptr, nullptr};
    d.entry(d.handle, PIX_DRV_EXTENDED_DIALOG, 0, &record);
    if (HWND extended = record.hDialog) {
      std::thread helper([&] {
        HWND more = WaitDialog(self, 1062, {extended});
        if (!more) return;
        std::vector<double> paints;
        times = Drag(extended, 1023, steps, what == "pacedmore" ? &painter : nullptr, &paints, {extended, more});
        if (!paints.empty()) std::printf("painting after each step: median %.3f ms\n", Median(paints));
        PostMessageA(more, WM_COMMAND, IDCANCEL, 0);
      });
      d.entry(d.handle, PIX_DRV_SET_MORE, 0, nullptr);
      helper.join();
      SendMessageA(extended, WM_COMMAND, IDCANCEL, 0);
    }
  }
  std::printf("%s: %zu steps, median %.3f ms\n", what.c_str(), times.size(), Median(times));
  return times.empty() ? 1 : 0;
}

// What the process holds, counted where the platform can count it: GDI
// objects by handle (GetGuiResources answers 0 under Wine), by kind; the
// process's windows, top-level and children; its kernel handles; its
// private memory.
struct Usage {
  DWORD handles = 0, windows = 0;
  std::map<DWORD, int> gdi;  // objects by GetObjectType kind
  SIZE_T privateBytes = 0;
  int Gdi() const {
    int n = 0;
    for (const auto& [kind, count] : gdi) n += count;
    return n;
  }
};

const char* GdiKindName(DWORD kind) {
  switch (kind) {
    case OBJ_PEN: return "pens";
    case OBJ_BRUSH: return "brushes";
    case OBJ_DC: return "DCs";
    case OBJ_PAL: return "palettes";
    case OBJ_FONT: return "fonts";
    case OBJ_BITMAP: return "bitmaps";
    case OBJ_REGION: return "regions";
    case OBJ_MEMDC: return "memory DCs";
    case OBJ_EXTPEN: return "pens (ext)";
    case OBJ_ENHMETADC: return "metafile DCs";
    case OBJ_ENHMETAFILE: return "metafiles";
    default: return "other";
  }
}

// Every GDI handle of the process: the table's index is the handle's low
// word, and a handle without its high word names whatever object the slot
// holds.
std::map<DWORD, int> CountGdiObjects() {
  std::map<DWORD, int> kinds;
  for (uintptr_t index = 1; index <= 0xFFFF; ++index)
    if (const DWORD kind = GetObjectType(reinterpret_cast<HGDIOBJ>(index))) ++kinds[kind];
  return kinds;
}

int CountWindows() {
  int count = 0;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId()) return TRUE;
        int& n = *reinterpret_cast<int*>(p);
        ++n;
        EnumChildWindows(
            w,
            [](HWND, LPARAM q) -> BOOL {
              ++*reinterpret_cast<int*>(q);
              return TRUE;
            },
            p);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// The process's kernel handles: Wine answers no count, so every handle
// value is asked for (they are multiples of 4, given lowest first).
DWORD CountKernelHandles() {
  DWORD count = 0, flags = 0;
  for (uintptr_t value = 4; value < 0x10000; value += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  return count;
}

Usage Measure() {
  Usage u;
  u.handles = CountKernelHandles();
  u.gdi = CountGdiObjects();
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
  // Wine leaves the private usage 0; the page-file usage is the same figure.
  u.privateBytes = pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
  u.windows = static_cast<DWORD>(CountWindows());
  return u;
}

// The classes of this process's top-level windows, counted.
std::string WindowClasses() {
  std::string all;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId()) return TRUE;
        char cls[64] = {};
        GetClassNameA(w, cls, sizeof cls);
        *reinterpret_cast<std::string*>(p) += std::string(cls) + (IsWindowVisible(w) ? "+ " : "- ");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

void Print(const char* when, const Usage& u) {
  std::printf("%-18s handles %5lu  GDI %5d  windows %5lu  private %8.1f KB  (", when, u.handles, u.Gdi(), u.windows,
              u.privateBytes / 1024.0);
  for (const auto& [kind, count] : u.gdi) std::printf(" %s %d", GdiKindName(kind), count);
  std::printf(" )\n");
}

// What grew from one measure to another, one line each; empty when nothing
// did. Memory moves by a few megabytes as the heap settles (seen both ways
// over 200 rounds): it counts as growth beyond 4 MB, or beyond 16 KB a
// round on average over a long soak.
std::vector<std::string> Growth(const Usage& first, const Usage& last, int rounds) {
  std::vector<std::string> grew;
  char line[160];
  if (last.handles > first.handles) {
    std::snprintf(line, sizeof line, "kernel handles %lu -> %lu", first.handles, last.handles);
    grew.push_back(line);
  }
  if (last.windows > first.windows) {
    std::snprintf(line, sizeof line, "windows %lu -> %lu", first.windows, last.windows);
    grew.push_back(line);
  }
  std::set<DWORD> kinds;
  for (const auto& [kind, count] : first.gdi) kinds.insert(kind);
  for (const auto& [kind, count] : last.gdi) kinds.insert(kind);
  for (DWORD kind : kinds) {
    const auto before = first.gdi.find(kind), after = last.gdi.find(kind);
    const int a = before == first.gdi.end() ? 0 : before->second, b = after == last.gdi.end() ? 0 : after->second;
    if (b > a) {
      std::snprintf(line, sizeof line, "GDI %s %d -> %d", GdiKindName(kind), a, b);
      grew.push_back(line);
    }
  }
  const SIZE_T allowance = std::max<SIZE_T>(4 * 1024 * 1024, SIZE_T(16 * 1024) * SIZE_T(std::max(rounds - 1, 0)));
  if (last.privateBytes > first.privateBytes + allowance) {
    std::snprintf(line, sizeof line, "private memory %.1f KB -> %.1f KB", first.privateBytes / 1024.0,
                  last.privateBytes / 1024.0);
    grew.push_back(line);
  }
  return grew;
}

// Wine keeps a cache of window DCs that grows with the number a process has
// used at once (and stays); 64 taken at once and given back fill it before
// the soak's first measure, so it is not counted as the dialogs' growth.
void FillWindowDcCache() {
  std::vector<HWND> windows;
  std::vector<HDC> dcs;
  for (int i = 0; i < 64; ++i)
    if (HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
      windows.push_back(w);
      dcs.push_back(GetDC(w));
    }
  for (size_t i = 0; i < windows.size(); ++i) {
    ReleaseDC(windows[i], dcs[i]);
    DestroyWindow(windows[i]);
  }
}

// Every dialog opened and closed `rounds` times (OK and Cancel in turn);
// fails when a dialog did not show or anything the process holds grew
// beyond what the first round left.
int Soak(int rounds) {
  Driver d;
  if (!d.Open()) {
    std::printf("cannot start the driver\n");
    return 1;
  }
  FillWindowDcCache();
  Usage first{};
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int missed = 0;
  const char* only = std::getenv("VZ_SOAK_ONLY");
  const auto t0 = Clock::now();
  for (int round = 1; round <= rounds; ++round) {
    for (const Stop& stop : Stops()) {
      if (only && std::strcmp(only, stop.name) != 0) continue;
      try {
        if (!Visit(
                d.entry, d.handle, stop, [](HWND) {}, round % 2 ? IDOK : IDCANCEL))
          ++missed;
      } catch (const std::system_error& e) {
        // A helper thread that cannot be started says the process ran out
        // of something: the soak's finding, told with where it came.
        std::printf("soak: round %d, %s: %s\n", round, stop.name, e.what());
        Print("then", Measure());
        return 1;
      }
    }
    // The first measure once each dialog has closed both ways (OK, then
    // Cancel): what the platform makes on first use is in it.
    if (round == std::min(rounds, 2)) first = Measure();
    if (round % 20 == 0) {
      char when[32];
      std::snprintf(when, sizeof when, "after round %d", round);
      Print(when, Measure());
    }
  }
  const Usage last = Measure();
  std::printf("soak: %d rounds of %s in %.1f s, %d not shown\n", rounds, only ? only : "every dialog",
              Ms(Clock::now() - t0) / 1000.0, missed);
  Print(rounds >= 2 ? "after round 2" : "after round 1", first);
  Print("after the last", last);
  if (std::getenv("VZ_SOAK_CLASSES")) std::printf("top windows: %s\n", WindowClasses().c_str());
  const std::vector<std::string> grew = Growth(first, last, rounds);
  for (const std::string& g : grew) std::printf("soak: grows: %s\n", g.c_str());
  std::printf("soak: %s\n", grew.empty() ? "steady" : "GROWS");
  return grew.empty() && missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  _putenv("VZ_UNATTENDED=1");
  if (argc >= 2 && std::strcmp(argv[1], "soak") == 0) return Soak(argc >= 3 ? std::atoi(argv[2]) : 200);
  if (argc >= 3 && std::strcmp(argv[1], "only") == 0) return Only(argv[2], argc >= 4 ? std::atoi(argv[3]) : 400);
  std::string out;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_out=", 16) == 0) out = argv[i] + 16;
  return Bench(out);
}
