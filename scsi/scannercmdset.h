// The device driver's command-set operations and the scanner facts they keep:
// device information, the model check, gamma tables and the calibration
// tables. The device driver class derives from CScannerCommandSetT<itself>
// next to its command layer, and so has these operations as its own members.
//
// What the template needs of the driver: the command layer's ExecRead and
// ExecWrite (throwing SDKErrorC), IsSimulated, IsDriverLogOn, WriteLogFile,
// ReadIniInt and GetString, and the driver base's m_nDialogNumber,
// m_bStarted, m_bDevInitialized and m_szModuleName.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "isis/sdktype.h"
#include "scsi/calibloader.h"
#include "scsi/cmdport.h"
#include "scsi/devinfo.h"
#include "scsi/readsend.h"
#include "scsi/scannerops.h"

#ifdef _WIN32
#include <windows.h>

#include "scsi/calibpath_win.h"
#endif

namespace vz {

template <class Driver>
class CScannerCommandSetT {
 public:
  virtual ~CScannerCommandSetT() = default;

  // ---- Device information ------------------------------------------------
  // Total scanning count; 0 before the driver is started or when unreadable.
  virtual uint32_t GetTotalScanningCount() {
    CommandLayerPort port(D());
    return vz::GetTotalScanningCount(port, D().m_bStarted, D().m_bDevInitialized);
  }
  // Automatic scan length in 1/1200 inch; 0 without an open device or answer.
  virtual uint32_t ReadAutoLength() {
    CommandLayerPort port(D());
    return vz::ReadAutoLength(port, D().m_bDevInitialized);
  }
  // Standard INQUIRY into a buffer of at least 36 bytes; errors are thrown.
  virtual void ExecInquiry(uint8_t* buffer) {
    CommandLayerPort port(D());
    ThrowIfFailed(vz::ExecInquiry(port, std::span<uint8_t, kInquiryDataSize>(buffer, kInquiryDataSize)));
  }
  // Fills m_ExtendedInquiry; errors are thrown and leave it as it was.
  virtual void GetExtendedInquiry() {
    CommandLayerPort port(D());
    ThrowIfFailed(vz::GetExtendedInquiry(port, m_ExtendedInquiry));
  }
  // Revision flag and colour duplex ratio from the INQUIRY data of the open
  // device: the data the device layer kept when it opened the device, or,
  // when it kept none (a Still Image connection), an INQUIRY sent here.
  // Without an open device the model alone decides.
  virtual void CheckScannerModel() {
    CommandLayerPort port(D());
    if (D().m_bDevInitialized && !D().IsSimulated()) {
      const std::span<const uint8_t> kept = DeviceInquiryData();
      m_abInquiry.assign(kept.begin(), kept.end());
    }
    const ScannerModelInfo info = vz::CheckScannerModel(port, m_abInquiry, D().m_nDialogNumber, D().m_bDevInitialized);
    m_bRevisionDE = info.revisionFlag;
    m_nColorDuplexFirst = info.colorDuplexFirst;
    m_nColorDuplexSecond = info.colorDuplexSecond;
  }

  bool IsModel150Or151() const { return vz::IsModel150Or151(DC().m_nDialogNumber); }
  bool IsModel150() const { return vz::IsModel150(DC().m_nDialogNumber); }

  // The INQUIRY data the model check last used (also the cache's key).
  const std::vector<uint8_t>& GetCheckedInquiryData() const { return m_abInquiry; }

  // ---- Gamma tables ------------------------------------------------------
  // The body of the driver's SendGammaWorker for a gamma tag's values: a
  // refused table throws -4501 before anything changes; a failed command has
  // been shown in an error box over the active window and its code is
  // returned.
  int32_t SendGammaTable(std::span<const long> values, long gammaColor) {
#ifdef _WIN32
    CommandLayerPort port(D(), GetActiveWindow());
#else
    CommandLayerPort port(D());
#endif
    if (!port.IsSimulated() && values.size() != kTableLength) {
      bool refused = false;
      vz::SendGammaWorker(port, values, gammaColor, &refused);  // logs the refusal
      SDKThrow(PIX_ERR_PARAM);
    }
#ifdef _WIN32
    const HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
#endif
    const int32_t rc = vz::SendGammaWorker(port, values, gammaColor);
#ifdef _WIN32
    SetCursor(previous);
#endif
    return rc;
  }

