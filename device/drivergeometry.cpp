// The scan geometry of the driver's current tag values: the pure geometry
// filled from the tags and members, the page size the driver keeps, and the
// feed mode told to the scanner outside a scan.
#include <windows.h>

#include "device/cscanner.h"
#include "device/geometry.h"
#include "device/hostrecord.h"
#include "device/outsidelibs.h"
#include "device/scanmode.h"
#include "device/scansettings.h"
#include "isis/tagnumbers.h"
#include "scsi/cmdport.h"

namespace {

vz::InchMeasure Measure(const SDKRationalC& r) { return {r.Num(), r.Den() != 0 ? r.Den() : 1}; }

int32_t WholeResolution(CScannerDriver& d, uint16_t tag) {
  int32_t num = 0, den = 1;
  d.TagGetRational(tag, 0, &num, &den);
  return den > 0 ? num / den : 0;
}

}  // namespace

bool CScannerDriver::IsOtherThreadDuringScan() const { return m_bScanning && !IsScanThread(); }

vz::GeometryInputs CScannerDriver::CurrentGeometryInputs() {
  vz::GeometryInputs in;
  in.xResolution = WholeResolution(*this, TAG_XRESOLUTION);
  in.yResolution = WholeResolution(*this, TAG_YRESOLUTION);
  in.dataOrientation = TagGetLongNE(TAG_DATAORIENTATION, 0, 1);
  in.xPosition = TagGetLongNE(TAG_XPOSITION, 0, 0);
  in.yPosition = TagGetLongNE(TAG_YPOSITION, 0, 0);
  in.imageWidth = TagGetLongNE(TAG_IMAGEWIDTH, 0, 0);
  in.imageLength = TagGetLongNE(TAG_IMAGELENGTH, 0, 0);
  in.detectPageSize = m_TagMembers.m_DetectPageSize.GetLong(0) == 1;
  in.pageWidth = m_nPageWidth;
  in.autoWidth = static_cast<uint32_t>(m_nAutoWidth);
  in.autoLength = static_cast<uint32_t>(m_nAutoLength);
  in.revisionDE = m_bRevisionDE != 0;
  in.getImageSizeSwitch = Switch(vz::HostSwitch::TrickGetImageSize);
  // The minima are the pixel bounds (any measure below them is raised); a
  // model without a maximum of its own (a zero measure) keeps the transport's.
  in.limits.minWidth = Measure(m_Caps.minX);
  in.limits.minLength = Measure(m_Caps.minY);
  if (m_Caps.maxX.Num() > 0) in.limits.maxWidth = Measure(m_Caps.maxX);
  if (m_Caps.maxY.Num() > 0) in.limits.maxLength = Measure(m_Caps.maxY);
  in.limits.minWidthPixels = static_cast<int32_t>(m_Caps.minPixelsX);
  in.limits.maxWidthPixels = static_cast<int32_t>(m_Caps.maxPixelsX);
  in.limits.minLengthPixels = static_cast<int32_t>(m_Caps.minPixelsY);
  in.limits.maxLengthPixels = static_cast<int32_t>(m_Caps.maxPixelsY);
  if (IsDriverLogOn()) in.log = [this](const std::string& line) { LogText(line.c_str()); };
  return in;
}

vz::PixelSize CScannerDriver::GetPageSizeEx(bool autoOnly) {
  vz::PageSizeInputs page;
  page.autoOnly = autoOnly;
  page.pageSizeIsAuto = m_TagMembers.m_PageSize.GetAscii() == "Auto-detection";
  SDKRationalC width, length;
  m_TagMembers.m_PageSize.GetPageDimensions(&width, &length, false);
  page.pageWidth = Measure(width);
  page.pageLength = Measure(length);
  return vz::GetPageSizeEx(vz::ScanGeometry(CurrentGeometryInputs()), page);
}

void CScannerDriver::GetPageSize() {
  // The scan thread reads the page size of the batch it scans: another
  // thread must not change it under it.
  if (IsOtherThreadDuringScan()) {
    LogText("GetPageSize do nothing because not scan thread");
    return;
  }
  const vz::PixelSize size = GetPageSizeEx(false);
  m_nPageWidth = size.width;
  m_nPageLength = size.length;
}

void CScannerDriver::SetScannerStage(bool manualFeed, bool force) {
  LogText("SetScannerStage");
  vz::StageGate gate;
  gate.force = force;
  gate.driverLoaded = m_bDriverLoaded;
  gate.scanning = m_bScanning;
  gate.releaseUnitDisabled = Switch(vz::HostSwitch::ReleaseUnitDisabled);
  gate.endDriver = m_bEndDriver;
  gate.switchesRead = vz::AreAppSwitchesRead();
  gate.inSetDefault = m_bInSetDefault;
  gate.inRestoreValue = m_bInRestoreValue;
  if (!vz::ScannerStageAllowed(gate)) return;
  // The panel's state is asked only once the cheaper gates have passed.
  gate.panelStatus = GetPanelStatus();
  if (!vz::ScannerStageAllowed(gate)) return;
  vz::CommandLayerPort<CScannerDriver> port(*this);
  vz::SendScannerStage(port, manualFeed);
}
