// Built sides are kept per process: a page is rendered many times (once per
// window, by every program that reads it), but built only once.
#include <algorithm>
#include <list>
#include <mutex>
#include <sstream>

#include "simscanner/image/raster.h"

namespace vzsim {

std::shared_ptr<const Raster> sideOf(const SheetSpec& sheet, bool front) {
  const SideSpec& side = front ? sheet.front : sheet.back;
  std::ostringstream key;
  key << side.kind << '|' << side.path << '|' << side.dpi << '|' << sheet.widthMicrons << '|'
      << sheet.lengthMicrons << '|' << sheet.skewDegrees << '|' << sheet.seed * 2 + (front ? 0 : 1);

  static std::mutex lock;
  static std::list<std::pair<std::string, std::shared_ptr<const Raster>>> cache;
  constexpr size_t kKept = 6;
  {
    std::lock_guard guard(lock);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->first == key.str()) {
        cache.splice(cache.begin(), cache, it);
        return it->second;
      }
    }
  }
  Raster r;
  if (side.kind == "pnm") {
    r = readPnm(side.path);
    r.dpi = side.dpi > 0 ? side.dpi : std::max(1, int(int64_t(r.width) * 25400 / sheet.widthMicrons));
  } else {
    r = generateSide(side.kind, sheet.widthMicrons, sheet.lengthMicrons,
                     sheet.seed * 2 + (front ? 0 : 1));
  }
  // Both sides of one sheet turn together; the back, seen mirrored, turns the other way.
  auto built = std::make_shared<const Raster>(skewSide(r, front ? sheet.skewDegrees : -sheet.skewDegrees));
  std::lock_guard guard(lock);
  cache.emplace_front(key.str(), built);
  if (cache.size() > kKept) cache.pop_back();
  return built;
}

}  // namespace vzsim
