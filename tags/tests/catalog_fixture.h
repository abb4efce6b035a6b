// A driver in memory that holds the standard tag catalog: its capability
// data comes from a default-value table, its settings file is a map and its
// device a list of connections.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "isis/tests/isistest.h"
#include "tags/featuretable.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdkcatalogstart.h"
#include "tags/sdktagcomp.h"
#include "tags/sdktagfctl.h"
#include "tags/sdktagfeed.h"
#include "tags/sdktagfilt.h"
#include "tags/sdktaggeo.h"
#include "tags/sdktagimg.h"
#include "tags/sdktagprev.h"
#include "tags/sdktagres.h"
#include "tags/sdktagsel.h"
#include "tags/sdktagtone.h"
#include "tags/sdktagunit.h"
#include "tags/sdktagwin.h"
#include "tags/tagmembers.h"

// One entry of the device list. IterateNext makes an entry current, and OpenDevice, AcceptDevice,
// MatchDevice and IsSimulated then answer from its fields, whatever name they are passed. Tests
// fill it by position, as in {"STI - held", true, -4437}, so the order of the fields must stay as
// it is.
struct FakeConnection {
  std::string name;
  // False stands for a device that is present but does not answer as the model asked for.
  bool matches = true;
  int openError = 0;    // thrown by the open of a usability test
  int acceptError = 0;  // thrown by the driver's acceptance of the opened device
};

// Tag table and host in one object, so whatever a tag asks of its host comes from the plain fields
// below. The tags in members are built before the constructor body runs, at a time when m_caps is
// still empty; Start then has to be called before the tags are used as a running driver's.
class FakeDriver : public SDKTagTableC, public SDKCatalogHostC {
 public:
  // The table is kept as a pointer and read again by later calls, so it must outlive the driver;
  // the tests that bring their own table make it static.
  explicit FakeDriver(const SDKDefaultRow* table = GetVZ5280FeatureTable(), long model = 150)
      : m_table(table), m_startModel(model) {
    // The predicate passes a word when the bit of value 4 is set: 5 passes, 3 does not.
    m_caps.Build(SDKDefaultValuesC(m_table, model), [](long w) { return (w & 4) != 0; });
  }

  // Creation and start as the framework runs them: no model is known
  // before the start.
  void Start() {
    // The constructor has already put the start model here, so without this line creation would
    // see 150 instead of -1. The real number has to be back before SDKStartDriverTags runs.
    m_model = -1;
    SDKNewDriverTags(*this);
    m_model = m_startModel;
    SDKStartDriverTags(*this);
  }

