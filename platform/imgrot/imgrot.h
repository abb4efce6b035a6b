// imgrot.dll: rotation of a page by any angle. Loaded by name; C entry points.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// An image handed to the rotation: its pixels, bytes per line, lines in the
// buffer, two unused values, and the width and height to rotate.
typedef struct RotateImageBlock {
  unsigned char* bits;
  int32_t bytesPerLine;
  int32_t lines;
  int32_t reserved1;
  int32_t reserved2;
  int32_t width;
  int32_t height;
} RotateImageBlock;

typedef struct RotatePoint {
  int32_t x;
  int32_t y;
} RotatePoint;

// Turns source by angle radians (clockwise on the screen when positive)
// so that sourceCentre lands on destinationCentre. What the turn uncovers
// takes the level of the source's outermost pixels (the scanner's backing).
// free_rotate1: 1-bit pixels, leftmost in the top bit; free_rotate8: 8-bit
// grey (bilinear); free_rotate24: 3 bytes per pixel. The "s" forms do the
// same. Answers 0, -1 for unusable arguments, -2 for lack of memory.
int free_rotate1(const RotateImageBlock* source, const RotateImageBlock* destination, RotatePoint sourceCentre,
                 RotatePoint destinationCentre, double angle);
int free_rotate1s(const RotateImageBlock* source, const RotateImageBlock* destination, RotatePoint sourceCentre,
                  RotatePoint destinationCentre, double angle);
int free_rotate8(const RotateImageBlock* source, const RotateImageBlock* destination, RotatePoint sourceCentre,
                 RotatePoint destinationCentre, double angle);
int free_rotate8s(const RotateImageBlock* source, const RotateImageBlock* destination, RotatePoint sourceCentre,
                  RotatePoint destinationCentre, double angle);
int free_rotate24(const RotateImageBlock* source, const RotateImageBlock* destination, RotatePoint sourceCentre,
                  RotatePoint destinationCentre, double angle);
int free_rotate24s(const RotateImageBlock* source, const RotateImageBlock* destination, RotatePoint sourceCentre,
                   RotatePoint destinationCentre, double angle);

#ifdef __cplusplus
}
static_assert(sizeof(RotateImageBlock) == sizeof(void*) + 24);
static_assert(offsetof(RotateImageBlock, bytesPerLine) == sizeof(void*));
static_assert(offsetof(RotateImageBlock, width) == sizeof(void*) + 16);
static_assert(sizeof(RotatePoint) == 8);
#endif
