// The image-processing COM component: its class and interface identifiers
// and interfaces, as the driver, PIXIP.PXN and the component share them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <oaidl.h>
#include <objbase.h>

// The chain of filter objects.
inline constexpr CLSID CLSID_PixipFilterList = {
    0xCC533B32, 0xF4D8, 0x11D1, {0x84, 0x93, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};
inline constexpr IID IID_IPixipFilterList = {
    0xCC533B31, 0xF4D8, 0x11D1, {0x84, 0x93, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};
// The bar-code and patch-code readers.
inline constexpr CLSID CLSID_BarcodeReader = {
    0x603804C6, 0x0181, 0x11D2, {0x84, 0xA3, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};
inline constexpr IID IID_IBarcodeReader = {
    0x603804C5, 0x0181, 0x11D2, {0x84, 0xA3, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};
inline constexpr CLSID CLSID_PatchcodeReader = {
    0xCDB28ED4, 0x98B4, 0x40EA, {0xBB, 0xED, 0xD7, 0x11, 0xEA, 0xA7, 0xB5, 0xB7}};
inline constexpr IID IID_IPatchcodeReader = {
    0x8E6FD02D, 0x2CEF, 0x4D4F, {0xA6, 0x6E, 0xB9, 0x3D, 0x65, 0xE2, 0xDC, 0xA2}};
// A plain filter: inverts every sample of the page.
inline constexpr CLSID CLSID_PixipInvert = {
    0xEDC4FC98, 0xA64B, 0x4B37, {0xB8, 0x4C, 0xA4, 0x3A, 0xC1, 0x91, 0x85, 0xFC}};
// The help settings.
inline constexpr CLSID CLSID_PixipHelp = {0x27F8C0C5, 0x2D7C, 0x11D2, {0x84, 0xB8, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};
inline constexpr IID IID_IPixipHelp = {0xACD035E8, 0x66FF, 0x4AE2, {0x82, 0x0F, 0x6F, 0xC5, 0x5C, 0xC9, 0x12, 0x58}};
// What every filter object of a chain offers.
inline constexpr IID IID_IPixipFilter = {0xCC533B35, 0xF4D8, 0x11D1, {0x84, 0x93, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};
// The component category in which the filter classes are registered.
inline constexpr GUID CATID_PixipFilters = {
    0xC6601A80, 0xF98B, 0x11D1, {0x84, 0x97, 0x00, 0x60, 0x97, 0x93, 0x3B, 0x36}};

// One page as a filter sees it.
struct PixipPage {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  uint32_t stride;
  uint8_t* bytes;
};

// Texts handed out are allocated with CoTaskMemAlloc; the caller frees them.
struct IPixipFilter : IUnknown {
  // A new filter object of the same class carrying the same settings.
  virtual HRESULT STDMETHODCALLTYPE Clone(IPixipFilter** copy) = 0;
  // The name shown to the user; it stays owned by the filter and lives as
  // long as the filter does (the caller does not free it).
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(LPCWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFilterClass(CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSettings(LPCSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSettings(LPSTR* text) = 0;
  // S_OK: the page was worked on; S_FALSE: nothing found or changed.
  virtual HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage* page) = 0;
};

struct IBarcodeReader : IPixipFilter {
  // The selected bar-code types, one bit each (11 types).
  virtual HRESULT STDMETHODCALLTYPE GetTypeMask(ULONG* mask) = 0;
};

struct IPatchcodeReader : IPixipFilter {};

// An ordered list of filter objects, positions 1 to count. A dual
// interface: the first five methods after IDispatch's are what a chain
// editor calls by position (count, add, entry, remove, remove all).
struct IPixipFilterList : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  // position count + 1 appends.
  virtual HRESULT STDMETHODCALLTYPE Insert(LONG position, IUnknown* filter) = 0;
  // The entry as a VT_UNKNOWN variant (the caller clears it).
  virtual HRESULT STDMETHODCALLTYPE Item(LONG position, VARIANT* entry) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(LONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(LONG position, IUnknown** filter) = 0;
  // The settings text: one line per filter, "{class}=settings", settings
  // with backslash and line ends escaped. Loading replaces the list; a
  // filter whose class cannot be made is skipped and S_FALSE answered.
  virtual HRESULT STDMETHODCALLTYPE LoadSettings(LPCSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveSettings(LPSTR* text) = 0;
  // The chain's own modal dialog: S_OK when the user confirmed the chain,
  // S_FALSE when the dialog was cancelled or not shown.
  virtual HRESULT STDMETHODCALLTYPE ShowDialog(HWND parent) = 0;
  // Runs every filter over the page in order.
  virtual HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage* page) = 0;
};

struct IPixipHelp : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPCSTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(LPSTR* file) = 0;
};
