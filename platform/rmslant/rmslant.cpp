#include "platform/rmslant/rmslant.h"

#include <new>

#include "platform/docimage/deskew.h"

namespace {

// Mode and results belong to the calling thread, so two drivers deskewing
// at once each read back their own page.
struct SlantState {
    int mode = docimage::kDeskewCutToPaper | docimage::kDeskewKeepBacking;
    double angle = 0;
    int width = 0;
    int height = 0;
};
thread_local SlantState state;

constexpr int kNoMemory = -2;

}  // namespace

extern "C" int rm_slant(unsigned char* source, unsigned char* destination, int bytesPerLine, int width, int lines,
                        int pixelCode, int threshold) {
    state.angle = 0;
    state.width = state.height = 0;
    try {
        const docimage::DeskewResult r = docimage::StraightenScan(source, destination, bytesPerLine, width, lines,
                                                                  pixelCode, threshold, state.mode);
        state.angle = r.angle;
        state.width = r.width;
        state.height = r.height;
        return r.code;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

extern "C" int rms_modeset(int mode) {
    const int previous = state.mode;
    state.mode = mode;
    return previous;
}

extern "C" double get_slant(void) { return state.angle; }
extern "C" int rms_getwidth(void) { return state.width; }
extern "C" int rms_getheight(void) { return state.height; }
