// How a page image is handed to the filters, the detectors, the outside
// image libraries and the bitmap writer. Lines are `sync` bytes apart; with
// `layout` set every page line holds `spp` plane lines one after another,
// otherwise the samples of a pixel lie together. In 1-bit images a set bit
// is dark and the most significant bit is the leftmost pixel.
#pragma once

#include <cstdint>

struct ImageRecord {
  uint8_t* image = nullptr;  // first byte of the first line
  int32_t x_pos = 0;
  int32_t y_pos = 0;
  int32_t width = 0;         // pixels
  int32_t height = 0;        // lines
  int32_t sync = 0;          // bytes of one (plane) line
  int32_t bpp = 0;           // bits per sample
  int32_t spp = 0;           // samples per pixel
  int32_t layout = 0;        // 1: line-planar colour
};
