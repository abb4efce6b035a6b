// The certified control of the About box: the animated certification mark
// when the driver file carries a valid stamp whose text begins with "1",
// otherwise a framed notice that the driver has not been certified. The
// stamp only picks the picture; it is no security check.
#include <array>
#include <vector>

#include "dialogs/certstamp.h"
#include "dialogs/custctrl.h"
#include "dialogs/dibframe.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The frames are drawn once and shared by every certified control.
const std::array<std::vector<uint8_t>, 4>& Frames() {
  static const auto frames = vz::dialogs::DrawCertificationFrames();
  return frames;
}

StampSalt SaltSetting() {
  char text[64] = {};
  GetPrivateProfileStringA(kStampSaltSection, kStampSaltKey, "", text, sizeof text, "SETSCAN.INI");
  return StampSaltFromSetting(text[0] ? std::optional<std::string>(text) : std::nullopt);
}

class SDKCertifiedC : public SDKCustCtrlC {
 public:
  void Refresh() override {}
  std::array<const void*, 4> m_apFrames{};
};

}  // namespace

LRESULT CALLBACK SDKCertifiedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_CREATE) return SDKCustCtrlWndProc(window, message, wParam, lParam);
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  // The style as created: WS_VISIBLE is not yet set on the window itself.
  const DWORD own = cs->style;
  const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(GetDlgCtrlID(window)));
  const HINSTANCE module = reinterpret_cast<HINSTANCE>(&__ImageBase);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  SDKCertStampC stamp(SaltSetting());
  stamp.ReadCertificationStamp(path);
  if (stamp.ShowsMark()) {
    LRESULT r = CreateControl(window, lParam, std::make_unique<SDKCertifiedC>(), "PixAnimateCtrlNew",
                              WS_CHILD | (own & (WS_VISIBLE | WS_GROUP)), 0, true);
    if (r < 0) return r;
    auto* c = static_cast<SDKCertifiedC*>(ControlOf(window));
    for (size_t i = 0; i < c->m_apFrames.size(); ++i) c->m_apFrames[i] = Frames()[i].data();
    SendMessageA(c->m_hWnd, PAM_SETFRAMES, c->m_apFrames.size(), reinterpret_cast<LPARAM>(c->m_apFrames.data()));
    return r;
  }
  // The notice: a group box whose top line runs along the control's top,
  // and the text inside it.
  TEXTMETRICA tm{};
  if (HDC dc = GetDC(window)) {
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(GetParent(window), WM_GETFONT, 0, 0)));
    GetTextMetricsA(dc, &tm);
    if (old) SelectObject(dc, old);
    ReleaseDC(window, dc);
  }
  const int H = tm.tmHeight, W = tm.tmAveCharWidth;
  CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX, 0, (-4 * H) / 8, cs->cx, cs->cy,
                  window, id, module, nullptr);
  LRESULT r = CreateControl(window, lParam, std::make_unique<SDKCertifiedC>(), nullptr, 0, 0, true);
  if (r < 0) return r;
  auto* c = ControlOf(window);
  c->m_hWnd = CreateWindowExA(
      0, "STATIC", "This driver was written to be compatible with ISIS(R) but has not been certified by Velmora Labs.",
      WS_CHILD | (own & (WS_VISIBLE | WS_GROUP)), (6 * W) / 4, (8 * H) / 8 + (-4 * H) / 8, cs->cx - (12 * W) / 4,
      cs->cy - (8 * H) / 8 - (4 * H) / 8, window, id, module, nullptr);
  if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(window), WM_GETFONT, 0, 0)))
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return r;
}
