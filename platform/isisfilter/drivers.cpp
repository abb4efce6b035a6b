/*
 * Three filter drivers that rework image zones: one turns them, one decodes G4 into runs, one
 * makes raster lines from runs. The base class calls their hooks as tags, data and the zone's end
 * arrive. The first two hold back tags whose values may change, gather the data, and at the zone's
 * end send the corrected tags before the new data. The third keeps only an incomplete line between
 * calls. All three need the tags describing a zone to arrive before its end, and the two run
 * drivers need the compression before the data.
 */
#include "platform/isisfilter/drivers.h"

#include "platform/imaging/rotate.h"

namespace vz::isisfilter {
namespace {

// Takes the geometry tags of a zone; true when the tag was one of them.
bool TakeGeometry(ZoneGeometry& g, uint16_t tag, intptr_t value) {
  switch (tag) {
    case TAG_IMAGEWIDTH: g.width = int32_t(value); return true;
    case TAG_IMAGELENGTH:
      g.length = int32_t(value);
      // Noted apart from the value, so that a missing length can be told from a length of 0.
      g.hasLength = true;
      return true;
    default: return false;
  }
}

// Bits per sample and samples per pixel are noted and passed on.
void NoteFormat(ZoneGeometry& g, uint16_t tag, intptr_t value) {
  if (tag == TAG_BITSPERSAMPLE) g.bitsPerSample = int32_t(value);
  if (tag == TAG_SAMPLESPERPIXEL) g.samplesPerPixel = int32_t(value);
  if (tag == TAG_COMPRESSION) g.compression = int32_t(value);
}

}  // namespace

// ---- PIXROT -----------------------------------------------------------

void RotateDriver::OnZoneStart() {
  // Forgets the previous zone's tags. The raster mode and the rotation switch are not reset, so
  // they hold for later zones too.
  m_geo = ZoneGeometry{};
  m_orientation = 1;
  m_data.clear();
}

bool RotateDriver::OnTagLong(uint16_t tag, intptr_t value) {
  if (tag == TAG_ROTATION) {
    m_enabled = value != 0;
    // The switch is noted here but still travels on to the next driver.
    return false;
  }
  NoteFormat(m_geo, tag, value);
  if (tag == TAG_ORIENTATION) {
    m_orientation = int32_t(value);
    return true;
  }
  return TakeGeometry(m_geo, tag, value);
}

// Resolutions wait for the zone's end because a quarter turn exchanges them. The flags make sure
// that only values that really arrived are sent.
bool RotateDriver::OnTagRational(uint16_t tag, int32_t n, int32_t d) {
  if (tag == TAG_XRESOLUTION) {
    m_geo.xres[0] = n, m_geo.xres[1] = d, m_geo.hasXres = true;
    return true;
  }
  if (tag == TAG_YRESOLUTION) {
    m_geo.yres[0] = n, m_geo.yres[1] = d, m_geo.hasYres = true;
    return true;
  }
  return false;
}

int32_t RotateDriver::OnData(const uint8_t* data, std::size_t count) {
  // The whole zone is needed first: after a quarter turn, one output line takes a pixel from every
  // source line.
  m_data.insert(m_data.end(), data, data + count);
  return 0;
}

int32_t RotateDriver::OnZoneEnd() {
  // Orientation 3 gives 2 quarter turns; values outside 1 to 4 give none, as does a disabled
  // rotation.
  const int turns = m_enabled && m_orientation >= 1 && m_orientation <= 4 ? m_orientation - 1 : 0;
  // In raster mode the compression tag is ignored, so the data is never decoded.
  const bool g4 = !m_raster && m_geo.compression == COMPRESSION_G4;
  imaging::Raster src;
  src.width = m_geo.width;
  src.bitsPerPixel = m_geo.bitsPerSample * m_geo.samplesPerPixel;
  if (src.width <= 0 || src.bitsPerPixel <= 0) return PIX_ERR_PARAM;
  if (g4) {
    if (src.bitsPerPixel != 1) return PIX_ERR_PARAM;
    const imaging::G4Result decoded = imaging::DecodeG4(m_data, src.width, m_geo.hasLength ? m_geo.length : 0);
    // EndOfData is let through, so a stream without an end mark still yields the lines decoded so
    // far.
    if (decoded.status == imaging::G4Status::BadCode || decoded.status == imaging::G4Status::BadLine)
      return PIX_ERR_PARAM;
    src.bytes = imaging::RasterFromRuns(decoded.image);
    src.height = int(decoded.image.lines.size());
    src.stride = imaging::PackedStride(src.width, 1);
  } else {
    src.stride = imaging::PackedStride(src.width, src.bitsPerPixel);
    // The real line count comes from the data: the scan side may correct the
    // length after the zone started.
    src.height = int(m_data.size() / src.stride);
    src.bytes = std::move(m_data);
  }
  const imaging::Raster out = imaging::RotateClockwise(src, turns);
  const bool swap = turns & 1;

  int32_t r = SendTagLong(TAG_IMAGEWIDTH, out.width);
  if (r >= 0) r = SendTagLong(TAG_IMAGELENGTH, out.height);
  // A quarter or three-quarter turn makes the old vertical resolution the horizontal one: 200
  // across and 100 down go out as 100 across and 200 down. The flags below must be exchanged along
  // with the values.
  const int32_t* xr = swap ? m_geo.yres : m_geo.xres;
  const int32_t* yr = swap ? m_geo.xres : m_geo.yres;
  if (r >= 0 && (swap ? m_geo.hasYres : m_geo.hasXres)) r = SendTagRational(TAG_XRESOLUTION, xr[0], xr[1]);
  if (r >= 0 && (swap ? m_geo.hasXres : m_geo.hasYres)) r = SendTagRational(TAG_YRESOLUTION, yr[0], yr[1]);
  if (r < 0) return r;
  if (g4) {
    const auto coded = imaging::EncodeG4(imaging::RunsFromRaster(out.bytes, out.width, out.height, out.stride));
    r = SendData(coded.data(), coded.size());
  } else {
    r = SendData(out.bytes.data(), out.bytes.size());
  }
  m_data.clear();
  return r;
}

// ---- G42RUN -----------------------------------------------------------

void G4ToRunsDriver::OnZoneStart() {
  m_geo = ZoneGeometry{};
  m_data.clear();
}

bool G4ToRunsDriver::OnTagLong(uint16_t tag, intptr_t value) {
  NoteFormat(m_geo, tag, value);
  // Until the data is decoded it is not known whether the run form can be announced.
  if (tag == TAG_COMPRESSION) return true;  // sent at the zone's end
  return TakeGeometry(m_geo, tag, value);
}

int32_t G4ToRunsDriver::OnData(const uint8_t* data, std::size_t count) {
  // The compression starts as COMPRESSION_NONE in each zone, so data that arrives before a G4 tag
  // would pass on undecoded.
  if (m_geo.compression != COMPRESSION_G4) return SendData(data, count);
  m_data.insert(m_data.end(), data, data + count);
  return 0;
}

int32_t G4ToRunsDriver::OnZoneEnd() {
  if (m_geo.compression != COMPRESSION_G4) {
    // Not G4: the zone passed through; its held tags go on unchanged.
    int32_t r = SendTagLong(TAG_COMPRESSION, m_geo.compression);
    if (r >= 0 && m_geo.width) r = SendTagLong(TAG_IMAGEWIDTH, m_geo.width);
    if (r >= 0 && m_geo.hasLength) r = SendTagLong(TAG_IMAGELENGTH, m_geo.length);
    return r;
  }
  const imaging::G4Result decoded = imaging::DecodeG4(m_data, m_geo.width, m_geo.hasLength ? m_geo.length : 0);
  m_data.clear();
  if (decoded.status == imaging::G4Status::BadCode || decoded.status == imaging::G4Status::BadLine)
    return PIX_ERR_PARAM;
  // These tags must precede the data, because RunsToRasterDriver switches to runs on the
  // compression and refuses run data without a width. The length sent is the number of lines
  // decoded, not the one announced.
  int32_t r = SendTagLong(TAG_COMPRESSION, COMPRESSION_RUNS);
  if (r >= 0) r = SendTagLong(TAG_IMAGEWIDTH, m_geo.width);
  if (r >= 0) r = SendTagLong(TAG_IMAGELENGTH, int32_t(decoded.image.lines.size()));
  if (r < 0) return r;
  const auto runs = imaging::SerialiseRuns(decoded.image);
  return SendData(runs.data(), runs.size());
}

// ---- RUN2RAS ----------------------------------------------------------

void RunsToRasterDriver::OnZoneStart() {
  m_width = 0;
  m_runs = false;
  m_bad = false;
  m_pending.clear();
}

bool RunsToRasterDriver::OnTagLong(uint16_t tag, intptr_t value) {
  // The width is noted and still passed on, since turning runs into raster does not change it.
  if (tag == TAG_IMAGEWIDTH) m_width = int32_t(value);
  if (tag == TAG_COMPRESSION && value == COMPRESSION_RUNS) {
    m_runs = true;
    // The next driver is told of raster data in place of the run form, which only this pair of
    // drivers understands.
    SendTagLong(TAG_COMPRESSION, COMPRESSION_NONE);
    return true;
  }
  return false;
}

int32_t RunsToRasterDriver::OnData(const uint8_t* data, std::size_t count) {
  if (!m_runs) return SendData(data, count);
  // Once a line was bad, the rest of the zone is refused, as the line boundaries are lost.
  if (m_bad || m_width <= 0) return PIX_ERR_PARAM;
  m_pending.insert(m_pending.end(), data, data + count);
  imaging::RunImage lines;
  lines.width = m_width;
  // Pieces may end inside a line. A line of 3 runs takes 2 + 6 = 8 bytes, so 20 bytes of such
  // lines use 16 and leave 4 for the next call.
  const std::size_t used = imaging::ParseRunLines(m_pending, m_width, lines.lines, m_bad);
  m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
  if (m_bad) return PIX_ERR_PARAM;
  if (lines.lines.empty()) return 0;
  const auto raster = imaging::RasterFromRuns(lines);
  return SendData(raster.data(), raster.size());
}

// Nothing needs flushing, because complete lines were already sent from OnData.
int32_t RunsToRasterDriver::OnZoneEnd() {
  // A line cut off at the end of the zone is damaged data.
  return m_runs && !m_pending.empty() ? PIX_ERR_PARAM : 0;
}

}  // namespace vz::isisfilter
