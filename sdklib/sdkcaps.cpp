/*
 * Turns the table values of one model into lists, masks and limits, then uses them to place a scan
 * window on the pixel grid. Build must run before the geometry methods, because they read the
 * limits, steps and rotation fields it sets; it calls BuildPageSizeList on the way. A window
 * request enters at GetDevicePixelGeometry, which maps the axis and passes to GetPixelGeometry;
 * that asks GetPixelGrid for bounds and steps, which in turn takes the inch limits from
 * GetAreaLimits. The geometry methods change no state: everything about the current request comes
 * in through SDKGeometryInputs.
 */
#include "sdklib/sdkcaps.h"

#include <cstring>

#include "sdklib/sdkmeasure.h"

bool IsLimitedImageType(long v) {
  // A colour reduction byte of 2 or more is enough, whatever the depth: 0x20108 passes here. Plain
  // types go on to the depth test, where 0x308 passes and 0x110 does not.
  if ((v & 0xFF0000) > 0x10000) return true;
  long spp = (v & 0xF00) >> 8, bps = v & 0xFF;
  return (spp == 1 && (bps == 1 || bps == 4 || bps == 8)) || (spp == 3 && bps == 8);
}

void SDKCapabilitiesC::Build(const SDKDefaultValuesC& dv, const std::function<bool(long)>& allowFeatureBit) {
  auto key = [&](long k, long f) { return dv.GetLong(k, f); };

  // Start from empty lists.
  imageTypes.clear();
  // Build appends with push_back, so a second run on the same object would double the entries
  // without these clears.
  for (int k = 0; k < 2; ++k) {
    bitsPerSample[k].clear();
    limitedBitsPerSample[k].clear();
  }
  samplesPerPixel.clear();
  for (auto& c : compressions) c.clear();
  // An empty callback counts as permission. The answer is used further down, where the feature
  // word is trimmed.
  bool allow = allowFeatureBit ? allowFeatureBit(key(11100, 37)) : true;
  imageTypeMask = 0;

  // Bitonal
  if (key(1000, 0) != 0 || key(1100, 0) != 0) {
    // A model with grey but no bitonal key still gets these entries, and the sample count 1 is
    // added here for both; the grey step adds none.
    samplesPerPixel.push_back(1);
    imageTypes.push_back(0x101);
    bitsPerSample[0].push_back(1);
    limitedBitsPerSample[0].push_back(1);
    photometric[0] = key(1003, 0);
    imageTypeMask |= 1;
  }
  // Grey depths
  gray4Emulation = key(13500, 0) != 0;
  if (key(1100, 0) != 0) {
    // Bit b - 1 of the mask stands for depth b, so 0x88 gives 4 and 8 bits. The AND drops sign
    // extension where long has 64 bits.
    unsigned long m = static_cast<unsigned long>(key(1105, 0)) & 0xFFFFFFFFul;
    for (long b = 1; b <= 32; ++b) {
      unsigned long j = 1ul << (b - 1);
      // Emulation offers 4 bits even when the table mask lacks that depth, and sets its bit in
      // imageTypeMask too.
      if ((m & j) != 0 || (b == 4 && gray4Emulation)) {
        bitsPerSample[0].push_back(b);
        if (IsLimitedImageType(0x100 | b)) limitedBitsPerSample[0].push_back(b);
        imageTypes.push_back(0x100 | b);
        imageTypeMask |= j;
      }
    }
    photometric[1] = key(1103, 1);
  }
  // Colour depths and palettes
  palette4 = palette8 = palette6Colour = jpegGray = false;
  if (key(1200, 0) != 0) {
    samplesPerPixel.push_back(3);
    unsigned long m = static_cast<unsigned long>(key(1205, 0)) & 0xFFFFFFFFul;
    for (long b = 1; b <= 31; ++b) {
      unsigned long j = 1ul << (b - 1);
      if ((m & j) == 0) continue;
      // The lowest mask bits also select palettes. Depth 2 sets only palette flags and yields no
      // image type, while depths 1 and 4 do both. A mask of 0x88 gives 0x304 and 0x308 with
      // palette8 set.
      if (b == 1) palette4 = true;
      if (b == 2 || b == 4) palette8 = true;
      if (b != 2) {
        bitsPerSample[1].push_back(b);
        if (IsLimitedImageType(0x300 | b)) limitedBitsPerSample[1].push_back(b);
      }
      if (b == 2) {
        palette6Colour = true;
      } else {
        imageTypes.push_back(0x300 | b);
        // Three samples of b bits own mask bit 15 + b; depths of 17
        // bits or more have no bit in the 32-bit mask.
        if (b <= 16) imageTypeMask |= (j << 16) & 0xFFFFFFFFul;
      }
    }
  }
  if (palette8) imageTypeMask |= 0xC0000000ul;
  if (palette4) imageTypeMask |= 0x20000000ul;
  photometric[2] = key(1203, 1);

  // Planar configuration
  long pm = key(1206, 1);
  planar.clear();
  // Either of the two low bits lists value 1, but chunky follows bit 0 alone: a mask of 2 gives
  // the list {1} with chunky false.
  if (pm & 3) planar.push_back(1);
  if (pm & 4) planar.push_back(2);
  chunky = (pm & 1) != 0;

  // Compressions per image class
  group4 = group3OneD = group3TwoD = jbigGray = jbigBitonal = jpeg = false;
  for (int t = 0; t < 3; ++t) {
    long m = key(1004 + 100 * t, 1);
    auto& list = compressions[t];
    if (m & 1) list.push_back(1);
    // Both Group 3 variants share the value 3, so a mask of 7 gives {1, 3} with group3OneD and
    // group3TwoD both set.
    if (m & 6) list.push_back(3);
    if (m & 8) list.push_back(4);
    if (m & 0x10) list.push_back(5);
    if (m & 0x20) list.push_back(34661);
    if (m & 0x40) list.push_back(6);
    // These flags gather over the three image classes: one class with the bit is enough. Only the
    // JBIG flags and jpegGray depend on the class.
    if (m & 2) group3OneD = true;
    if (m & 4) group3TwoD = true;
    if (m & 8) group4 = true;
    if (m & 0x40) jpeg = true;
    if (m & 0x20) {
      if (t == 1) jbigGray = true;
      if (t == 0) jbigBitonal = true;
    }
    if ((m & 0x40) && t == 1) jpegGray = true;
  }
  // Fill order and dither names
  fillOrder = key(3301, 1);
  ditherNames.clear();
  for (long i = 0;; ++i) {
    // The first empty text ends the list, so names after a gap in the keys are not reached. Entry
    // values count from 1.
    const char* t = dv.GetAscii(1050 + i, i == 0 ? "None" : "");
    if (!t || !*t) break;
    ditherNames.emplace_back(t, i + 1, 0);
  }
  // Limited image types
  limitedImageTypes.clear();
  // Must stay ahead of the palette step: IsLimitedImageType would accept the types added there,
  // and they would enter this list.
  for (long v : imageTypes)
    if (IsLimitedImageType(v)) limitedImageTypes.push_back(v);
  // Page sizes
  BuildPageSizeList(dv);
  // Position and extent steps, line alignment
  positionStep[0] = key(3200, 1);
  // Steps are kept as the table gives them; a negative one depends on the pixel depth and is
  // resolved by StepFrom at each call.
  positionStep[1] = key(3202, 1);
  extentStep[0] = key(3201, 1);
  extentStep[1] = key(3203, 1);
  lineAlignment = key(3300, 1);
  // Brightness and contrast
  brightnessAdjustable[0] = key(1001, 1) != 0;
  brightnessAdjustable[1] = key(1101, 1) != 0;
  brightnessAdjustable[2] = key(1201, 1) != 0;
  brightnessMax = key(4000, 255);
  brightnessAutoOffered = key(4005, 0);
  brightnessPreset[0] = key(4003, 115);
  brightnessPreset[1] = key(4002, 128);
  brightnessPreset[2] = key(4001, 150);
  contrastAdjustable[0] = key(1002, 0) != 0;
  contrastAdjustable[1] = key(1102, 1) != 0;
  contrastAdjustable[2] = key(1202, 1) != 0;
  contrastMax = key(4100, 255);
  contrastAutoOffered = key(4101, 0);
  // Resolutions
  for (int i = 0; i < 6; ++i) {
    long k = 5000 + 1000 * i;
    SDKResolutionRecord& r = resolutions[i];
    r.kind = key(k, 0);
    r.count = 0;
    r.values.clear();
    if (r.kind == 0) {
      // A range leaves count at 0. For a list, count excludes the default, so values holds count +
      // 1 entries.
      r.values = {SDKRationalC(key(k + 4, 200)), SDKRationalC(key(k + 1, 100)), SDKRationalC(key(k + 2, 1200)),
                  SDKRationalC(key(k + 3, 100))};
    } else if (r.kind == 1) {
      while (key(k + 10 + r.count, 0) != 0) ++r.count;
      r.values.push_back(SDKRationalC(key(k + 4, 200)));
      for (long n = 0; n < r.count; ++n) r.values.push_back(SDKRationalC(key(k + 10 + n, 0)));
    }
  }
  // Fast preview
  for (int t = 0; t < 3; ++t) {
    previewResolution[t] = SDKRationalC(key(1007 + 100 * t, 0));
    previewMode[t] = key(1008 + 100 * t, 0);
  }
  // Queues and feeding
  windowLimit = key(11000, 5);
  long kb = key(11001, 2048);
  // 0 becomes the largest 32-bit value, otherwise kilobytes become bytes: 2048 gives 2097152. The
  // product is unsigned because signed overflow is undefined.
  byteLimit = kb == 0 ? 0x7FFFFFFF : static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(kb) * 1024u));
  long w = key(11100, 37);
  // Clears bits 2 to 16 when the driver refuses the feature: 37 becomes 1. This has to precede the
  // scan types and capability flags, which are read from the trimmed word.
  if (!allow && (w & 4)) w &= static_cast<long>(static_cast<int32_t>(0xFFFE0003u));
  pageLimit = key(11101, 500);
  manualTimeoutMin = key(11102, 3);
  manualTimeoutMax = key(11103, 60);
  manualTimeoutDefault = key(11104, 30);
  scanTypes = {0};
  if (w & 2) scanTypes.push_back(1);
  if ((w & 4) == 0 || (w & 8) != 0) scanTypes.push_back(2);
  if ((w & 1) == 0 || (w & 8) != 0) scanTypes.push_back(3);
  if (w & 0x80) scanTypes.push_back(4);
  if (w & 0x100) scanTypes.push_back(5);
  if (w & 0x200) scanTypes.push_back(6);
  // With bit 2 set and bits 0 and 5 clear, bits 5 and 6 are switched on before f is derived. A
  // word of 4 becomes 0x64 and yields f = 0x250001; the default 37 is left alone and yields
  // 0x210003.
  if ((w & 0x25) == 4) w |= 0x60;
  long f = 0;
  if (w & 4) f |= 0x1;
  if (w & 1) f |= 0x2;
  if (w & 0x60) f |= 0x10000;
  if (w & 0x40) f |= 0x40000;
  if (w & 0x10) f |= 0x80000;
  if (w & 0x1000) f |= 0x4;
  if (w & 0x400) f |= 0x8000000;
  if ((f & 1) && ((w & 0xC00) == 0xC00 || (w & 0x400) == 0)) f |= 0x200000;
  featureWord = w;
  feederCapability = f;
  orientationAdjust = key(11105, 0) == 1;
  // Rotation and software features
  rotationCapability = key(13000, 1) != 0;
  softwareRotation = key(13001, 1);
  userAxesWindow = key(13002, 1);
  // Software rotation needs the window on the scanner's axes, so it overrides the table and sends
  // GetDevicePixelGeometry through its axis mapping.
  if (softwareRotation == 1) userAxesWindow = 0;
  softwareFeatures = key(13100, 0);
  softwareThresholding = key(13400, 0) != 0;
  // Palettes
  paletteTypeCount = 0;
  colourReduction = key(13300, 0);
  if (colourReduction & 1) {
    if (palette4) {
      imageTypes.push_back(0x3030104);
      ++paletteTypeCount;
    }
    if (palette8) {
      if (palette6Colour) {
        imageTypes.push_back(0x6030108);
        ++paletteTypeCount;
      }
      // The size is taken once because the body appends to the vector it walks; indexing stays
      // valid when push_back reallocates.
      for (size_t i = 0, n = imageTypes.size(); i < n; ++i) {
        if (imageTypes[i] == 0x304) {
          imageTypes.push_back(0xC030108);
          ++paletteTypeCount;
        }
      }
      if (colourReduction & 2) {
        imageTypes.push_back(0x20108);
        ++paletteTypeCount;
      }
    }
  }
}

