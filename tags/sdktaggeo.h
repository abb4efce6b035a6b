// Geometry tags: the scan area of each window in inches (the inch tags hold
// it) and in pixels at the current resolution (views of the inch tags).
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// Axis 1 is X (across the page), 0 is Y (along it).
struct SDKGeometryQuantity {
  long axis;
  // True for a size (width or length), false for a position; together with the axis it tells the
  // four quantities apart.
  bool extent;
  const char* inchName;
  const char* pixelName;
  uint16_t pixelNumber;
  // Each quantity has two bits of its own and shares none with the other three, so masks can be
  // joined with OR and still be told apart. The image length uses bit 31, which a signed 32-bit
  // long could not hold as a positive value.
  unsigned long panelMask;
};

// These have to stay objects with linkage and static storage: the tag templates below take them by
// reference as template arguments. Being inline, each is the same object in every translation
// unit, and so the tag types match across them too.
inline constexpr SDKGeometryQuantity kXPosition{1, false, "XPositionInch", "XPosition", TAG_XPOSITION, 0x10000008};
inline constexpr SDKGeometryQuantity kYPosition{0, false, "YPositionInch", "YPosition", TAG_YPOSITION, 0x20000010};
inline constexpr SDKGeometryQuantity kImageWidth{1, true, "ImageWidthInch", "ImageWidth", TAG_IMAGEWIDTH, 0x40000020};
inline constexpr SDKGeometryQuantity kImageLength{0,         true, "ImageLengthInch", "ImageLength", TAG_IMAGELENGTH,
                                                  0x80000040};

const char* const* SDKWindowIndexTags(int& count);

// Framework level of an inch tag, with the device's availability rules.
class SDKInchTagC : public SDKTagRationalC {
 public:
  // Keeps a reference to q, not a copy, so q has to outlive the tag; the constants above do.
  explicit SDKInchTagC(const SDKGeometryQuantity& q) : m_q(q), m_pixel(q.pixelName) {}
  bool IsPersistent() override { return true; }
  bool IsSticky() override { return false; }
  const char* const* GetIndexTags(int& count) override { return SDKWindowIndexTags(count); }
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetValueText(long index, unsigned long mask) override;
  void SetValueText(const char* text, unsigned long mask) override;
  // Device rules: unavailable while one side is scanned by detection.
  bool IsAvailable() override;
  SDKRationalC GetDisabledValue() override;

 protected:
  const SDKGeometryQuantity& m_q;
  SDKTagLinkC m_pixel, m_units{"Units"}, m_xPos{"XPositionInch"}, m_yPos{"YPositionInch"}, m_xRes{"XResolution"},
      m_yRes{"YResolution"}, m_scanSide{"ScanSide"}, m_detect{"DetectPageSize"}, m_page{"PageSize"},
      m_scanO{"ScanOrientation"}, m_dataO{"DataOrientation"};
};

// Makes the quantity part of the type, which gives each tag its own class with a default
// constructor. The member level needs that, because its constructor takes only the table and
// passes nothing down.
template <const SDKGeometryQuantity& Q>
class SDKInchTagT : public SDKInchTagC {
 public:
  SDKInchTagT() : SDKInchTagC(Q) {}
};

// Framework level of a pixel tag.
class SDKPixelTagC : public SDKTagLongC {
 public:
  explicit SDKPixelTagC(const SDKGeometryQuantity& q) : m_q(q), m_inch(q.inchName) {}
  uint16_t GetTagNumber() override { return m_q.pixelNumber; }
  // The inch tag is the persistent one of the pair; a pixel count would mean another area at
  // another resolution.
  bool IsPersistent() override { return false; }
  bool IsSticky() override { return false; }
  const char* const* GetIndexTags(int& count) override { return SDKWindowIndexTags(count); }
  void GetChoice(SDKChoicePtrC& holder) override;
  long GetLong(long index) override;
  long DriverGetLong(long index) override;
  void SetLong(long index, long value) override;
  // Saving, flushing and defaulting act on the inch tag, where the value is held.
  void SaveValue() override { m_inch.Need(this).SaveValue(); }
  void FlushValue() override { m_inch.Need(this).FlushValue(); }
  void SetDefault() override { m_inch.Need(this).SetDefault(); }
  void RestoreValue() override;

 protected:
  const SDKGeometryQuantity& m_q;
  SDKTagLinkC m_inch, m_xPos{"XPosition"}, m_yPos{"YPosition"}, m_xRes{"XResolution"}, m_yRes{"YResolution"};
};

template <const SDKGeometryQuantity& Q>
class SDKPixelTagT : public SDKPixelTagC {
 public:
  SDKPixelTagT() : SDKPixelTagC(Q) {}
};

using SDKTagXPositionInchC = SDKInchTagT<kXPosition>;
using SDKTagYPositionInchC = SDKInchTagT<kYPosition>;
using SDKTagImageWidthInchC = SDKInchTagT<kImageWidth>;
using SDKTagImageLengthInchC = SDKInchTagT<kImageLength>;
using SDKTagXPositionC = SDKPixelTagT<kXPosition>;
using SDKTagYPositionC = SDKPixelTagT<kYPosition>;
using SDKTagImageWidthC = SDKPixelTagT<kImageWidth>;
using SDKTagImageLengthC = SDKPixelTagT<kImageLength>;