  // ---- host -------------------------------------------------------------------
  SDKCapabilitiesC& Caps() override { return m_caps; }
  // Looks up the pages of the current model, not the start model, so a SetModelNumber made before
  // this call decides which list is built.
  void RebuildPageSizeList() override { m_caps.BuildPageSizeList(SDKDefaultValuesC(m_table, m_model)); }
  long GetModelNumber() override { return m_model; }
  void SetModelNumber(long model) override { m_model = model; }
  bool IsDialogActive() override { return dialogActive; }
  unsigned long GetDialogFlags() override { return dialogFlags; }
  // Built anew on each call, so a change to dialogActive, dialogFlags or the model shows in the
  // next context without any notice to the tags.
  ChoiceContext CurrentChoiceContext() const override {
    return ChoiceContext{dialogActive, static_cast<uint32_t>(dialogFlags), m_model};
  }
  bool HasDialogTemplate(const char* name) override { return std::string(name) != "MISSING"; }
  // The size limit is ignored, so a long value comes back whole. A key stored with an empty text
  // counts as present and does not give the fallback. The lookup uses find, so a read leaves no
  // entry behind in ini.
  std::string ReadSetting(const char* key, const char* fallback, size_t) override {
    auto it = ini.find(key);
    return it == ini.end() ? fallback : it->second;
  }
  void WriteSetting(const char* key, const char* value) override { ini[key] = value; }
  void SetScanStop() override { ++scanStops; }
  long PagesScannedAhead() override { return pagesAhead; }
  std::vector<std::string> ModelNames() override { return models; }
  void InitializeDeviceOnce() override { ++deviceInitializations; }
  // Restarts the walk but leaves m_current on the entry of the walk before until IterateNext is
  // called. The counter tells a test whether a choice list was built again or taken from an
  // earlier walk.
  void IterateBegin() override {
    m_next = 0;
    ++enumerations;
  }
  bool IterateNext(std::string& name) override {
    // At the end neither name nor m_current changes, so device calls made after a full walk are
    // answered by the last entry.
    if (m_next >= connections.size()) return false;
    // Points into the vector, so connections must not grow or be replaced while an entry is
    // current.
    m_current = &connections[m_next++];
    name = m_current->name;
    return true;
  }
  void OpenDevice(const std::string&) override {
    // Throws before the count goes up: an open that failed owes no CloseDevice. With no current
    // entry the open succeeds.
    if (m_current && m_current->openError) SDKThrow(m_current->openError);
    ++openDevices;
  }
  // Lowers the same count that OpenDevice raises, so a test that expects 0 notices a close too few
  // as well as a close too many.
  void CloseDevice() override { --openDevices; }
  bool AcceptDevice(const std::string&) override {
    // Refuses by throwing and leaves openDevices alone. The device is still open at this point, so
    // the caller has to close it on this path too.
    if (m_current && m_current->acceptError) SDKThrow(m_current->acceptError);
    return true;
  }
  void SetYieldProc(uintptr_t address) override { yieldProcAddress = address; }
  // The model and the connection passed in are ignored; only the current entry decides, and
  // without one nothing matches.
  bool MatchDevice(const std::string&, const std::string&, long) override { return m_current && m_current->matches; }
  bool IsSimulated() override { return m_current && m_current->name == "None"; }
  const SDKDefaultRow* DefaultTable() override { return m_table; }
  void SendSettingToPanel(long duplex, unsigned long mask, unsigned long mask2) override {
    // The first mask is recorded on each call, even when it is 0, so the size of panel is the
    // number of messages. The second is kept only when it is not 0, so the two lists do not line
    // up by index: calls with (0x40, 0) and (0x80, 1) leave two entries in panel and one in
    // panelSecond.
    panel.push_back(mask);
    if (mask2) panelSecond.push_back({duplex, mask2});
  }
  bool TagTextEnhancedDisabled() override { return textEnhancedDisabled; }
  bool HostBatchSepFlag() override { return hostBatchSep; }
  bool AreAppSwitchesRead() override { return appSwitchesRead; }
  void ResetPreferenceSelection() override { ++preferenceResets; }
  std::string DefaultPageSizeText() override { return defaultPageSize; }
  // The chain's configuration: the dialog leaves chainText behind; the chain
  // is stored back as the driver stores it (through the tag setters).
  void RunFilterConfiguration() override {
    // Counted before the error below, so a configuration that fails is counted as well.
    ++filterConfigurations;
    // Leaves before either tag is written, so the stored chain stays as it was.
    if (configurationError) SDKThrow(configurationError);
    TagSetAscii(TAG_CUSTOMFILTER_PARAMETERS, chainText.c_str());
    // The tag holds a switch, not the number of filters: 3 filters store 1, none store 0.
    TagSetLong(TAG_CUSTOMFILTER_ENABLED, 0, chainFilters > 0 ? 1 : 0);
  }

  // ---- what the tests set and read --------------------------------------------
  std::map<std::string, std::string> ini;
  // MatchDevice does not look at the model, so a second name added here would match the same
  // connections as the first.
  std::vector<std::string> models = {"Zerin VZ-5280CII"};
  std::vector<FakeConnection> connections;
  // Grows for the whole life of the driver; a test clears it just before the step whose messages
  // it wants to check.
  std::vector<unsigned long> panel;
  std::vector<std::pair<long, unsigned long>> panelSecond;  // {duplex, second change mask}
  bool textEnhancedDisabled = false, hostBatchSep = false, appSwitchesRead = false;
  std::string defaultPageSize = "Letter - 8.5 x 11 in";
  bool dialogActive = false;
  unsigned long dialogFlags = 0;
  // The first four only go up. openDevices is a balance of opens and closes and should be 0
  // between operations.
  int scanStops = 0, preferenceResets = 0, enumerations = 0, deviceInitializations = 0, openDevices = 0;
  uintptr_t yieldProcAddress = 0;  // what the yield tag handed the driver
  long pagesAhead = 0;
  int filterConfigurations = 0;
  std::string chainText;
  long chainFilters = 0;
  int32_t configurationError = 0;

