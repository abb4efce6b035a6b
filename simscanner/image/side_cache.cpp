// Built sides are kept per process: a page is rendered many times (once per
// window, by every program that reads it), but built only once. A batch of
// many sheets builds a new pair of sides per sheet; the pixel memory of sides
// that left the cache is handed to the next side built, since fresh memory
// of that size costs more to fault in and clear than to fill.
#include <algorithm>
#include <list>
#include <mutex>
#include <sstream>
#include <utility>

#include "simscanner/image/raster.h"

namespace vzsim {
namespace {

// One sheet's two sides: a page is read through, in one window or several,
// before the next sheet's. Every side kept beyond those is fresh memory a
// batch has to fault in before the spares take over.
constexpr size_t kKept = 2;
constexpr size_t kSpare = 2;

struct SideCache {
  std::mutex lock;
  std::list<std::pair<std::string, std::shared_ptr<Raster>>> kept;
  std::vector<std::vector<uint8_t>> spare;

  // Drops the least recently used sides until `room` more fit. A side that
  // no page holds any more gives its memory to the spares; only the cache
  // hands out references, and it is locked, so a count of one stays one.
  void makeRoom(size_t room) {
    while (!kept.empty() && kept.size() + room > kKept) {
      std::shared_ptr<Raster>& last = kept.back().second;
      if (last.use_count() == 1 && spare.size() < kSpare) spare.push_back(std::move(last->pixels));
      kept.pop_back();
    }
  }
  // The spare that fits `bytes` most closely: a text side must not take
  // the memory a photo side needs next, which would leave the photo to
  // grow fresh memory.
  std::vector<uint8_t> takeSpare(size_t bytes) {
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it)
      if (it->capacity() >= bytes && (best == spare.end() || it->capacity() < best->capacity())) best = it;
    if (best == spare.end()) return {};
    std::vector<uint8_t> taken = std::move(*best);
    spare.erase(best);
    return taken;
  }
};

SideCache& cache() {
  static SideCache c;
  return c;
}

}  // namespace

std::shared_ptr<const Raster> sideOf(const SheetSpec& sheet, bool front) {
  const SideSpec& side = front ? sheet.front : sheet.back;
  std::ostringstream keyText;
  keyText << side.kind << '|' << side.path << '|' << side.dpi << '|' << sheet.widthMicrons << '|' << sheet.lengthMicrons
          << '|' << sheet.skewDegrees << '|' << int(sheet.backingShown()) << '|' << int(backingLevelOf(sheet)) << '|'
          << sheet.marginMicrons << '|' << sheet.seed * 2 + (front ? 0 : 1);
  const std::string key = keyText.str();

  SideCache& c = cache();
  std::vector<uint8_t> storage;
  {
    std::lock_guard guard(c.lock);
    for (auto it = c.kept.begin(); it != c.kept.end(); ++it) {
      if (it->first == key) {
        c.kept.splice(c.kept.begin(), c.kept, it);
        return it->second;
      }
    }
    c.makeRoom(1);
    if (side.kind != "pnm")
      storage = c.takeSpare(generatedSideBytes(side.kind, sheet.widthMicrons, sheet.lengthMicrons));
  }
  Raster r;
  if (side.kind == "pnm") {
    r = readPnm(side.path);
    r.dpi = side.dpi > 0 ? side.dpi : std::max(1, int(int64_t(r.width) * 25400 / sheet.widthMicrons));
  } else {
    r = generateSide(side.kind, sheet.widthMicrons, sheet.lengthMicrons, sheet.seed * 2 + (front ? 0 : 1),
                     std::move(storage));
  }
  // Both sides of one sheet turn together; the back, seen mirrored, turns the other way.
  const int margin = int(int64_t(sheet.marginMicrons) * r.dpi / 25400);
  auto built = std::make_shared<Raster>(skewSide(std::move(r), front ? sheet.skewDegrees : -sheet.skewDegrees,
                                                 sheet.backingShown(), backingLevelOf(sheet), margin));
  std::lock_guard guard(c.lock);
  c.makeRoom(1);
  c.kept.emplace_front(key, built);
  return built;
}

}  // namespace vzsim