// If ParseMeasure throws, the area limits below and the steps of Build after this call are not
// carried out and keep their former values.
void SDKCapabilitiesC::BuildPageSizeList(const SDKDefaultValuesC& dv) {
  static const char kLetter[] = "Letter - 8.5 x 11 in,8 1/2 in,11 in";
  pageSizes.clear();
  long n = 0;
  while (true) {
    const char* t = dv.GetAscii(3001 + n, "");
    if (!t || !*t) break;
    ++n;
  }
  if (n == 0) n = 1;
  // The extra pass at i == n reads key 3000 and fills defaultPageSize instead of the list. With no
  // page keys, n was raised to 1, so the list still gets a Letter entry.
  for (long i = 0; i <= n; ++i) {
    const char* t = dv.GetAscii(i < n ? 3001 + i : 3000, kLetter);
    if (!t || !*t) t = kLetter;
    // The texts are name, width, length separated by commas; a missing
    // measure reads as 0.
    std::string text(t, strnlen(t, 79));
    size_t c1 = text.find(',');
    std::string name = text.substr(0, c1);
    long width = PackRational(SDKRationalC(0L)), length = width;
    if (c1 != std::string::npos) {
      std::string rest = text.substr(c1 + 1);
      size_t c2 = rest.find(',');
      // The Letter text splits into the name "Letter - 8.5 x 11 in", the width "8 1/2 in" and the
      // length "11 in".
      width = PackRational(ParseMeasure(rest.substr(0, c2).c_str(), sdkunits::kInches, SDKRationalC(200)));
      if (c2 != std::string::npos)
        length = PackRational(ParseMeasure(rest.c_str() + c2 + 1, sdkunits::kInches, SDKRationalC(200)));
    }
    SDKChoiceTextEntry e(name.c_str(), width, length);
    if (i < n)
      pageSizes.push_back(e);
    else
      defaultPageSize = e;
  }
  minPixelsX = dv.GetLong(3101, 0);
  minX = ParseMeasure(dv.GetAscii(3100, "0"), 1, SDKRationalC::Raw(0, 1));
  maxPixelsX = dv.GetLong(3103, 0);
  maxX = ParseMeasure(dv.GetAscii(3102, "0"), 1, SDKRationalC::Raw(0, 1));
  minPixelsY = dv.GetLong(3105, 0);
  minY = ParseMeasure(dv.GetAscii(3104, "0"), 1, SDKRationalC::Raw(0, 1));
  maxPixelsY = dv.GetLong(3107, 0);
  maxY = ParseMeasure(dv.GetAscii(3106, "0"), 0, SDKRationalC(1));
  pixelCapX = dv.GetLong(3108, 0);
  pixelCapY = dv.GetLong(3109, 0);
  // Comes after the limits are parsed, since this last entry is made from maxX and maxY.
  pageSizes.emplace_back("Scanner's Maximum", PackRational(maxX), PackRational(maxY));
}

