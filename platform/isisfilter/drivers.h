// The stand-in image-processing drivers opened by name in a filter chain.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imaging/g4codec.h"
#include "platform/isisfilter/filterdriver.h"

namespace vz::isisfilter {

// Geometry tags of a zone as a driver holds them back until the zone ends.
struct ZoneGeometry {
  int32_t width = 0, length = 0, bitsPerSample = 1, samplesPerPixel = 1;
  int32_t compression = COMPRESSION_NONE;
  int32_t xres[2] = {0, 0}, yres[2] = {0, 0};
  bool hasXres = false, hasYres = false, hasLength = false;
};

// PIXROT: turns each zone upright by its orientation tag (1 none, 2 a
// quarter turn clockwise, 3 a half turn, 4 three quarter turns). Parameter
// 1: the zone arrives as raster data; no parameter: as G4 data, which is
// decoded, turned and coded again. With TAG_ROTATION 0 zones pass unchanged.
class RotateDriver : public FilterDriver {
 protected:
  void OnStart(uintptr_t parameter) override { m_raster = parameter == 1; }
  void OnZoneStart() override;
  bool OnTagLong(uint16_t tag, intptr_t value) override;
  bool OnTagRational(uint16_t tag, int32_t n, int32_t d) override;
  int32_t OnData(const uint8_t* data, std::size_t count) override;
  int32_t OnZoneEnd() override;

 private:
  bool m_raster = false;
  bool m_enabled = true;
  int32_t m_orientation = 1;
  ZoneGeometry m_geo;
  std::vector<uint8_t> m_data;
};

// G42RUN: decodes a G4 zone into the run-length form (COMPRESSION_RUNS).
class G4ToRunsDriver : public FilterDriver {
 protected:
  void OnZoneStart() override;
  bool OnTagLong(uint16_t tag, intptr_t value) override;
  int32_t OnData(const uint8_t* data, std::size_t count) override;
  int32_t OnZoneEnd() override;

 private:
  ZoneGeometry m_geo;
  std::vector<uint8_t> m_data;
};

// RUN2RAS: turns the run-length form into raster lines as they arrive.
class RunsToRasterDriver : public FilterDriver {
 protected:
  void OnZoneStart() override;
  bool OnTagLong(uint16_t tag, intptr_t value) override;
  int32_t OnData(const uint8_t* data, std::size_t count) override;
  int32_t OnZoneEnd() override;

 private:
  int32_t m_width = 0;
  bool m_runs = false;
  bool m_bad = false;
  std::vector<uint8_t> m_pending;
};

}  // namespace vz::isisfilter
