// Edge emphasis: an unsharp mask, out = v + a * (v - blur(v)), with the
// 3x3 binomial blur and an amount a that grows with the level (1 softest ..
// 5 sharpest). Integer arithmetic, so a page gives the same bytes whether it
// is treated whole or in pieces.
//
// The piecewise form keeps one line back, as the scan loop delivers it: the
// first piece of n lines yields n - 1 emphasised lines (the last one needs
// the next piece), each further piece of m lines yields m lines (the held
// line first), and the end yields the held line.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/docimage/imagerecord.h"

namespace docimage {

// Emphasis amount of a level in 1/4 steps; levels outside 1..5 are clamped.
int EdgeAmountQuarters(int level);

// Emphasises one line from copies of the lines above, at and below it.
void EmphasiseLine(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out,
                   int width, int quarters, std::vector<std::int16_t>& scratch);

class EdgeStream {
 public:
  // First piece. Source and destination may be the same memory. False
  // when the records are unusable (nothing is written then).
  bool Start(const ImageRecord& src, const ImageRecord& dst, int level);
  // A further piece of the same width and format.
  bool Continue(const ImageRecord& src, const ImageRecord& dst);
  // The end: writes the held line into the destination's first line when
  // a destination is given, and forgets the page either way.
  bool Finish(const ImageRecord* dst);
  bool Active() const { return active_; }

 private:
  struct PlaneState {
    std::vector<std::uint8_t> up, mid, down;
  };
  void Reset();
  bool Accepts(const RecordPlanes& s, const RecordPlanes& d) const;
  void EmitLine(int plane, std::uint8_t* out, const PlaneView& dst);
  void CopyAlike(const RecordPlanes& d, int y);

  bool active_ = false;
  int quarters_ = 4;
  int width_ = 0;
  int planes_ = 0;     // planes computed (1 when the three planes are alike)
  int outPlanes_ = 0;  // planes written
  int step_ = 1;
  PlaneState state_[3];
  std::vector<std::uint8_t> line_;
  std::vector<std::int16_t> col_;
};

// The whole page at once: the same bytes as Start followed by Finish on
// the page's last line.
bool EmphasiseEdges(const ImageRecord& src, const ImageRecord& dst, int level);

}  // namespace docimage
