/*
 * Registers window classes whose procedures paint icons or the masked scanner picture.
 * RegisterPictureControls stores the module instance before registering, because the procedures
 * load their resources with it later. It must run before a dialog whose template names these
 * classes is created. Icon classes share one template procedure, while each picture window owns
 * its two bitmaps through its user data. Sizes come from the whole-number helpers in
 * picturescale.h.
 */
#include "service/pictures.h"

#include "service/picturescale.h"
#include "service/toolres.h"

namespace vz::svc {

namespace {

HINSTANCE g_pictureInstance = nullptr;

void PaintIcon(HWND wnd, HICON icon) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  RECT client;
  GetClientRect(wnd, &client);
  const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  // Only the width counts: a 32-pixel icon in a client area 100 wide gives 3 and is drawn 96 wide.
  const int n = IconScale(client.right, cx);
  if (n <= 1)
    DrawIcon(dc, 0, 0, icon);
  else
    DrawIconEx(dc, 0, 0, icon, n * cx, n * cy, 0, GetSysColorBrush(COLOR_BTNFACE), DI_IMAGE);
  EndPaint(wnd, &ps);
}

template <int Id>
LRESULT CALLBACK IconProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    // Each Id makes its own function with its own static, so an icon is loaded once, at the first
    // paint. Icons from LoadIconW are shared and need no destroying.
    static HICON icon = LoadToolOrSystemIcon(g_pictureInstance, Id);
    PaintIcon(wnd, icon);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

struct PictureBitmaps {
  HBITMAP picture = nullptr, mask = nullptr;
};

LRESULT CALLBACK PictureProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_CREATE has stored the pointer, and messages do arrive before that.
  auto* bits = reinterpret_cast<PictureBitmaps*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      bits = new PictureBitmaps{LoadBitmapW(g_pictureInstance, MAKEINTRESOURCEW(IDB_SCANNER)),
                                LoadBitmapW(g_pictureInstance, MAKEINTRESOURCEW(IDB_SCANNER_MASK))};
      SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bits));
      return 0;
    }
    // The last message a window gets, so nothing can paint with the bitmaps after they are freed
    // here.
    case WM_NCDESTROY:
      if (bits) {
        DeleteObject(bits->picture);
        DeleteObject(bits->mask);
        delete bits;
        SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(wnd, &ps);
      BITMAP bm{};
      if (bits && bits->picture && bits->mask && GetObjectW(bits->picture, sizeof bm, &bm)) {
        const int w = bm.bmWidth;
        HDC square = CreateCompatibleDC(dc);
        // Made from the window's DC, since a new memory DC holds a monochrome bitmap and would
        // give one without colour.
        HBITMAP squareBits = CreateCompatibleBitmap(dc, w, w);
        HGDIOBJ oldSquare = SelectObject(square, squareBits);
        RECT r{0, 0, w, w};
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(square, &r, face);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ oldSource = SelectObject(source, bits->mask);
        // White mask pixels keep the face colour and black ones clear it; the OR below then fills
        // the cleared shape with the picture, which has to be black outside it.
        BitBlt(square, 0, 0, w, w, source, 0, 0, SRCAND);
        SelectObject(source, bits->picture);
        BitBlt(square, 0, 0, w, w, source, 0, 0, SRCPAINT);
        RECT win;
        GetWindowRect(wnd, &win);
        const int side = PictureSide(win.right - win.left, win.bottom - win.top, w);
        if (side == w)
          BitBlt(dc, 0, 0, w, w, square, 0, 0, SRCCOPY);
        else
          StretchBlt(dc, 0, 0, side, side, square, 0, 0, w, w, SRCCOPY);
        // GDI doesn't delete a bitmap still selected into a DC, so the old objects go back first.
        SelectObject(source, oldSource);
        SelectObject(square, oldSquare);
        DeleteObject(face);
        DeleteObject(squareBits);
        DeleteDC(source);
        DeleteDC(square);
      }
      EndPaint(wnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

void Register(HINSTANCE instance, const wchar_t* name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

}  // namespace

HICON LoadToolOrSystemIcon(HINSTANCE instance, int id) {
  if (HICON system = LoadIconW(nullptr, MAKEINTRESOURCEW(id))) return system;
  return LoadIconW(instance, MAKEINTRESOURCEW(id));
}

void RegisterPictureControls(HINSTANCE instance) {
  g_pictureInstance = instance;
  Register(instance, L"VzQuestionIcon", IconProc<32514>);
  Register(instance, L"VzWarningIcon", IconProc<32515>);
  Register(instance, L"VzAppIcon", IconProc<IDI_APP>);
  Register(instance, L"VzScannerPicture", PictureProc);
}

}  // namespace vz::svc
