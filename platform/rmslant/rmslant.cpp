#include "platform/rmslant/rmslant.h"

#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "platform/docimage/deskew.h"

namespace {

// Mode and results belong to the calling thread, so two drivers deskewing
// at once each read back their own page. Kept in a table rather than in
// thread-local storage, which a library unloaded before its threads end
// must not leave behind.
struct SlantState {
  int mode = docimage::kDeskewCutToPaper | docimage::kDeskewKeepBacking;
  double angle = 0;
  int width = 0;
  int height = 0;
};

std::mutex tableLock;
std::map<std::thread::id, SlantState> table;

SlantState Load() {
  std::lock_guard lock(tableLock);
  const auto it = table.find(std::this_thread::get_id());
  return it == table.end() ? SlantState{} : it->second;
}

void Store(const SlantState& state) {
  std::lock_guard lock(tableLock);
  table[std::this_thread::get_id()] = state;
}

constexpr int kNoMemory = -2;

}  // namespace

extern "C" int rm_slant(unsigned char* source, unsigned char* destination, int bytesPerLine, int width, int lines,
                        int pixelCode, int threshold) {
  try {
    SlantState state = Load();
    state.angle = 0;
    state.width = state.height = 0;
    Store(state);
    const docimage::DeskewResult r =
        docimage::StraightenScan(source, destination, bytesPerLine, width, lines, pixelCode, threshold, state.mode);
    state.angle = r.angle;
    state.width = r.width;
    state.height = r.height;
    Store(state);
    return r.code;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

extern "C" int rms_modeset(int mode) {
  try {
    SlantState state = Load();
    const int previous = state.mode;
    state.mode = mode;
    Store(state);
    return previous;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

extern "C" double get_slant(void) { return Load().angle; }
extern "C" int rms_getwidth(void) { return Load().width; }
extern "C" int rms_getheight(void) { return Load().height; }
