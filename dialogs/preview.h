// The preview control of the scan-area dialogs and its two kinds of child:
// the image window, which shows the page through the application's paint
// callback and lets the operator edit the scan windows drawn over it, and
// the rulers along its top and left edges. The arithmetic lives in the
// window-free prevgeom, prevlayout, prevedit and prevruler.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dialogs/custctrl.h"
#include "dialogs/prevedit.h"
#include "dialogs/prevgeom.h"
#include "dialogs/prevlayout.h"

class SDKPreviewC;

// The application's paint callback: code, parameter, the application's data.
using SDKPaintCallbackP = int32_t(__stdcall*)(uint32_t code, uintptr_t param, uintptr_t data);
enum : uint32_t { PAINTCB_OPEN = 1, PAINTCB_CLOSE = 2, PAINTCB_GET = 3, PAINTCB_SET = 4, PAINTCB_PAINT = 5 };

// What the paint callback gets with PAINTCB_PAINT.
struct PREVIEWPAINT {
  uint32_t size;      // 40
  uint32_t hdc;       // the paint's device context (GDI handles fit 32 bits)
  int32_t client[4];  // left, top, right, bottom of the image window
  int32_t clip[4];    // clip box of the device context
};
static_assert(sizeof(PREVIEWPAINT) == 40);

// Reads and writes of the window tags the preview works on, cached once per
// control. Window selection saves and restores Window and SubWindow.
class SDKPreviewTagsC {
 public:
  explicit SDKPreviewTagsC(SDKDriverBaseC* driver);
  SDKDriverBaseC* Driver() const { return m_d; }

  long Window();
  long SubWindow();
  void Select(long window, long sub);  // sets Window, then SubWindow
  // Front and back counts (absent tags have none) and their largest values.
  vz::dialogs::preview::WindowCounts Counts();
  void SetCount(bool back, long count);
  long SubWindowCount();  // 0 when absent
  void SetSubWindowCount(long count);
  long LargestSubWindow();
  long Units();
  bool Snap();
  vz::dialogs::preview::Measures ReadMeasures();
  // The scan rectangle of the selected window from its inch tags (the pixel
  // tags give the same, but each of their reads gathers the whole geometry
  // anew, too slow for every refresh of a drag).
  vz::dialogs::preview::Rect ScanRect(const SDKRationalC& xres, const SDKRationalC& yres);
  void SetX(const SDKRationalC& v);
  void SetRest(const vz::dialogs::preview::Measures& m);  // y, width, length
  SDKRationalC X();
  // Window 0 with the largest width and length the inch tags allow.
  void ResetToPage();
  long LargestLong(SDKTagBaseC* tag);

  SDKTagBaseC *m_window = nullptr, *m_sub = nullptr, *m_front = nullptr, *m_back = nullptr, *m_subCount = nullptr;
  SDKTagBaseC *m_xInch = nullptr, *m_yInch = nullptr, *m_wInch = nullptr, *m_lInch = nullptr;
  SDKTagBaseC *m_units = nullptr, *m_snap = nullptr, *m_xRes = nullptr, *m_yRes = nullptr;

 private:
  SDKDriverBaseC* m_d;
};

// Puts Window and SubWindow back as they were when it goes.
class SDKWindowSaveC {
 public:
  explicit SDKWindowSaveC(SDKPreviewTagsC& t, bool active = true);
  ~SDKWindowSaveC();
  SDKWindowSaveC(const SDKWindowSaveC&) = delete;
  SDKWindowSaveC& operator=(const SDKWindowSaveC&) = delete;

 private:
  SDKPreviewTagsC& m_t;
  bool m_active;
  long m_window = 0, m_sub = 0;
};

class SDKRulerC {
 public:
  explicit SDKRulerC(SDKPreviewC* owner) : m_owner(owner) {}
  ~SDKRulerC();
  void Update();
  void Paint(HDC dc);
  void SetCursorMark(int x, int y);
  void MarkRect(const vz::dialogs::preview::Rect* r);

  HWND m_hWnd = nullptr;
  SDKPreviewC* m_owner;
  bool m_bHorizontal = false;

 private:
  void DrawScale(HDC dc);
  void DrawMarkLine(HDC dc, int position);
  int m_nCursor = -1;
  int m_nStart = 0, m_nEnd = 0;
  vz::dialogs::preview::Rect m_mark{-1, -1, -1, -1};
  long m_nUnit = -1;
  int64_t m_nPageWidth = -1, m_nPageLength = -1;
};

class SDKPrevImgC {
 public:
  explicit SDKPrevImgC(SDKPreviewC* owner);
  ~SDKPrevImgC();
  void Update();

  // Window messages.
  void Create();
  void OnPaint();
  void OnButtonDown(int x, int y, WPARAM keys);
  void OnMouseMove(int x, int y, WPARAM keys);
  void OnButtonUp(int x, int y);
  void OnKillFocus();

