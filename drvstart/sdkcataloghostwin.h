// The driver's side of the standard tag catalog: capability data, settings
// file, device and dialog resources of one driver instance.
#pragma once

#include "sdklib/sdkdrvr.h"
#include "tags/sdkcataloghost.h"

class SDKDriverCatalogHostC : public SDKCatalogHostC {
 public:
  explicit SDKDriverCatalogHostC(SDKDriverBaseC& driver) : m_driver(driver) {}

  // Lets the catalog find the host of any driver's tag table.
  static void Install();

  SDKCapabilitiesC& Caps() override { return m_driver.m_Caps; }
  void RebuildPageSizeList() override { m_driver.BuildPageSizeList(); }
  long GetModelNumber() override { return m_driver.m_nDialogNumber; }
  void SetModelNumber(long model) override { m_driver.m_nDialogNumber = static_cast<int32_t>(model); }
  bool IsDialogActive() override { return m_driver.m_dwDialogActive != 0; }
  unsigned long GetDialogFlags() override { return m_driver.m_dwDialogFlags; }
  bool HasDialogTemplate(const char* name) override;
  std::string ReadSetting(const char* key, const char* fallback, size_t maxLength) override;
  void WriteSetting(const char* key, const char* value) override;
  void SetScanStop() override { m_driver.SetScanStop(); }
  void SetYieldProc(uintptr_t address) override { m_driver.m_pYieldProc = reinterpret_cast<void*>(address); }
  long PagesScannedAhead() override { return m_driver.m_qScan.GetPagesScannedAhead(); }

  std::vector<std::string> ModelNames() override;
  void InitializeDeviceOnce() override;
  void IterateBegin() override { m_driver.IterateBegin(); }
  bool IterateNext(std::string& name) override;
  void SetListHeldDevices(bool on) override { m_driver.SetListHeldDevices(on); }
  void OpenDevice(const std::string& name) override { m_driver.Open(name.c_str()); }
  void CloseDevice() override { m_driver.Close(); }
  bool MatchDevice(const std::string& identification, const std::string& mask, long length) override {
    return m_driver.Match(identification.c_str(), mask.c_str(), static_cast<int32_t>(length));
  }
  bool IsSimulated() override { return m_driver.IsSimulated(); }
  bool AcceptDevice(const std::string& identification) override {
    return m_driver.AcceptDevice(identification.c_str());
  }
  const SDKDefaultRow* DefaultTable() override { return m_driver.GetDefaultTagTable(); }
  void RescanDevices() override { m_driver.Rescan(); }
  bool RescanAvailable() override;
  void SetDuplex(bool duplex, bool) override { m_driver.m_bDuplex = duplex; }
  // The front-side flag belongs to the scan thread while a scan runs.
  bool IsFrontSide() override { return !m_driver.m_bScanning || m_driver.IsScanThread() ? m_driver.m_bFront : true; }
  void RunFilterConfiguration() override;

 private:
  SDKDriverBaseC& m_driver;
};

// The driver's settings section of SETSCAN.INI.
std::string SDKReadDriverSetting(SDKDriverBaseC& driver, const char* key, const char* fallback, size_t maxLength);
void SDKWriteDriverSetting(SDKDriverBaseC& driver, const char* key, const char* value);
// Display names of the models the driver serves: string resources from 150 on.
std::vector<std::string> SDKModelNames();
