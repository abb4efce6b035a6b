// The outside image libraries of the prescan's preview: bound while the
// prescan dialog is open, each missing library reported once and its steps
// skipped.
#pragma once

#include <windows.h>

#include <array>

#include "device/filterlibs.h"

namespace vz::panel {

class ImageLibraries {
 public:
  using ViewFn = int(WINAPI*)(const unsigned char* image, int samplesPerPixel, int bitsPerSample, int bytesPerLine,
                              const RECT* visible, HWND window, int x, int y, int cx, int cy);

  ImageLibraries();
  ~ImageLibraries();
  ImageLibraries(const ImageLibraries&) = delete;
  ImageLibraries& operator=(const ImageLibraries&) = delete;

  const vzdev::FilterLibs& Libs() const { return libs_; }
  ViewFn View() const { return view_; }

 private:
  HMODULE Module(const char* file) const;

  HMODULE engine_ = nullptr;
  std::array<HMODULE, 4> modules_{};
  vzdev::FilterLibs libs_;
  ViewFn view_ = nullptr;
};

}  // namespace vz::panel
