// The scan-area dialog's preview through PixMain: a fake application gives
// the driver its paint and preview callbacks, a helper thread drags and
// sizes the scan window with mouse messages as a person would, and the
// geometry is read back through PixMain and scanned. With VZ_SCREENS_DIR
// set, a picture of the dialog with the application's image is written
// there (scripts/screens.d/dialogs.sh runs this on a real display).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/tagnumbers.h"
#include "simscanner/tests/scenariofolder.h"
#include "tests/dialogshot.h"
#include "tests/dialogtour.h"
#include "tests/driverdll.h"

namespace {

using namespace dialogtour;

const ScenarioFolder g_scenario("vzpreview-",
                                "model VZ-5280CII\nconnection scsi\nscsi 0 4\nrefill yes\n"
                                "sheet front=text back=grid size=letter count=20\n");

constexpr int kPreviewId = 1000, kUnitsId = 1030, kPreviewButtonId = 1052;

// What the application saw of the driver.
struct FakeApp {
  std::mutex lock;
  int opens = 0, closes = 0, paints = 0, previews = 0;
  std::vector<uint32_t> asked;  // PAINTCB_GET tags in order
  uint32_t zoom = 0;
  uint32_t paintSize = 0;
  RECT paintClient{};
  bool painted = false;
  int previewMode = -1;
  HWND previewWindow = nullptr;
  int32_t openAnswer = 0;
};
FakeApp g_app;

// The application's preview image: a page of grey text lines and a picture,
// its edge drawn so the white sheet shows on a light ground.
void PaintPage(HDC dc, const RECT& r) {
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH edge = CreateSolidBrush(RGB(128, 128, 128));
  FrameRect(dc, &r, edge);
  DeleteObject(edge);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HBRUSH text = CreateSolidBrush(RGB(150, 150, 150));
  for (int line = 0; line < 40; ++line) {
    const int y = r.top + h * (6 + line * 2) / 100;
    if (y > r.top + h * 9 / 10) break;
    const int right = r.left + w * (line % 5 == 4 ? 55 : 88) / 100;
    RECT bar{r.left + w / 10, y, right, y + std::max(1, h / 160)};
    if (line >= 12 && line < 20 && bar.right > r.left + w / 2) bar.right = r.left + w * 45 / 100;
    FillRect(dc, &bar, text);
  }
  HBRUSH photo = CreateSolidBrush(RGB(70, 110, 160));
  RECT picture{r.left + w / 2, r.top + h * 30 / 100, r.left + w * 88 / 100, r.top + h * 46 / 100};
  FillRect(dc, &picture, photo);
  DeleteObject(photo);
  DeleteObject(text);
}

int32_t __stdcall PaintCallback(uint32_t code, uintptr_t param, uintptr_t data) {
  auto* app = reinterpret_cast<FakeApp*>(data);
  std::lock_guard<std::mutex> guard(app->lock);
  switch (code & 0xFFFF) {
    case 1: ++app->opens; return app->openAnswer;
    case 2: ++app->closes; return 0;
    case 3: {
      const uint32_t tag = code >> 16;
      app->asked.push_back(tag);
      if (tag == TAG_XRESOLUTION || tag == TAG_YRESOLUTION) {
        reinterpret_cast<int32_t*>(param)[0] = 100;  // the preview image's 100 dpi
        reinterpret_cast<int32_t*>(param)[1] = 1;
      } else {
        *reinterpret_cast<int32_t*>(param) = tag == TAG_IMAGEWIDTH ? 850 : 1100;
      }
      return 0;
    }
    case 4:
      if ((code >> 16) == 0x1000) app->zoom = static_cast<uint32_t>(param);
      return 0;
    case 5: {
      const auto* rec = reinterpret_cast<const uint32_t*>(param);
      app->paintSize = rec[0];
      app->paintClient = {static_cast<LONG>(rec[2]), static_cast<LONG>(rec[3]), static_cast<LONG>(rec[4]),
                          static_cast<LONG>(rec[5])};
      HDC dc = reinterpret_cast<HDC>(static_cast<intptr_t>(static_cast<int32_t>(rec[1])));
      PaintPage(dc, app->paintClient);
      app->painted = true;
      ++app->paints;
      return 0;
    }
  }
  return 0;
}

void __stdcall PreviewCallback(uintptr_t, HWND window, int32_t mode) {
  std::lock_guard<std::mutex> guard(g_app.lock);
  ++g_app.previews;
  g_app.previewMode = mode;
  g_app.previewWindow = window;
}

HWND ImageWindow(HWND dialog) { return FindWindowExA(GetDlgItem(dialog, kPreviewId), nullptr, "SDKPrevImg", nullptr); }

// A drag with the left button: down, a move on the spot, the move, up, then
// the paint that ends it and a move without the button.
void Drag(HWND img, POINT from, POINT to) {
  SendMessageA(img, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  SendMessageA(img, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  SendMessageA(img, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  SendMessageA(img, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  UpdateWindow(img);
  SendMessageA(img, WM_MOUSEMOVE, 0, MAKELPARAM(to.x, to.y));
}

// Edit fields of the scan-area dialog that show the window's geometry.
constexpr int kXEdit = 1043, kWidthEdit = 1047;

// A drag that must change the field shown: under Wine's display the real
// mouse, whose button is up, may send a move of its own between the
// messages sent here when the preview takes the mouse, and that ends the
// drag as it would for a person; the drag is then made again (at most
// three times, so a drag that never takes still fails).
void DragChanging(HWND dialog, int editId, HWND img, POINT from, POINT to) {
  const std::string before = Text(Child(dialog, editId));
  for (int attempt = 0; attempt < 3; ++attempt) {
    Drag(img, from, to);
    if (Text(Child(dialog, editId)) != before) return;
  }
}

class PreviewTest : public DriverDllTest {
 protected:
  void SetUp() override {
    WritePrivateProfileStringA(DriverSection::kSection, nullptr, nullptr, DriverSection::kIni);
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
    if (HasFatalFailure()) return;
    ASSERT_EQ(SetLong(TAG_SCANTYPE, 3), 0);  // the feeder
    ASSERT_EQ(SetLong(TAG_BITSPERSAMPLE, 8), 0);
    int32_t xres[2] = {};
    ASSERT_EQ(entry(handle, PIX_TAG_GET_RATIONAL, TAG_XRESOLUTION, xres), 0);
    dpi = xres[0] / std::max(xres[1], 1);
    pageWidth = GetLong(TAG_IMAGEWIDTH);
    pageLength = GetLong(TAG_IMAGELENGTH);
    ASSERT_GT(pageWidth, 0);
    ASSERT_GT(pageLength, 0);
    g_app.openAnswer = 0;
    ASSERT_EQ(entry(handle, PIX_DRV_SET_PAINT_CALLBACK, reinterpret_cast<uintptr_t>(&PaintCallback), &g_app), 0);
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    WritePrivateProfileStringA(DriverSection::kSection, nullptr, nullptr, DriverSection::kIni);
  }
  int32_t SetLong(uint16_t tag, intptr_t value) {
    return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(value));
  }
  int32_t GetLong(uint16_t tag) {
    int32_t v = -1;
    EXPECT_EQ(entry(handle, PIX_TAG_GET_LONG, tag, &v), 0);
    return v;
  }
  void WholePage() {
    ASSERT_EQ(SetLong(TAG_XPOSITION, 0), 0);
    ASSERT_EQ(SetLong(TAG_YPOSITION, 0), 0);
    ASSERT_EQ(SetLong(TAG_IMAGEWIDTH, pageWidth), 0);
    ASSERT_EQ(SetLong(TAG_IMAGELENGTH, pageLength), 0);
  }
  // Runs AREADIALOG with the preview wanted while person() acts on it.
  void AreaDialog(const std::function<void(HWND)>& person) {
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> seen{false};
    std::thread helper([&] {
      HWND dialog = WaitDialog(self, kPreviewId);
      if (!dialog) return;
      seen = true;
      person(dialog);
    });
    entry(handle, PIX_DRV_AREA_DIALOG, 0, reinterpret_cast<void*>(uintptr_t{0x8}));
    helper.join();
    ASSERT_TRUE(seen);
  }
  // The page pixel under an inch position, in preview pixels.
  int ToPreview(double inches, int client, int32_t page) const {
    return static_cast<int>(std::lround(inches * dpi * client / page));
  }

  int32_t dpi = 0, pageWidth = 0, pageLength = 0;
};

// A window sized by its bottom-right handle and then moved, with the unit
// picked in the dialog: the pixel tags read through PixMain afterwards hold
// the window the mouse drew, on the unit's grid when it has one (1/8 inch,
// whole millimetres), else the scan pixel under the mouse. Eighths are
// coarser than a preview pixel, so those land exactly; a millimetre is
// finer, so there the value must lie on the grid and within a preview
// pixel and a grid step of the mouse.
TEST_F(PreviewTest, DraggedAndSizedWindowReachesTheTagsInEveryUnit) {
  struct Row {
    int units;
    int gridPerInch;                  // 8, 254 (tenths of a millimetre: whole mm are every 10), 0 none
    double x, y, width, length;       // where the mouse puts the window, inches
    int32_t ex, ey, ewidth, elength;  // exact pixel tags at 200 dpi, or -1
  } rows[] = {
      {1, 8, 1.0, 2.0, 4.25, 5.5, 200, 400, 850, 1100},
      {2, 254, 1.0, 2.0, 4.0, 4.75, -1, -1, -1, -1},
      {0, 0, 1.1, 2.3, 3.7, 4.9, -1, -1, -1, -1},
  };
  ASSERT_EQ(dpi, 200) << "the table's pixels are at 200 dpi";
  // A pixel tag holds a grid value when some whole number of grid steps,
  // truncated to pixels, gives it.
  auto onGrid = [&](int32_t v, int perInch) {
    const int64_t step = perInch == 254 ? 10 : 1;  // millimetres are ten tenths
    const int64_t n = int64_t(std::llround(double(v) * perInch / dpi / step));
    for (int64_t k = n - 1; k <= n + 1; ++k)
      if (k * step * dpi / perInch == v) return true;
    return false;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "units " << r.units);
    WholePage();
    int W = 0, H = 0;
    AreaDialog([&](HWND dialog) {
      PickCombo(dialog, kUnitsId, r.units);
      HWND img = ImageWindow(dialog);
      if (!img) return;
      RECT c{};
      GetClientRect(img, &c);
      W = c.right;
      H = c.bottom;
      const int right = ToPreview(r.width, W, pageWidth), bottom = ToPreview(r.length, H, pageLength);
      DragChanging(dialog, kWidthEdit, img, {W - 2, H - 2}, {right, bottom});
      const POINT middle{right / 2, bottom / 2};
      DragChanging(dialog, kXEdit, img, middle,
                   {middle.x + ToPreview(r.x, W, pageWidth), middle.y + ToPreview(r.y, H, pageLength)});
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    ASSERT_GT(W, 50) << "no image window";
    ASSERT_GT(H, 50);
    // The image has the page's shape.
    EXPECT_NEAR(double(W) / H, double(pageWidth) / pageLength, 0.02);
    const int32_t got[4] = {GetLong(TAG_XPOSITION), GetLong(TAG_YPOSITION), GetLong(TAG_IMAGEWIDTH),
                            GetLong(TAG_IMAGELENGTH)};
    const int32_t exact[4] = {r.ex, r.ey, r.ewidth, r.elength};
    const double asked[4] = {r.x * dpi, r.y * dpi, r.width * dpi, r.length * dpi};
    // One preview pixel in scan pixels, and one grid step.
    const double px[4] = {double(pageWidth) / W, double(pageLength) / H, double(pageWidth) / W, double(pageLength) / H};
    const double step = r.gridPerInch == 254 ? 10.0 * dpi / 254 : (r.gridPerInch ? double(dpi) / r.gridPerInch : 0);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "measure " << i);
      if (exact[i] >= 0) {
        EXPECT_EQ(got[i], exact[i]);
        continue;
      }
      EXPECT_NEAR(got[i], asked[i], px[i] + step + 1);
      if (r.gridPerInch) {
        EXPECT_TRUE(onGrid(got[i], r.gridPerInch)) << got[i] << " is off the grid";
      }
    }
  }
}

// A scan after the dialog delivers exactly the window drawn in it.
TEST_F(PreviewTest, AScanAfterTheDialogScansTheDrawnWindow) {
  WholePage();
  AreaDialog([&](HWND dialog) {
    PickCombo(dialog, kUnitsId, 1);
    HWND img = ImageWindow(dialog);
    if (!img) return;
    RECT c{};
    GetClientRect(img, &c);
    const int right = ToPreview(3.0, c.right, pageWidth), bottom = ToPreview(2.0, c.bottom, pageLength);
    DragChanging(dialog, kWidthEdit, img, {c.right - 2, c.bottom - 2}, {right, bottom});
    DragChanging(dialog, kXEdit, img, {right / 2, bottom / 2},
                 {right / 2 + ToPreview(0.5, c.right, pageWidth), bottom / 2 + ToPreview(1.0, c.bottom, pageLength)});
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(GetLong(TAG_IMAGEWIDTH), 600);
  EXPECT_EQ(GetLong(TAG_IMAGELENGTH), 400);
  int32_t loaded = 0;
  ASSERT_EQ(entry(handle, PIX_DRV_STACK, 1, &loaded), 0);
  ASSERT_EQ(entry(handle, PIX_DRV_SPAGE, 0, nullptr), 0);
  std::vector<uint8_t> page, piece(0x8000);
  for (;;) {
    const int32_t n = entry(handle, PIX_DRV_DATA, piece.size(), piece.data());
    if (n < 0) break;
    page.insert(page.end(), piece.begin(), piece.begin() + n);
  }
  EXPECT_EQ(page.size(), size_t{600} * 400);
}

// The application's paint callback: opened, asked for its image, given the
// zoom, called to paint with the record of the image window, and closed; a
// callback that refuses the open is forgotten.
TEST_F(PreviewTest, TheApplicationPaintsThePreview) {
  {
    std::lock_guard<std::mutex> guard(g_app.lock);
    g_app.opens = g_app.closes = g_app.paints = 0;
    g_app.asked.clear();
    g_app.painted = false;
  }
  RECT client{};
  const char* shots = std::getenv("VZ_SCREENS_DIR");
  WholePage();
  AreaDialog([&](HWND dialog) {
    HWND img = ImageWindow(dialog);
    if (!img) return;
    GetClientRect(img, &client);
    // A window drawn on the page, so the picture shows the outline too.
    DragChanging(dialog, kWidthEdit, img, {client.right - 2, client.bottom - 2},
                 {client.right * 80 / 100, client.bottom * 60 / 100});
    DragChanging(dialog, kXEdit, img, {client.right * 40 / 100, client.bottom * 30 / 100},
                 {client.right * 48 / 100, client.bottom * 38 / 100});
    InvalidateRect(img, nullptr, FALSE);
    UpdateWindow(img);
    if (shots) WriteShot(dialog, std::string(shots) + "\\AREADIALOG_PREVIEW.bmp");
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  {
    std::lock_guard<std::mutex> guard(g_app.lock);
    EXPECT_EQ(g_app.opens, 1);
    EXPECT_EQ(g_app.closes, 1);
    ASSERT_GE(g_app.asked.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(g_app.asked.begin(), g_app.asked.begin() + 4),
              (std::vector<uint32_t>{TAG_XRESOLUTION, TAG_YRESOLUTION, TAG_IMAGEWIDTH, TAG_IMAGELENGTH}));
    // One preview pixel is an image pixel times client width x 200 / (100 x page width).
    const uint32_t numerator = static_cast<uint32_t>((int64_t(client.right) * 200 + 50) / 100);
    EXPECT_EQ(g_app.zoom, (static_cast<uint32_t>(pageWidth & 0xFFFF) << 16) | numerator);
    EXPECT_GE(g_app.paints, 1);
    EXPECT_TRUE(g_app.painted);
    EXPECT_EQ(g_app.paintSize, 40u);
    EXPECT_TRUE(EqualRect(&g_app.paintClient, &client));
  }
  // Refused: the driver forgets the callback and paints the page itself.
  g_app.openAnswer = -1;
  AreaDialog([&](HWND dialog) {
    if (HWND img = ImageWindow(dialog)) UpdateWindow(img);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  g_app.openAnswer = 0;
  const int paintsBefore = g_app.paints;
  AreaDialog([&](HWND dialog) {
    if (HWND img = ImageWindow(dialog)) {
      InvalidateRect(img, nullptr, FALSE);
      UpdateWindow(img);
    }
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(g_app.paints, paintsBefore) << "a refused callback is not called again";
  EXPECT_EQ(g_app.opens, 2);
}

// The preview button of AREADIALOGEX calls the application's preview with
// its mode and window, and the preview repaints with the new image.
TEST_F(PreviewTest, ThePreviewButtonCallsTheApplication) {
  ASSERT_EQ(SetLong(TAG_PREVIEW_CALLBACK, reinterpret_cast<intptr_t>(&PreviewCallback)), 0);
  g_app.previews = 0;
  ExtendedRecord record{nullptr, 1, 0x8, nullptr, nullptr};
  ASSERT_EQ(entry(handle, PIX_DRV_EXTENDED_DIALOG, 0, &record), 0);
  ASSERT_NE(record.hDialog, nullptr);
  HWND outer = record.hDialog;
  const DWORD self = GetCurrentThreadId();
  int paintsBefore = 0, paintsAfter = 0;
  HWND button = nullptr;
  std::atomic<bool> done{false};
  std::thread helper([&] {
    PostMessageA(Child(outer, kPreviewButtonId), BM_CLICK, 0, 0);
    HWND area = WaitDialog(self, kPreviewId, {outer});
    if (area) {
      HWND img = ImageWindow(area);
      if (img) UpdateWindow(img);
      paintsBefore = g_app.paints;
      button = GetDlgItem(area, kPreviewButtonId);
      SendMessageA(Child(area, kPreviewButtonId), BM_CLICK, 0, 0);
      // The repaint may come through the dialog's queue: give it a moment.
      for (int i = 0; i < 100 && g_app.paints == paintsBefore; ++i) {
        if (img) UpdateWindow(img);
        if (g_app.paints == paintsBefore) Sleep(20);
      }
      paintsAfter = g_app.paints;
      PostMessageA(area, WM_COMMAND, IDCANCEL, 0);
      WaitGone(area);
    }
    PostMessageA(outer, WM_COMMAND, IDCANCEL, 0);
    done = true;
  });
  // Served until the outer dialog has taken the helper's last IDCANCEL too:
  // a dialog left open would outlive the record it was opened with.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG msg;
  while ((!done || IsWindow(outer)) && std::chrono::steady_clock::now() < end) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  }
  helper.join();
  EXPECT_EQ(g_app.previews, 1);
  EXPECT_EQ(g_app.previewMode, 0);
  EXPECT_EQ(g_app.previewWindow, button);
  EXPECT_GT(paintsAfter, paintsBefore) << "the preview repaints after the application's preview";
  ASSERT_EQ(SetLong(TAG_PREVIEW_CALLBACK, 0), 0);
}

}  // namespace

namespace {

// The About box of a driver file without a stamp: the certified control
// shows the framed notice, not the animated mark.
TEST_F(PreviewTest, TheAboutBoxOfAnUnstampedDriverShowsTheNotice) {
  const DWORD self = GetCurrentThreadId();
  std::string notice;
  bool groupBox = false, animation = false, shown = false;
  std::thread helper([&] {
    HWND dialog = WaitDialog(self, 1041);
    if (!dialog) return;
    HWND certified = GetDlgItem(dialog, 1041);
    for (HWND w = GetWindow(certified, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
      char cls[64] = {};
      GetClassNameA(w, cls, sizeof cls);
      const std::string name = cls;
      if (name == "Static") {
        notice = Text(w);
        shown = IsWindowVisible(w) != 0;
      }
      if (name == "Button" && (GetWindowLongA(w, GWL_STYLE) & BS_GROUPBOX) == BS_GROUPBOX) groupBox = true;
      if (name == "PixAnimateCtrlNew") animation = true;
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  entry(handle, PIX_DRV_ABOUT, 0, nullptr);
  helper.join();
  EXPECT_EQ(notice,
            "This driver was written to be compatible with ISIS(R) but has not been certified by Velmora Labs.");
  EXPECT_TRUE(shown) << "the notice is on the screen";
  EXPECT_TRUE(groupBox);
  EXPECT_FALSE(animation);
}

}  // namespace
