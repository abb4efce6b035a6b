// What the standard tag catalog needs of the driver that holds it: the
// capability data, the model, the settings file, the device for the device
// list, and the device driver's reactions to changed settings. The catalog is
// portable; the driver implements this interface (tests implement it in
// memory).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "sdklib/sdkcaps.h"
#include "sdklib/sdkchoic.h"
#include "sdklib/sdktagerr.h"
#include "sdklib/sdktags.h"

class SDKCatalogHostC {
 public:
  virtual ~SDKCatalogHostC() = default;

  // The host of the table a tag is registered in; raises the software error
  // when the table belongs to no host.
  static SDKCatalogHostC& Of(SDKTagBaseC* tag);
  using Resolver = SDKCatalogHostC* (*)(SDKTagTableC* table);
  // For drivers whose table is not itself the host.
  static void SetResolver(Resolver resolver);

  // ---- framework data --------------------------------------------------
  virtual SDKCapabilitiesC& Caps() = 0;
  virtual void RebuildPageSizeList() = 0;
  virtual long GetModelNumber() = 0;  // -1 before a model matched
  virtual void SetModelNumber(long model) = 0;
  virtual bool IsDialogActive() { return false; }
  virtual unsigned long GetDialogFlags() { return 0; }
  virtual bool HasDialogTemplate(const char* name) = 0;
  // The driver module's section of the settings file.
  virtual std::string ReadSetting(const char* key, const char* fallback, size_t maxLength) = 0;
  virtual void WriteSetting(const char* key, const char* value) = 0;
  virtual void SetScanStop() {}
  virtual void SetYieldProc(uintptr_t) {}
  virtual long PagesScannedAhead() { return 0; }

  // ---- the device, for the device list ---------------------------------
  virtual std::vector<std::string> ModelNames() = 0;  // string resources from 150 on
  virtual void InitializeDeviceOnce() = 0;
  virtual void IterateBegin() = 0;
  virtual bool IterateNext(std::string& name) = 0;
  // Whether the iteration also names devices another program holds now.
  virtual void SetListHeldDevices(bool) {}
  // Raises the device's error (for example -4437 for a device held elsewhere).
  virtual void OpenDevice(const std::string& name) = 0;
  virtual void CloseDevice() = 0;
  virtual bool MatchDevice(const std::string& identification, const std::string& mask, long length) = 0;
  virtual bool IsSimulated() = 0;
  virtual bool AcceptDevice(const std::string& identification) { return true; }
  virtual std::string FindDefaultText(long model, long key, const char* fallback);
  virtual long FindDefaultLong(long model, long key, long fallback);
  virtual const SDKDefaultRow* DefaultTable() = 0;
  virtual void RescanDevices() {}
  virtual bool RescanAvailable() { return true; }

  // ---- the device driver's reactions (nothing until it has them) -------
  virtual void SendSettingToPanel(long duplex, unsigned long mask, unsigned long mask2) {}
  virtual void ResetPreferenceSelection() {}
  virtual void GetPageSize() {}
  virtual void SetMinimumWidthAndLength() {}
  virtual void SetModeExTag() {}
  virtual void UpdateTwainScanModeEx() {}
  virtual void SetScannerStage(bool manualFeed, bool force) {}
  // The duplex flags of the scan: the framework's, and the device driver's
  // as well when `driverFlag` is set.
  virtual void SetDuplex(bool duplex, bool driverFlag) {}
  virtual bool IsFrontSide() { return true; }
  virtual std::string DefaultPageSizeText();
  virtual bool AreAppSwitchesRead() { return false; }
  virtual bool ScanAheadDisabled() { return false; }
  // Host-application switch: the host must not see TextEnhance by number.
  virtual bool TagTextEnhancedDisabled() { return false; }
  // The host has used batch separation: profiles keep DetectJobSep.
  virtual bool HostBatchSepFlag() { return false; }
  virtual long RememberedDither() { return 1; }
  virtual bool LogOn() { return false; }
  virtual void LogText(const std::string&) {}
  // Runs the filter chain's settings dialog and stores the chain back into
  // FilterParameters and FilterEnabled, on the caller's thread. A COM
  // failure is raised as the component's error.
  virtual void RunFilterConfiguration() {}

  // ---- what the device tags need of the device driver ---------------------
  // Each default is what a driver without the feature answers.
  virtual void SetInternalMargin() {}
  virtual void SetFront2() {}  // the next page delivered is a front side
  virtual bool ColorEmphasisCapable() { return false; }
  virtual bool ColorSmoothingCapable() { return false; }
  virtual bool InfoLibraryLoaded() { return false; }
  virtual bool TextEngineLoaded() { return false; }
  virtual bool TableBinarizerLoaded() { return false; }
  virtual bool TwainScanModeDisabled() { return false; }
  virtual bool TwainButtonSetting() { return false; }
  virtual long TwainBatchSepSetting() { return 1; }
  virtual bool IsDriverStarted() { return false; }
  // Drops a pending stop request of the scan (scan-ahead switched on).
  virtual void ClearScanStop() {}
  // While the scan cycle runs, or blank-skip pages are handed out of the
  // buffer (with the host switch that asks for it), ScanType must not change.
  virtual bool InScanPages() { return false; }
  virtual bool BlankSkipReadsFromBuffer() { return false; }
  // Logs the state of the buffered reading before a scan type change.
  virtual void LogScanTypeRequest() {}
  // Host-application switch: a scan type restored on the scan side sets the
  // device driver's duplex flag too.
  virtual bool SetScanTypeEnabled() { return false; }
  virtual std::string ApplicationName() { return std::string(); }
  // Scanner status; each raises the device's error code.
  virtual bool PaperPresent() { sdktagerr::Raise(PIX_ERR_NODEVICE); }
  // Feeds the next sheet (OBJECT POSITION, load).
  virtual void FeedSheet() { sdktagerr::Raise(PIX_ERR_NODEVICE); }
  virtual long TotalScanningCount() { sdktagerr::Raise(PIX_ERR_NODEVICE); }
  virtual void TestUnitReady() { sdktagerr::Raise(PIX_ERR_NODEVICE); }
  virtual std::vector<uint8_t> Inquiry() { sdktagerr::Raise(PIX_ERR_NODEVICE); }
  // Shows the extended batch-separation dialog over the given window (0:
  // the active one).
  virtual void ShowBatchSepDialog(uintptr_t parentWindow) {}
  // Copies `size` bytes from a caller's address; false when they cannot be
  // read.
  virtual bool ReadCallerMemory(uintptr_t address, void* out, size_t size) { return false; }
  // The preference sets' store (the user's registry in the driver).
  virtual std::unique_ptr<class SDKPreferenceStoreC> MakePreferenceStore();
  // Parent window for a box the driver shows on its own.
  virtual void* CurrentDialogWindow() { return nullptr; }