long SDKCapabilitiesC::GetPaddedBitsPerSample(long b) {
  if (b == 3) b = 4;
  if (b >= 5) b = 8;
  if (b >= 9) b = 16;
  return b;
}

namespace {
// A step of 0 is outside the table format; it counts as 1 so that no rounding
// divides by it.
long StepFrom(long v, long bitsPerSample) {
  if (v > 0) return v;
  if (v == 0) return 1;
  long padded = SDKCapabilitiesC::GetPaddedBitsPerSample(bitsPerSample);
  if (padded <= 0) return 1;
  // A negative step counts bytes: -4 means 32 pixels at 1 bit and 4 pixels at 8 bits.
  long s = static_cast<long>((-static_cast<long long>(v) * 8) / padded);
  return s < 1 ? 1 : s;
}
}  // namespace

long SDKCapabilitiesC::GetPositionStep(long s, long bps) const { return StepFrom(positionStep[s ? 1 : 0], bps); }
long SDKCapabilitiesC::GetExtentStep(long s, long bps) const { return StepFrom(extentStep[s ? 1 : 0], bps); }

bool SDKCapabilitiesC::IsPageRotatable(bool pageSizeAvailable, long pageLengthPacked) const {
  if (!pageSizeAvailable) return false;
  // A turned page lies with its length along scanner X, and may exceed that width by 5 percent: a
  // width of 8 inches admits 8.4.
  return maxX * SDKRationalC(105, 100) >= UnpackRational(pageLengthPacked);
}

