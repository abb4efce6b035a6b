/*
 * Wraps each scanner command in a function that fills a command block on the stack, passes it to
 * ScannerCommandPort and reports the port's code, with 0 as the sign that the reply may be
 * decoded. ReadServiceData feeds both the scanning count and the automatic length; those two hide
 * the codes and answer 0 after two failed tries. Nothing is kept between calls: what must last,
 * such as the INQUIRY bytes, lives in objects the caller passes in.
 */
#include "scsi/scannerops.h"

#include <algorithm>
#include <cstdio>

#include "scsi/readsend.h"
#include "scsi/scancmds.h"

namespace vz {

namespace {

// Total tries, not repeats: a first failure is followed by one more attempt.
constexpr int kServiceAttempts = 2;

// Fixes the unit at 1/1200 inch, in which ReadAutoLength reports its result.
int32_t SendUnitsPage(ScannerCommandPort& port) {
  ModeSelectCDB cdb;
  ModeSelectUnitsPage page;
  page.MeasurementUnitDivisor.Set(kMeasurementUnitDivisor);
  return port.ExecWrite(cdb, page);
}

// Common tail of the three calibration reads. The reply goes straight into `out`, with no local
// copy between, so `out` counts only when 0 is returned.
int32_t ReadTable(ScannerCommandPort& port, Read10CDB& cdb, std::uint8_t type, std::uint16_t id,
                  CalibrationTable& out) {
  cdb.DataTypeCode.Set(type);
  cdb.TransferIdentification.Set(id);
  cdb.TransferLength.Set(kTableLength);
  return port.ExecRead(cdb, out.data(), kTableLength);
}

}  // namespace

int32_t ReadServiceData(ScannerCommandPort& port, std::span<std::uint8_t, kServiceDataSize> data,
                        const char* reservedName) {
  // Callers pass an uninitialised array; after this, bytes a short reply does not reach read as
  // zero instead of stack leftovers.
  std::fill(data.begin(), data.end(), 0);
  GetServiceDataCDB cdb(reservedName);
  cdb.DataTypeCode.Set(kReadServiceData);
  cdb.TransferLength.Set(kServiceDataSize);
  return port.ExecRead(cdb, data.data(), kServiceDataSize);
}

// A result of 0 is ambiguous: it may be a real count of zero or two failed reads, as the error
// codes are dropped.
std::uint32_t GetTotalScanningCount(ScannerCommandPort& port, bool started, bool devInitialized) {
  if (!started || !devInitialized) return 0;
  std::uint8_t data[kServiceDataSize];
  for (int attempt = 0; attempt < kServiceAttempts; ++attempt) {
    if (ReadServiceData(port, data, "reserved_1426") == 0) return ParseServiceData(data)->totalScanningCount;
  }
  return 0;
}

std::uint32_t ReadAutoLength(ScannerCommandPort& port, bool deviceOpen) {
  if (!deviceOpen) return 0;
  std::uint8_t data[kServiceDataSize];
  for (int attempt = 0; attempt < kServiceAttempts; ++attempt) {
    // The units go out again on each attempt, because the length depends on them. A failed MODE
    // SELECT uses up the attempt without reading, so one call sends four commands at most.
    if (SendUnitsPage(port) != 0) continue;
    if (ReadServiceData(port, data, "reserved_1453") == 0) return ParseServiceData(data)->autoLength;
  }
  return 0;
}

int32_t ExecInquiry(ScannerCommandPort& port, std::span<std::uint8_t, kInquiryDataSize> buffer) {
  InquiryCDB cdb;
  // With EVPD clear and page code 0 the device answers with its standard data rather than a vital
  // product data page.
  cdb.EVPD.Set(0);
  cdb.PageCode.Set(0);
  cdb.AllocationLength.Set(kInquiryDataSize);
  return port.ExecRead(cdb, buffer.data(), kInquiryDataSize);
}

int32_t GetExtendedInquiry(ScannerCommandPort& port, ExtendedInquiry& data) {
  if (port.IsSimulated()) {
    data = SimulatedExtendedInquiry();
  } else {
    port.LogText("GetExtendedInquiry");
    // Read into a local first, so an early return on failure cannot leave `data` half overwritten.
    ExtendedInquiry reply{};
    InquiryCDB cdb;
    cdb.EVPD.Set(1);
    cdb.PageCode.Set(kExtendedInquiryPage);
    cdb.AllocationLength.Set(kExtendedInquirySize);
    if (const int32_t rc = port.ExecRead(cdb, reply.data(), kExtendedInquirySize); rc != 0) return rc;
    data = reply;
  }
  // Simulated and real answers share this step. The default for the setting is worked out from the
  // reported feature byte, and the result replaces that byte, so later readers see the adjusted
  // features and not the raw answer.
  const std::uint8_t features = data[kFeatureByte];
  const int32_t setting = port.ReadIniInt("ColorEdgeEmphasis", ColorEdgeEmphasisDefault(features));
  data[kFeatureByte] = ApplyColorEdgeEmphasis(features, setting);
  return 0;
}

ScannerModelInfo CheckScannerModel(ScannerCommandPort& port, std::vector<std::uint8_t>& inquiry, int model,
                                   bool deviceOpen) {
  // Once filled, the vector is long enough that a later call with it sends nothing. A failed
  // INQUIRY is no error here: the check goes on with the bytes at hand, possibly none.
  if (inquiry.size() < kInquiryDataSize && deviceOpen && !port.IsSimulated()) {
    std::uint8_t data[kInquiryDataSize] = {};
    if (ExecInquiry(port, data) == 0) inquiry.assign(data, data + kInquiryDataSize);
  }
  return vz::CheckScannerModel(inquiry, model);
}

int32_t SendGammaWorker(ScannerCommandPort& port, std::span<const long> values, long gammaColor, bool* refused) {
  if (refused) *refused = false;
  // Tested before the length, so on the simulated connection a table of any size counts as sent.
  if (port.IsSimulated()) return 0;
  if (values.size() != kTableLength) {
    char line[64];
    std::snprintf(line, sizeof line, "%s; throw %d", "SendGamma", static_cast<int>(PIX_ERR_PARAM));
    port.LogText(line);
    if (refused) *refused = true;
    return PIX_ERR_PARAM;
  }

  ExecSendGammaCDB cdb;
  ExecSendGammaData data;
  // Stores one byte per value; the length test above is what keeps this write within the table.
  std::transform(values.begin(), values.end(), data.GammaData.Data(), GammaByte);
  cdb.TransferDataType.Set(kSendGammaTable);
  const GammaTarget target = GammaTargetOf(gammaColor);
  cdb.TransferIdentification.Set(GammaTransferId(target.bFront, target.nColor));
  cdb.TransferLength.Set(kTableLength);
  const int32_t rc = port.ExecWrite(cdb, data);
  if (rc != 0) port.ShowErrorBox(rc);
  return rc;
}

// The data type is the same for each contrast table, so level, side and colour must all be packed
// into the transfer identification to select one.
int CommandCalibrationReader::ReadContrast(int level, int bFront, int nColor, CalibrationTable& out) {
  ReadContrastCDB cdb;
  return ReadTable(m_port, cdb, kReadContrastTable, ContrastTransferId(level, bFront, nColor), out);
}

int CommandCalibrationReader::ReadBrightness(int code, CalibrationTable& out) {
  ReadBrightnessCDB cdb;
  return ReadTable(m_port, cdb, kReadBrightnessTable, BrightnessTransferId(code), out);
}

int CommandCalibrationReader::ReadSlice(int side, CalibrationTable& out) {
  ReadSliceCDB cdb;
  return ReadTable(m_port, cdb, kReadSliceTable, SliceTransferId(side), out);
}

int32_t ReadImageSize(ScannerCommandPort& port, ImageSizeReply& reply, const char* reservedName) {
  std::uint8_t data[kImageSizeDataSize] = {};
  ExecReadImageSizeCDB cdb(reservedName);
  cdb.DataTypeCode.Set(kReadImageSize);
  cdb.TransferLength.Set(kImageSizeDataSize);
  if (const int32_t rc = port.ExecRead(cdb, data, kImageSizeDataSize); rc != 0) return rc;
  // Reached only after a good read, so `reply` stays as it was when the command fails.
  reply = *ParseImageSizeReply(data);
  return 0;
}

}  // namespace vz
