// A driver in memory that holds the standard tag catalog: its capability
// data comes from a default-value table, its settings file is a map and its
// device a list of connections.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tags/featuretable.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdkcatalogstart.h"
#include "tags/sdktagcomp.h"
#include "tags/sdktagfctl.h"
#include "tags/sdktagfeed.h"
#include "tags/sdktaggeo.h"
#include "tags/sdktagimg.h"
#include "tags/sdktagprev.h"
#include "tags/sdktagres.h"
#include "tags/sdktagsel.h"
#include "tags/sdktagtone.h"
#include "tags/sdktagunit.h"
#include "tags/sdktagwin.h"

// A device tag the tone rules read.
using CGammaTagMember = SDKTagMemberT<SDKPlainDeviceTagT<SDKTagFrameworkT<SDKTagLongC, 0, true>>, "Gamma">;

struct FakeConnection {
  std::string name;
  bool matches = true;
  int openError = 0;  // thrown by the open of a usability test
};

class FakeDriver : public SDKTagTableC, public SDKCatalogHostC {
 public:
  explicit FakeDriver(const SDKDefaultRow* table = GetVZ5280FeatureTable(), long model = 150)
      : m_table(table), m_startModel(model) {
    m_caps.Build(SDKDefaultValuesC(m_table, model), [](long w) { return (w & 4) != 0; });
  }

  // Creation and start as the framework runs them: no model is known
  // before the start.
  void Start() {
    m_model = -1;
    SDKNewDriverTags(*this);
    m_model = m_startModel;
    SDKStartDriverTags(*this);
  }

  // ---- host -------------------------------------------------------------------
  SDKCapabilitiesC& Caps() override { return m_caps; }
  void RebuildPageSizeList() override { m_caps.BuildPageSizeList(SDKDefaultValuesC(m_table, m_model)); }
  long GetModelNumber() override { return m_model; }
  void SetModelNumber(long model) override { m_model = model; }
  bool IsDialogActive() override { return dialogActive; }
  unsigned long GetDialogFlags() override { return dialogFlags; }
  bool HasDialogTemplate(const char* name) override { return std::string(name) != "MISSING"; }
  std::string ReadSetting(const char* key, const char* fallback, size_t) override {
    auto it = ini.find(key);
    return it == ini.end() ? fallback : it->second;
  }
  void WriteSetting(const char* key, const char* value) override { ini[key] = value; }
  void SetScanStop() override { ++scanStops; }
  long PagesScannedAhead() override { return pagesAhead; }
  std::vector<std::string> ModelNames() override { return models; }
  void InitializeDeviceOnce() override { ++deviceInitializations; }
  void IterateBegin() override {
    m_next = 0;
    ++enumerations;
  }
  bool IterateNext(std::string& name) override {
    if (m_next >= connections.size()) return false;
    m_current = &connections[m_next++];
    name = m_current->name;
    return true;
  }
  void OpenDevice(const std::string&) override {
    if (m_current && m_current->openError) SDKThrow(m_current->openError);
  }
  void CloseDevice() override {}
  bool MatchDevice(const std::string&, const std::string&, long) override { return m_current && m_current->matches; }
  bool IsSimulated() override { return m_current && m_current->name == "None"; }
  const SDKDefaultRow* DefaultTable() override { return m_table; }
  void SendSettingToPanel(long, unsigned long mask, unsigned long) override { panel.push_back(mask); }
  void ResetPreferenceSelection() override { ++preferenceResets; }
  std::string DefaultPageSizeText() override { return defaultPageSize; }

  // ---- what the tests set and read --------------------------------------------
  std::map<std::string, std::string> ini;
  std::vector<std::string> models = {"Zerin VZ-5280CII"};
  std::vector<FakeConnection> connections;
  std::vector<unsigned long> panel;
  std::string defaultPageSize = "Letter - 8.5 x 11 in";
  bool dialogActive = false;
  unsigned long dialogFlags = 0;
  int scanStops = 0, preferenceResets = 0, enumerations = 0, deviceInitializations = 0;
  long pagesAhead = 0;

 private:
  const SDKDefaultRow* m_table;
  long m_startModel;
  long m_model = m_startModel;
  SDKCapabilitiesC m_caps;
  size_t m_next = 0;
  FakeConnection* m_current = nullptr;