void SDKCapabilitiesC::GetAreaLimits(long a, const SDKGeometryInputs& in, SDKRationalC* min, SDKRationalC* max) const {
  bool onX = RunsAlongScannerX(in.scanOrientation, in.dataOrientation, a);
  if (min) *min = onX ? minX : minY;
  if (max) {
    long word = ((in.dataOrientation ^ a) & 1) ? in.pageLengthPacked : in.pageWidthPacked;
    SDKRationalC m = UnpackRational(word);
    SDKRationalC limit = onX ? maxX : maxY;
    // A scanner limit of 0 sets no cap, leaving the page measure as the maximum; otherwise the
    // smaller of the two wins.
    if (limit > SDKRationalC(0) && limit < m) m = limit;
    *max = m;
  }
}

namespace {
long CeilQuotient(const SDKRationalC& r) {
  int64_t n = r.Num(), d = r.Den();
  if (d == 0) return 0;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  // Rounds a minimum up, so 7/2 gives 4; the sign was moved to the numerator first so that d is
  // positive here.
  return static_cast<long>((n + d - 1) / d);
}
}  // namespace

void SDKCapabilitiesC::GetPixelGrid(long a, const SDKGeometryInputs& in, long* minExt, long* maxExt, long* extStepOut,
                                    long* posStepOut) const {
  SDKRationalC r = a == 1 ? in.xResolution : in.yResolution;
  SDKRationalC lo, hi;
  GetAreaLimits(a, in, &lo, &hi);
  long minPx = CeilQuotient(lo * r);
  if (minPx < 1) minPx = 1;
  long maxPx = static_cast<long>(r * hi);
  bool scannerX = (softwareRotation == 0 && a == 1) ||
                  (softwareRotation == 1 && RunsAlongScannerX(in.scanOrientation, in.dataOrientation, a));
  long s = scannerX ? 0 : 1;
  long minPix = scannerX ? minPixelsX : minPixelsY;
  long maxPix = scannerX ? maxPixelsX : maxPixelsY;
  // Pixel limits from the table can only narrow the range got from inches, and a maximum of 0
  // means none is set.
  if (minPix > minPx) minPx = minPix;
  if (maxPix != 0 && maxPix < maxPx) maxPx = maxPix;
  long es = GetExtentStep(s, in.bitsPerSample);
  // The minimum rounds up and the maximum down to whole steps, so both stay inside the limits:
  // with step 32, 38 becomes 64 and 2550 becomes 2528. StepFrom returns at least 1, so the
  // division holds.
  minPx = static_cast<long>((static_cast<long long>(minPx) + es - 1) / es * es);
  maxPx = maxPx / es * es;
  if (minExt) *minExt = minPx;
  if (maxExt) *maxExt = maxPx;
  if (extStepOut) *extStepOut = es;
  if (posStepOut) *posStepOut = GetPositionStep(s, in.bitsPerSample);
}