  // ---- Calibration tables ------------------------------------------------
  // Makes sure the tables are loaded (from GAMMA.DAT or the scanner); a
  // threshold-table error is thrown.
  void LoadBrightnessContrastData() {
    CalibrationData& data = Calibration();
    if (data.IsLoaded()) return;
    CommandLayerPort port(D());
    CommandCalibrationReader reader(port);
    const std::string version = CalibrationVersionText();
    const std::filesystem::path file = version.empty() ? std::filesystem::path() : GetCalibrationFile();
    ThrowIfFailed(data.LoadBrightnessContrastData(reader, file, version,
                                                  [&port](const std::string& line) { port.LogText(line.c_str()); }));
  }
  void FreeBrightnessContrastData() {
    if (m_pCalibration) m_pCalibration->FreeBrightnessContrastData();
  }
  bool IsCalibrationLoaded() const { return m_pCalibration && m_pCalibration->IsLoaded(); }

  const CalibrationSlot* GetContrastTableSlot(int level, int slot, int* bFront = nullptr, int* nColor = nullptr) {
    return Calibration().Tables().GetContrastTableSlot(level, slot, bFront, nColor);
  }
  const CalibrationSlot* GetBrightnessTableSlot(int code) {
    return Calibration().Tables().GetBrightnessTableSlot(code);
  }
  const CalibrationSlot* GetSliceTableSlot(int side) { return Calibration().Tables().GetSliceTableSlot(side); }

  // ---- Kept facts ----------------------------------------------------------
  ExtendedInquiry m_ExtendedInquiry{};
  uint8_t m_bRevisionDE = 0;
  int32_t m_nColorDuplexFirst = 3;
  int32_t m_nColorDuplexSecond = 1;

 protected:
  // The INQUIRY data the device layer kept when it opened the device; empty
  // when it keeps none.
  virtual std::span<const uint8_t> DeviceInquiryData() { return {}; }

  // The cache file; empty keeps no cache.
  virtual std::filesystem::path GetCalibrationFile() {
#ifdef _WIN32
    char path[MAX_PATH] = {};
    if (GetCalibrationFilePath(path, sizeof path)) return path;
#endif
    return {};
  }

  // The text the cache is keyed by: the scanner's version text, or the
  // simulated connection's own. Empty when the scanner's version is unknown,
  // so that no cache is read or written for it.
  virtual std::string CalibrationVersionText() {
    if (D().IsSimulated()) return std::string(DC().m_szModuleName) + " simulation mode";
    if (m_abInquiry.size() < kInquiryDataSize && D().m_bDevInitialized) {
      uint8_t data[kInquiryDataSize] = {};
      CommandLayerPort port(D());
      if (vz::ExecInquiry(port, data) == 0) m_abInquiry.assign(data, data + kInquiryDataSize);
    }
    return ScannerVersionText(m_abInquiry);
  }

 private:
  Driver& D() { return static_cast<Driver&>(*this); }
  const Driver& DC() const { return static_cast<const Driver&>(*this); }

  static void ThrowIfFailed(int32_t rc) {
    if (rc != 0) SDKThrow(rc);
  }

  // The tables of the model the driver runs; made afresh when the model
  // changed while no tables were loaded.
  CalibrationData& Calibration() {
    std::lock_guard lock(m_calibrationMutex);
    const int model = DC().m_nDialogNumber;
    if (!m_pCalibration || (!m_pCalibration->IsLoaded() && m_pCalibration->Tables().Model() != model))
      m_pCalibration = std::make_unique<CalibrationData>(model);
    return *m_pCalibration;
  }

  std::vector<uint8_t> m_abInquiry;
  std::mutex m_calibrationMutex;  // the scan thread and the service window both load
  std::unique_ptr<CalibrationData> m_pCalibration;
};

}  // namespace vz