  // ---- geometry from the capability data and the current tags ----------
  // The scan area itself is read only when asked for: the inch tags' own
  // choices need the limits without it.
  SDKGeometryInputs GeometryInputs(SDKTagTableC& table, bool withArea);
  void GetAreaLimits(SDKTagBaseC* from, long axis, SDKRationalC* min, SDKRationalC* max);
  void GetPixelGrid(SDKTagBaseC* from, long axis, long* minExt, long* maxExt, long* extentStep, long* positionStep);
  long GetPixelGeometry(SDKTagBaseC* from, long axis, bool extent);
  long GetDevicePixelGeometry(SDKTagBaseC* from, long axis, bool extent);

 private:
  SDKGeometryInputs ReadGeometryInputs(SDKTagTableC& table, bool withArea);
};

// A tag of the same driver found by name once and kept (tags live as long as
// the driver that holds them).
class SDKTagLinkC {
 public:
  explicit SDKTagLinkC(const char* name) : m_name(name) {}
  SDKTagBaseC* Get(SDKTagBaseC* from);   // null when the driver lacks it
  SDKTagBaseC& Need(SDKTagBaseC* from);  // raises -4502 when absent
 private:
  const char* m_name;
  std::atomic<SDKTagBaseC*> m_tag{nullptr};
};

// List choices that own their entries.
class SDKOwnedLongListC : public SDKChoiceC {
 public:
  SDKOwnedLongListC(std::vector<long> values, long def) : m_values(std::move(values)), m_default(def) {}
  explicit SDKOwnedLongListC(std::vector<long> values)
      : m_values(std::move(values)), m_default(m_values.empty() ? 0 : m_values.front()) {}
  long GetCount() const override { return static_cast<long>(m_values.size()); }
  long GetFlags() const override { return sdkchoice::kFlagList; }
  SDKLongC GetLong(long index) const override;
  SDKLongC GetLongDefault(long) const override { return m_default; }

 private:
  std::vector<long> m_values;
  SDKLongC m_default;
};

class SDKOwnedAsciiListC : public SDKChoiceAsciiListC {
 public:
  SDKOwnedAsciiListC(std::shared_ptr<const std::vector<SDKChoiceTextEntry>> entries, const SDKChoiceTextEntry& def)
      : SDKChoiceAsciiListC(static_cast<long>(entries->size()), entries->data(), def), m_entries(std::move(entries)) {}

 private:
  std::shared_ptr<const std::vector<SDKChoiceTextEntry>> m_entries;
};

// The entries of a text list that is handed out many times (on the scan
// thread too): one shared copy, made again only when its source differs.
class SDKSharedEntriesC {
 public:
  std::shared_ptr<const std::vector<SDKChoiceTextEntry>> Get(const std::vector<SDKChoiceTextEntry>& source);

 private:
  std::mutex m_lock;
  std::shared_ptr<const std::vector<SDKChoiceTextEntry>> m_kept;
};

class SDKOwnedRationalListC : public SDKChoiceC {
 public:
  SDKOwnedRationalListC(std::vector<SDKRationalC> values, SDKRationalC def)
      : m_values(std::move(values)), m_default(def) {}
  long GetCount() const override { return static_cast<long>(m_values.size()); }
  long GetFlags() const override { return sdkchoice::kFlagList; }
  SDKRationalC GetRational(long index) const override;
  SDKLongC GetLong(long index) const override { return static_cast<long>(GetRational(index)); }
  SDKRationalC GetRationalDefault(long) const override { return m_default; }

 private:
  std::vector<SDKRationalC> m_values;
  SDKRationalC m_default;
};

inline void SetLongRange(SDKChoicePtrC& h, long min, long max, long step, long def, long defaultLength = 1) {
  h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(min), SDKRationalC(max), SDKRationalC(step), SDKRationalC(def),
                                          defaultLength));
}
inline void SetLongList(SDKChoicePtrC& h, std::vector<long> values) {
  h.Set(std::make_unique<SDKOwnedLongListC>(std::move(values)));
}
inline void SetLongList(SDKChoicePtrC& h, std::vector<long> values, long def) {
  h.Set(std::make_unique<SDKOwnedLongListC>(std::move(values), def));
}
inline void SetLongValue(SDKChoicePtrC& h, long v) { h.Set(std::make_unique<SDKChoiceLongValueC>(v)); }

// Reads another tag's long at index 0 (0 when the driver lacks it).
long SDKTagLong0(SDKTagLinkC& link, SDKTagBaseC* from, long fallback = 0);