 private:
  const SDKDefaultRow* m_table;
  long m_startModel;
  // Takes its value from m_startModel, which must therefore stay declared above it.
  long m_model = m_startModel;
  SDKCapabilitiesC m_caps;
  size_t m_next = 0;
  // Null until the first IterateNext; it points into connections and owns nothing.
  FakeConnection* m_current = nullptr;

 public:
  // All the driver's tags in member order, and names for the standard ones.
  SDKTagMembersC members{*this};
  // The names below are references into members, so members must stay declared above them. They
  // also rule out the default assignment, and a default copy would still refer to the tags of the
  // original, so each test makes its own driver.
  CConfigurationsTagMember& configurations = members.m_Configurations;
  CConfig_1TagMember& config1 = members.m_Config_1;
  CScannerIDTagMember& scannerId = members.m_ScannerID;
  CRescanTagMember& rescan = members.m_Rescan;
  CDefaultPageSizeTagMember& defaultPageSizeTag = members.m_DefaultPageSize;
  CFeederTagMember& feeder = members.m_Feeder;
  CScanTypeTagMember& scanType = members.m_ScanType;
  CTwainScanModeTagMember& twainScanMode = members.m_TwainScanMode;
  CManualFeedTagMember& manualFeed = members.m_ManualFeed;
  CManualTimeoutTagMember& manualTimeout = members.m_ManualTimeout;
  CNopageTimeoutTagMember& nopageTimeout = members.m_NopageTimeout;
  CMaxPagesTagMember& maxPages = members.m_MaxPages;
  CScanAheadTagMember& scanAhead = members.m_ScanAhead;
  CScanAheadMaxPagesTagMember& scanAheadMaxPages = members.m_ScanAheadMaxPages;
  CScanAheadPagesTagMember& scanAheadPages = members.m_ScanAheadPages;
  CWindowTagMember& window = members.m_Window;
  CSubWindowTagMember& subWindow = members.m_SubWindow;
  CSubWindowCountTagMember& subWindowCount = members.m_SubWindowCount;
  CWindowCountFrontTagMember& windowCountFront = members.m_WindowCountFront;
  CWindowCountBackTagMember& windowCountBack = members.m_WindowCountBack;
  CPageSizeTagMember& pageSize = members.m_PageSize;
  CXResolutionTagMember& xResolution = members.m_XResolution;
  CYResolutionTagMember& yResolution = members.m_YResolution;
  CScanOrientationTagMember& scanOrientation = members.m_ScanOrientation;
  CDataOrientationTagMember& dataOrientation = members.m_DataOrientation;
  CPageOrientationTagMember& pageOrientation = members.m_PageOrientation;
  CFeedOrientationTagMember& feedOrientation = members.m_FeedOrientation;
  CTotalOrientationTagMember& totalOrientation = members.m_TotalOrientation;
  CSnapCoordsTagMember& snapCoords = members.m_SnapCoords;
  CUnitsTagMember& units = members.m_Units;
  CXPositionInchTagMember& xPositionInch = members.m_XPositionInch;
  CYPositionInchTagMember& yPositionInch = members.m_YPositionInch;
  CImageWidthInchTagMember& imageWidthInch = members.m_ImageWidthInch;
  CImageLengthInchTagMember& imageLengthInch = members.m_ImageLengthInch;
  CXPositionTagMember& xPosition = members.m_XPosition;
  CYPositionTagMember& yPosition = members.m_YPosition;
  CImageWidthTagMember& imageWidth = members.m_ImageWidth;
  CImageLengthTagMember& imageLength = members.m_ImageLength;
  CModeTagMember& mode = members.m_Mode;
  CSamplesPerPixelTagMember& samplesPerPixel = members.m_SamplesPerPixel;
  CBitsPerSampleTagMember& bitsPerSample = members.m_BitsPerSample;
  CPhotoMetricTagMember& photoMetric = members.m_PhotoMetric;
  CScanBitsPerPixelTagMember& scanBitsPerPixel = members.m_ScanBitsPerPixel;
  CModeLimitTagMember& modeLimit = members.m_ModeLimit;
  CCompressionTagMember& compression = members.m_Compression;
  CGroup3OptionsTagMember& group3Options = members.m_Group3Options;
  CKFactorTagMember& kFactor = members.m_KFactor;
  CPlanarConfigurationTagMember& planarConfiguration = members.m_PlanarConfiguration;
  CFillOrderTagMember& fillOrder = members.m_FillOrder;
  CDitherTagMember& dither = members.m_Dither;
  CColorReductMethodTagMember& colorReductMethod = members.m_ColorReductMethod;
  CColorMapTagMember& colorMap = members.m_ColorMap;
  CBrightnessAutoTagMember& brightnessAuto = members.m_BrightnessAuto;
  CBrightnessManualTagMember& brightnessManual = members.m_BrightnessManual;
  CBrightnessTagMember& brightness = members.m_Brightness;
  CContrastAutoTagMember& contrastAuto = members.m_ContrastAuto;
  CContrastManualTagMember& contrastManual = members.m_ContrastManual;
  CContrastTagMember& contrast = members.m_Contrast;
  CPreviewResolutionTagMember& previewResolution = members.m_PreviewResolution;
  CPreviewModeTagMember& previewMode = members.m_PreviewMode;
  CPreviewSpeedTagMember& previewSpeed = members.m_PreviewSpeed;
  CPreviewCallbackTagMember& previewCallback = members.m_PreviewCallback;
  CMoreSettingsTagMember& moreSettings = members.m_MoreSettings;
  CExtendedDialogTagMember& extendedDialog = members.m_ExtendedDialog;
  CYieldProcTagMember& yieldProc = members.m_YieldProc;
  CUseOldAffectsTagMember& useOldAffects = members.m_UseOldAffects;
  CBufsizeTagMember& bufsize = members.m_Bufsize;
  CMaxTimeTagMember& maxTime = members.m_MaxTime;
  CBellTagMember& bell = members.m_Bell;
  CDisableTimerTagMember& disableTimer = members.m_DisableTimer;
  CWiaHandleTagMember& wiaHandle = members.m_WiaHandle;
  CGammaTagMember& gamma = members.m_Gamma;
  CFilterEnabledTagMember& filterEnabled = members.m_FilterEnabled;
  CFilterParametersTagMember& filterParameters = members.m_FilterParameters;
  CFilterConfigureDlgTagMember& filterConfigureDlg = members.m_FilterConfigureDlg;
  CSoftwareFeaturesTagMember& softwareFeatures = members.m_SoftwareFeatures;
};