  // Keyboard commands of the preview control.
  void Navigate(vz::dialogs::preview::NavDirection dir, vz::dialogs::preview::NavKind kind);
  void DuplicateWindow();
  void AddSubWindow();
  void DeleteSelection();

  // Conversions.
  vz::dialogs::preview::Rect WindowToScanRect(long w, long s);
  vz::dialogs::preview::Rect ScanToPreviewRect(const vz::dialogs::preview::Rect& r);
  vz::dialogs::preview::Rect PreviewToScanRect(const vz::dialogs::preview::Rect& p, bool sizeFromRect);
  // Writes a scan rectangle into the window's inch tags (snapped when asked).
  void WriteWindowToTags(vz::dialogs::preview::Rect r, long w, long s, bool keepWidth);

  HWND m_hWnd = nullptr;
  SDKPreviewC* m_owner;
  int m_nSelected = 1, m_nSelectedSub = 0;

 private:
  SDKPreviewTagsC& Tags();
  SDKDriverBaseC* Driver();
  bool Fixed() const;
  int ClientWidth() const { return m_client.right; }
  int ClientHeight() const { return m_client.bottom; }
  void SetupPaintCallback();
  SDKPaintCallbackP Callback();
  void PaintWindows(HDC dc);
  void PaintWindow(HDC dc, long w);
  void PaintSubWindows(HDC dc, const vz::dialogs::preview::Rect& p, long w);
  void DrawHandles(HDC dc, const vz::dialogs::preview::Rect& p, bool mark);
  void MarkRulers(const vz::dialogs::preview::Rect* r);
  vz::dialogs::preview::HitModel BuildHitModel();
  vz::dialogs::preview::Hit HitTest(int x, int y, bool withSubs);
  void SetCursorFor(uint32_t flags);
  void MoveStep(long w);
  void SizeStep(long w);
  void SubWindowStep();
  void AfterStep(long w, const vz::dialogs::preview::Rect& written);
  void FinishNewWindow(HDC dc);
  void ResetWindowToPage(long w, long s);
  void SelectWindow(long w, long s);
  void InvalidateWindow(long w, long s);
  void InvalidateChangedWindows();
  void CacheWindowRects();
  void RepaintAll();
  std::vector<std::pair<long, vz::dialogs::preview::Rect>> AllWindows();

  HFONT m_hLabelFont = nullptr;
  bool m_bOwnFont = false;
  bool m_bRefreshAfterPaint = false;
  int m_nWriting = 0;  // inside WriteWindowToTags
  HPEN m_hOutlinePen = nullptr;
  RECT m_client{};
  vz::dialogs::preview::Rect m_scratch;
  vz::dialogs::preview::DragMachine m_drag;
  vz::dialogs::preview::Point m_grab;
  int m_nLabelWidth = 0, m_nSubLabelWidth = 0;
  std::vector<std::pair<long, vz::dialogs::preview::Rect>> m_cache;
};

class SDKPreviewC : public SDKCustCtrlC {
 public:
  SDKPreviewC();
  ~SDKPreviewC() override;
  void ParseText(const std::string& text) override;
  void Refresh() override;

  LRESULT OnCreate(HWND window, LPARAM lParam);
  void Layout(bool force);
  // Whether the children must update: the application's preview ran, or a
  // window, the resolution, the unit or the dialog changed since the last
  // refresh. Remembers what it compared.
  bool HasChanged();
  // The keyboard of the control: true when the key is swallowed.
  bool OnKey(unsigned key, bool isChar);

  SDKPreviewTagsC& Tags() { return *m_tags; }

  std::unique_ptr<SDKPreviewTagsC> m_tags;
  std::unique_ptr<SDKPrevImgC> m_pImage;
  std::unique_ptr<SDKRulerC> m_pHRuler, m_pVRuler;
  HWND m_hImage = nullptr, m_hHRuler = nullptr, m_hVRuler = nullptr;
  vz::dialogs::preview::Rect m_own, m_image, m_vRuler, m_hRuler;
  RECT m_dialogAtLayout{}, m_dialogAtCreation{};
  bool m_bAutoSize = false;
  bool m_bNoPreview = false;  // the dialog flags did not ask for the preview
  bool m_bRulers = false, m_bFixedWindows = false;
  int m_nRulerSize = vz::dialogs::preview::kRulerSize;
  SDKRationalC m_rXResolution{1}, m_rYResolution{1};
  int64_t m_nPageWidth = 0, m_nPageLength = 0;

 private:
  void PlaceChildren(const vz::dialogs::preview::Rect& r);
  struct State {
    long window = 0, sub = 0, front = 0, back = 0, units = 0, snap = 0;
    std::vector<vz::dialogs::preview::Rect> rects;
    long xn = 0, xd = 0, yn = 0, yd = 0;
    long maxWidth = 0, maxLength = 0;
    RECT dialog{};
    uintptr_t paintData = 0;
    bool operator==(const State& o) const;
  };
  State Snapshot();
  std::optional<State> m_state;
};