long SDKCapabilitiesC::GetPixelGeometry(long a, bool extent, const SDKGeometryInputs& in) const {
  SDKRationalC p = a == 1 ? in.xPosition : in.yPosition;
  SDKRationalC e = a == 1 ? in.imageWidth : in.imageLength;
  SDKRationalC r = a == 1 ? in.xResolution : in.yResolution;
  long pos = static_cast<long>(p * r), ext = static_cast<long>(e * r);
  long minExt, maxExt, es, ps;
  GetPixelGrid(a, in, &minExt, &maxExt, &es, &ps);
  long start = pos / ps * ps;
  if (!extent) return start;
  // The start was rounded down, so the extent grows by the same amount to keep the far edge
  // covered. Position 100, extent 1000 and steps of 32 give start 96 and extent 1004, then 1024.
  ext = ext + (pos - start);
  if (ext < minExt) ext = minExt;
  ext = static_cast<long>((static_cast<long long>(ext) + es - 1) / es * es);
  // Comes last, so the end of the area takes precedence over minExt. With maximum 2528, start 2016
  // and extent 1024, the extent is cut to 512.
  if (start + ext > maxExt) ext = (maxExt - start) / es * es;
  return ext;
}

long SDKCapabilitiesC::GetDevicePixelGeometry(long a, bool extent, const SDKGeometryInputs& in) const {
  if (userAxesWindow == 1) return GetPixelGeometry(a, extent, in);
  long so = in.scanOrientation, dO = in.dataOrientation;
  long s = (so ^ dO ^ a) & 1;
  long so2 = so;
  // Moves the scan orientation two places on, 1 to 3 and 4 to 2. Its parity is unchanged, so the
  // axis s chosen above still holds.
  if (orientationAdjust && so % 2 == dO - 1) so2 = ((so + 1) % 4) + 1;
  long d = so2 - dO;
  if (a == 1) d = -d;
  // True when d is 2 or 3 modulo 4. Orientations 2 and 1 give d = 1, negated for axis 1, so only
  // that axis is mirrored.
  bool mirrored = d == -2 || d == -1 || d == 2 || d == 3;
  if (extent) return GetPixelGeometry(s, true, in);
  long start = GetPixelGeometry(s, false, in);
  if (mirrored) {
    long ext = GetPixelGeometry(s, true, in);
    long maxExt, ps;
    GetPixelGrid(s, in, nullptr, &maxExt, nullptr, &ps);
    // Measures the start from the opposite end: maximum 2528, start 96 and extent 1024 give 1408.
    // Mirroring leaves the extent as it is.
    start = (maxExt - start - ext) / ps * ps;
  }
  return start;
}

long SDKCapabilitiesC::ImageKind(long samples, long bits, long photometric) const {
  constexpr long kPalettePhotometric = 3;
  // The order decides overlaps: three samples are colour even at 1 bit, and a single 1-bit sample
  // stays bitonal even with the palette photometric.
  if (samples == 3) return kColour;
  if (bits <= 1) return kBitonal;
  if ((palette4 || palette8) && (colourReduction & 1) && photometric == kPalettePhotometric) return kColour;
  return kGray;
}
