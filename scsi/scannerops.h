// The scanner operations of the device driver that run the command set:
// service data, automatic length, INQUIRY and its vendor page, the model
// check, gamma tables and the calibration table reads. They reach the scanner
// through ScannerCommandPort, which the device driver implements with its
// serialised, traced command operations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "isis/sdkisis.h"
#include "scsi/calibloader.h"
#include "scsi/devinfo.h"
#include "scsi/sdkcmd.h"

namespace vz {

// What the operations need of the device driver. Each command form returns 0
// or the negative error code of the failed command (the driver catches the
// code its command layer throws).
class ScannerCommandPort {
 public:
  virtual ~ScannerCommandPort() = default;
  virtual int32_t ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) = 0;
  virtual int32_t ExecWrite(SDKCmdC& cdb, SDKCmdC& data) = 0;
  // True on the simulated connection ("None").
  virtual bool IsSimulated() const = 0;
  // A line for the driver log; dropped when logging is off.
  virtual void LogText(const char* text) = 0;
  // An integer of the driver's section of SETSCAN.INI, or the default.
  virtual int32_t ReadIniInt(const char* key, int32_t defaultValue) = 0;
  // An error box with the driver's text of the code, through the driver's one
  // prompt function.
  virtual void ShowErrorBox(int32_t code) = 0;
};

// READ of the 128 service-data bytes into `data`, zeroed first.
int32_t ReadServiceData(ScannerCommandPort& port, std::span<std::uint8_t, kServiceDataSize> data,
                        const char* reservedName = "reserved_1426");

// Total scanning count (service bytes 4-7), 0 when not started or unreadable.
std::uint32_t GetTotalScanningCount(ScannerCommandPort& port, bool started, bool devInitialized);

// Automatic scan length (service bytes 20-23 after MODE SELECT), 0 when the
// device is not open or the commands fail twice.
std::uint32_t ReadAutoLength(ScannerCommandPort& port, bool deviceOpen);

// Standard INQUIRY, 36 bytes into `buffer`.
int32_t ExecInquiry(ScannerCommandPort& port, std::span<std::uint8_t, kInquiryDataSize> buffer);

// The vendor page 0xF0 (or the simulated connection's answer) with the
// ColorEdgeEmphasis setting applied to its feature byte. On a failed command
// `data` keeps what it held and the code is returned.
int32_t GetExtendedInquiry(ScannerCommandPort& port, ExtendedInquiry& data);

// The model check on the INQUIRY data of the open device. When the device
// layer kept no INQUIRY data (`inquiry` empty or short) and a scanner is
// connected, it is read here and kept in `inquiry`, so the check means the
// same on every connection.
ScannerModelInfo CheckScannerModel(ScannerCommandPort& port, std::vector<std::uint8_t>& inquiry, int model,
                                   bool deviceOpen);

// Sends one gamma table: `values` are the values of the gamma tag and
// `gammaColor` the GammaColor setting. A table of another length than 256 or
// a GammaColor outside 0-11 is refused with PIX_ERR_PARAM before anything is sent
// (`refused` set; the caller throws it). Otherwise returns 0 or the code of
// the failed command, which has been shown in an error box. The caller shows
// the wait cursor around the send.
int32_t SendGammaWorker(ScannerCommandPort& port, std::span<const long> values, long gammaColor,
                        bool* refused = nullptr);

// Reads the calibration tables through the port.
class CommandCalibrationReader : public CalibrationReader {
 public:
  explicit CommandCalibrationReader(ScannerCommandPort& port) : m_port(port) {}
  int ReadContrast(int level, int bFront, int nColor, CalibrationTable& out) override;
  int ReadBrightness(int code, CalibrationTable& out) override;
  int ReadSlice(int side, CalibrationTable& out) override;

 private:
  ScannerCommandPort& m_port;
};

// READ of the image size the scanner detected.
int32_t ReadImageSize(ScannerCommandPort& port, ImageSizeReply& reply, const char* reservedName = "reserved_1847");

}  // namespace vz
