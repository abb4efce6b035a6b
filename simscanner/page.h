// The image data of one sheet as the scanner sends it: the SET WINDOW
// settings decoded, the layout of a transfer line (simplex, or front and
// back interleaved the way the model and firmware do it) and a renderer that
// makes any byte range of the page on demand, line by line, from the
// sheet's sides.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "simscanner/image/raster.h"
#include "simscanner/scenario.h"
#include "simscanner/state.h"

namespace vzsim {

// The transport is 12096/1200 inch wide; sheets run centred on it.
inline constexpr int32_t kTransportWidth = 12096;

struct WindowParams {
  uint8_t id = 0;
  uint16_t xres = 200, yres = 200;
  int32_t x0 = 0, y0 = 0;                                   // 1/1200 inch
  uint32_t width = 0, length = 0;                           // 1/1200 inch
  uint8_t brightness = 128, threshold = 128, contrast = 4;  // contrast: a level 1..7
  uint8_t composition = 0;                                  // 0 line art, 1 halftone, 2 grey, 5 colour
  uint8_t bits = 1;                                         // bits per sample
  bool grc = false;                                         // apply the downloaded gamma tables

  // Decodes a stored 52-byte SET WINDOW block; positions are given in units
  // of 1/divisor inch.
  static WindowParams decode(const uint8_t* block, uint16_t divisor);
  bool colour() const { return composition == 5; }
  uint32_t pixels() const { return uint32_t(uint64_t(width) * xres / 1200); }
};

enum class ColourLayout {
  Planes,       // simplex colour: red, green and blue planes
  Interleaved,  // duplex, VZ-5280CII: front R, back R, front G, back G, front B, back B
  RevisionDE,   // duplex, "DE" firmware: front in blocks 0, 2, 4; back grey in 1, 3, 5
  ThreeOne,     // duplex, other models: front R, G, B, then one back grey plane
};

struct PageLayout {
  bool duplex = false;
  bool colour = false;
  ColourLayout colourLayout = ColourLayout::Planes;
  uint32_t planeBytes = 0;  // one side's line of one sample plane, padded as the firmware pads
  uint32_t sideBytes = 0;   // one side's line (all its planes)
  uint32_t lineBytes = 0;   // one transfer line
  uint32_t frontLines = 0, backLines = 0;
  uint32_t backOffset = 0;  // lines by which the back lags the front in the stream
  uint32_t streamLines = 0;
  uint64_t size() const { return uint64_t(lineBytes) * streamLines; }
};

// How a renderer makes its lines: Fast copies runs of consecutive source
// columns straight and skips tone tables that change nothing; Plain maps
// every pixel through the column map and the tables one by one. Both give
// the same bytes; Plain is the simple form the fast one is checked against.
enum class RenderPath { Fast, Plain };

class PageRenderer {
 public:
  // Sets up the page of sheet `sheet` with the windows and scan list of `state`.
  PageRenderer(const Scenario& scenario, const ScannerState& state, int sheet, RenderPath path = RenderPath::Fast);
  ~PageRenderer();
  const PageLayout& layout() const { return layout_; }
  // Makes the bytes [offset, offset + out.size()) of the page.
  void read(uint64_t offset, std::span<uint8_t> out);
  // The sheet's left edge and width as the scanner sees them in the front
  // window, and its length, all in 1/1200 inch.
  int32_t sheetLeftInWindow() const;
  uint32_t sheetWidth() const;
  uint32_t sheetLength() const;

  struct Side;

 private:
  void renderLine(uint32_t line, uint8_t* out);
  PageLayout layout_;
  std::unique_ptr<Side> front_, back_;
  std::vector<uint8_t> scratch_;
};

// Bytes of one line of `pixels` samples at `bits` bits, padded to 4 bytes
// unless the firmware sends unpadded lines.
uint32_t lineBytesOf(uint32_t pixels, uint32_t bits, bool padded);

}  // namespace vzsim