 public:
  // The standard tags in the driver's member order.
  CConfigurationsTagMember configurations{*this};
  CConfig_1TagMember config1{*this};
  CScannerIDTagMember scannerId{*this};
  CRescanTagMember rescan{*this};
  CDefaultPageSizeTagMember defaultPageSizeTag{*this};
  CFeederTagMember feeder{*this};
  CScanTypeTagMember scanType{*this};
  CTwainScanModeTagMember twainScanMode{*this};
  CManualFeedTagMember manualFeed{*this};
  CManualTimeoutTagMember manualTimeout{*this};
  CNopageTimeoutTagMember nopageTimeout{*this};
  CMaxPagesTagMember maxPages{*this};
  CScanAheadTagMember scanAhead{*this};
  CScanAheadMaxPagesTagMember scanAheadMaxPages{*this};
  CScanAheadPagesTagMember scanAheadPages{*this};
  CWindowTagMember window{*this};
  CSubWindowTagMember subWindow{*this};
  CSubWindowCountTagMember subWindowCount{*this};
  CWindowCountFrontTagMember windowCountFront{*this};
  CWindowCountBackTagMember windowCountBack{*this};
  CPageSizeTagMember pageSize{*this};
  CXResolutionTagMember xResolution{*this};
  CYResolutionTagMember yResolution{*this};
  CScanOrientationTagMember scanOrientation{*this};
  CDataOrientationTagMember dataOrientation{*this};
  CPageOrientationTagMember pageOrientation{*this};
  CFeedOrientationTagMember feedOrientation{*this};
  CTotalOrientationTagMember totalOrientation{*this};
  CSnapCoordsTagMember snapCoords{*this};
  CUnitsTagMember units{*this};
  CXPositionInchTagMember xPositionInch{*this};
  CYPositionInchTagMember yPositionInch{*this};
  CImageWidthInchTagMember imageWidthInch{*this};
  CImageLengthInchTagMember imageLengthInch{*this};
  CXPositionTagMember xPosition{*this};
  CYPositionTagMember yPosition{*this};
  CImageWidthTagMember imageWidth{*this};
  CImageLengthTagMember imageLength{*this};
  CModeTagMember mode{*this};
  CSamplesPerPixelTagMember samplesPerPixel{*this};
  CBitsPerSampleTagMember bitsPerSample{*this};
  CPhotoMetricTagMember photoMetric{*this};
  CScanBitsPerPixelTagMember scanBitsPerPixel{*this};
  CModeLimitTagMember modeLimit{*this};
  CCompressionTagMember compression{*this};
  CGroup3OptionsTagMember group3Options{*this};
  CKFactorTagMember kFactor{*this};
  CPlanarConfigurationTagMember planarConfiguration{*this};
  CFillOrderTagMember fillOrder{*this};
  CDitherTagMember dither{*this};
  CColorReductMethodTagMember colorReductMethod{*this};
  CColorMapTagMember colorMap{*this};
  CBrightnessAutoTagMember brightnessAuto{*this};
  CBrightnessManualTagMember brightnessManual{*this};
  CBrightnessTagMember brightness{*this};
  CContrastAutoTagMember contrastAuto{*this};
  CContrastManualTagMember contrastManual{*this};
  CContrastTagMember contrast{*this};
  CPreviewResolutionTagMember previewResolution{*this};
  CPreviewModeTagMember previewMode{*this};
  CPreviewSpeedTagMember previewSpeed{*this};
  CPreviewCallbackTagMember previewCallback{*this};
  CMoreSettingsTagMember moreSettings{*this};
  CExtendedDialogTagMember extendedDialog{*this};
  CYieldProcTagMember yieldProc{*this};
  CUseOldAffectsTagMember useOldAffects{*this};
  CBufsizeTagMember bufsize{*this};
  CMaxTimeTagMember maxTime{*this};
  CBellTagMember bell{*this};
  CDisableTimerTagMember disableTimer{*this};
  CWiaHandleTagMember wiaHandle{*this};
  CGammaTagMember gamma{*this};
};

// Texts of a tag's choices, in order.
inline std::vector<std::string> ChoiceTexts(SDKTagBaseC& tag) {
  SDKChoicePtrC c;
  tag.GetChoice(c);
  std::vector<std::string> texts;
  for (long i = 0; i < c->GetCount(); ++i) texts.push_back(tag.GetChoiceText(i, 0));
  return texts;
}

inline std::vector<long> ChoiceLongs(SDKTagBaseC& tag) {
  SDKChoicePtrC c;
  tag.GetChoice(c);
  std::vector<long> values;
  for (long i = 0; i < c->GetCount(); ++i) values.push_back(c->GetLong(i));
  return values;
}

inline int32_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SDKErrorC& e) {
    return e.code;
  }
  return 0;
}