// The same driver while a batch runs: the tests say whether it scans and
// whether the calling thread counts as its scan thread.
class ScanningDriver : public FakeDriver {
 public:
  // FakeDriver leaves this and the next method to its base classes; only here can a test choose
  // the answers, through the two flags, and change them between steps.
  bool IsScanning() const override { return scanning; }
  bool IsScanThread() const override { return scanThread; }
  bool scanning = false, scanThread = false;
};

// Texts of a tag's choices, in order.
inline std::vector<std::string> ChoiceTexts(SDKTagBaseC& tag) {
  // The count comes from the choice but the texts come from the tag, which is asked by position
  // and not by value: for the resolutions {100, 200} position 1 gives "200 dpi".
  SDKChoicePtrC c;
  tag.GetChoice(c);
  std::vector<std::string> texts;
  for (long i = 0; i < c->GetCount(); ++i) texts.push_back(tag.GetChoiceText(i, 0));
  return texts;
}

// Reads the values from the choice object itself. It suits choices that are lists; in a range the
// long values are the first, the last and the step, read through their own indexes, and not one
// value per position.
inline std::vector<long> ChoiceLongs(SDKTagBaseC& tag) {
  SDKChoicePtrC c;
  tag.GetChoice(c);
  std::vector<long> values;
  for (long i = 0; i < c->GetCount(); ++i) values.push_back(c->GetLong(i));
  return values;
}
