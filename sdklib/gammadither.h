// Gamma table (.PXG) and dither pattern (.PXH) text files, and loading them
// into the driver's table tags. Portable: the driver supplies the file
// dialog, the file access and the tags through the interfaces below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::sdk {

// Largest gamma table a file may describe: the values are 16-bit, so more
// entries than distinct input levels of a 16-bit sample make no sense.
inline constexpr std::uint32_t kMaxGammaEntries = 65536;
// A dither pattern fills at most this many 16-bit entries.
inline constexpr std::uint32_t kMaxDitherEntries = 1024;

struct GammaTable {
  std::vector<std::uint16_t> values;  // the entry count is values.size()
};

struct DitherPattern {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> values;  // row by row, width * height entries
};

// Parse a whole file; raise -4501 (PIX_ERR_PARAM) for a malformed file, so
// that nothing is stored from a file that is bad further down.
GammaTable ParseGammaFile(std::string_view text);
DitherPattern ParseDitherFile(std::string_view text);

// A tag as the loaders use it.
class LoadTag {
 public:
  virtual ~LoadTag() = default;
  // Throws -4501 when value is not among the tag's current choices.
  virtual void CheckChoice(long value) = 0;
  virtual void SetLong(int index, long value) = 0;
  virtual void SetLength(long length) = 0;
};

// What the loaders need of the driver: the open-file dialog (no value when
// the user cancels) and reading a whole file (throws a negative code; -4515
// when the file cannot be opened).
struct FileAccess {
  std::function<std::optional<std::string>(bool dither)> choose;
  std::function<std::string(const std::string& path)> read;
};

// Returns 0, or -4526 when the user cancelled the dialog.
int LoadGammaFile(const FileAccess& files, LoadTag& table, LoadTag* length);
// Returns 0; throws -4526 when the user cancelled the dialog.
int LoadDitherFile(const FileAccess& files, LoadTag& table, LoadTag* height, LoadTag* width);

}  // namespace vz::sdk
