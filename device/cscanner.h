// CScannerDriver: the device driver, the most derived class of the driver
// object. It is the framework's driver (SDKBaseClassC), the device (the
// command layer over the combined Still Image / ASPI device) and the owner
// of the 147 tag members. Public are only the framework's callbacks (and
// two questions of the service window); the rest is private, in sections
// named by the file that defines their methods or reads and sets their
// state. Parts with their own state are owners behind a narrow host: the
// sheet reader (SheetReader, sheethost.cpp), which keeps the page's session
// (PageSession, made in sheethost.cpp), the dialog stack (DialogStack,
// dialogstack.cpp), the batch separation (BatchSeparation, batchsep.cpp),
// the scan cycle's state and the scan's set-up flags (ScanCycle,
// scancycle.cpp), the delivery of the side being read (SideDelivery,
// delivery.cpp), the panel exchange (PanelExchange, panelxchg.cpp) and the
// log (DriverLogFile, driverlog.cpp).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/batchseprules.h"
#include "device/dialogstack.h"
#include "device/duplexfilters.h"
#include "device/filterahead.h"
#include "device/filterproc.h"
#include "device/geometry.h"
#include "device/hostswitches.h"
#include "device/pagebuffers.h"
#include "device/pagedelivery.h"
#include "device/pagereader.h"
#include "device/panelexchange.h"
#include "device/panelsetting.h"
#include "device/paperwaitloop.h"
#include "device/readmode.h"
#include "device/scancmds.h"
#include "device/scancyclestate.h"
#include "device/scanmode.h"
#include "device/sheetreader.h"
#include "device/sheetreadhost.h"
#include "device/transfersizes.h"
#include "panellink/drvsetting.h"
#include "scsi/scannercmdset.h"
#include "scsi/sdkscannerdev.h"
#include "sdklib/sdkdrvr.h"
#include "tags/tagmembers.h"

class SDKQueueC;

// One Win32 handle, closed when replaced or when the holder goes.
class CAutoHandle {
 public:
  explicit CAutoHandle(void* handle = nullptr) : m_h(handle) {}
  ~CAutoHandle() { Close(); }
  CAutoHandle(const CAutoHandle&) = delete;
  CAutoHandle& operator=(const CAutoHandle&) = delete;
  void Attach(void* handle);
  void Close();
  void* Detach();
  bool IsEmpty() const { return m_h == nullptr; }
  void* Get() const { return m_h; }

 private:
  void* m_h;
};

class CScannerDriver : public SDKBaseClassC, public SDKScannerDeviceC, public vz::CScannerCommandSetT<CScannerDriver> {
 public:
  // ---- The framework's callbacks, by the file that defines them ----------
  // cscanner.cpp: the object, its tag table, gamma tables and profiles.
  CScannerDriver();
  ~CScannerDriver() override;
  const SDKDefaultRow* GetDefaultTagTable() override;
  // The driver base answers these too; the device part's answers hold.
  bool MatchSTI(const void* entry) override { return SDKScannerDeviceC::MatchSTI(entry); }
  uint32_t GetAspiVersion() override { return SDKScannerDeviceC::GetAspiVersion(); }
  // Sends a gamma-table tag's 256 values to the slot GammaColor selects.
  int32_t SendGammaWorker(SDKTagBaseC* tag) override;
  // A profile restores only into a started driver with its device ready;
  // afterwards batch separation is off again unless the host has used it.
  int32_t TagRestoreFileEx(SDKProfileReader reader, void* data) override;
  // start.cpp: new, start and end. A Still Image scanner is told apart by
  // its own INQUIRY answer.
  bool AcceptDevice(const char* identification) override;
  void NewDriver() override;
  void StartDriver() override;
  void EndDriver() override;
  // hooks.cpp: the messages, with the pre- and post-hooks around them.
  int32_t HandleMessage(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2) override;
  // settings.cpp: the settings file.
  int32_t ReadIniInt(const char* key, int32_t fallback) override;
  // driverlog.cpp: the driver log.
  bool IsDriverLogOn() const override;
  void WriteLogFile(const char* text) override;
  // queuetrace.cpp: the custom filter thread.
  void CustomFilterPages() override;
  // scancycle.cpp: the scan cycle, in the framework's order.
  int32_t ScanPages(int32_t pages, uint32_t flags) override;
  // A fault the unit reported at start is the first scan's answer.
  int32_t ScanBatchStart(uint32_t flags) override;
  bool ScanPageLoaded(uint32_t flags) override;
  int32_t ScanPageStart(uint32_t flags) override;
  int32_t ScanPageFinish(uint32_t flags) override;
  void ScanPageToAppFinish(int32_t status) override;
  int32_t ScanBatchFinish(uint32_t flags) override;
  int32_t ScanCancel(uint32_t flags) override;
  int32_t ScanStop(uint32_t flags) override;
  void PreScanHook() override;
  // scanhost.cpp: the application's cancel and stop.
  void SetScanCancel() override;
  void SetScanStop() override;
  // batchsep.cpp: a separator met in a paper wait.
  void HandleBatchSep() override;
  // delivery.cpp: the page's tags and data for the framework's page loop.
  int32_t ScanForwardTags(uint32_t flags) override;
  int32_t ScanReadFirstData(uint32_t flags, SDKMsgC** message) override;
  int32_t ScanReadData(uint32_t flags, SDKMsgC** message) override;
  // panelxchg.cpp: the count the panel shows.
  void SendPanelCount(int32_t count) override;

  // The service window (servicewnd.cpp) serves a started driver, not one
  // that ends; it refuses a suspend while a scan or the panel's prescan runs.
  bool ServesServiceWindow() const { return m_bStarted && m_bDriverLoaded && !m_bEndDriver; }
  bool ScanOrPrescanRunning() const { return m_bScanning || m_bInPrescan; }

 private:
  // ---- cscanner.cpp: the tag members -----------------------------------
  // The 147 tag members; each registers itself with the tag table.
  SDKTagMembersC m_TagMembers{m_Tags};
  // ---- panelxchg.cpp: the panel exchange's own state (PanelExchange): the
  // ---- panel's handle, the settings blocks, the Stop button, and how a
  // ---- call reaches the panel; made before anything that talks to it.
  class PanelHost final : public vz::PanelExchangeHost {
   public:
    explicit PanelHost(CScannerDriver& d) : m_d(d) {}
    uint32_t Now() override;
    uint64_t Now64() override;
    void Log(const char* text) override;
    void OnCourierThread() override;

   private:
    CScannerDriver& m_d;
  } m_PanelHost{*this};
  vz::PanelExchange m_Panel{m_PanelHost, vz::PanelCourier::Instance()};

  // ---- start.cpp: new, start and end; instance mutexes; page memory -----
  void TestUnitReady();
  void InitializeBuffers();
  // The page areas READs fill (page buffer, whole sheet, width detection)
  // lent to the Still Image path, whose READs fill them in place; taken back
  // (or left to a READ the device kept) before they are freed, and taken anew
  // before the next read once a kept READ has lost one.
  void LendPageAreas();
  void TakeBackPageAreas();
  void RenewLostPageAreas();
  void SetMaxTransferLength();
  void ApplyStartSettings();
  void SendTargetInfoToPanel();
  void CreateInstanceMutexes();
  // The framework's scan cancel, and the bounded wait for the scan thread.
  bool StopScanThreadForEnd();
  // The members set back at each new driver; what this object owns freed,
  // given whether its scan thread has ended.
  void ResetMembers();
  void ReleaseOwnResources(bool scanThreadEnded);

  // Bounds of the power-on reset retries at start.
  static constexpr int kPowerOnRetries = 50;
  static constexpr uint32_t kPowerOnRetryMs = 100;

  CAutoHandle m_hDriverMutex;
  CAutoHandle m_hProductMutex;
  CAutoHandle m_hDeviceMutex;
  // m_Sheet.page, wholeSheet and detectWidth while lent to the Still Image path.
  std::shared_ptr<ReadArea> m_pageArea, m_pageSpareArea, m_wholeSheetArea, m_detectWidthArea;
  bool m_bDriverLoaded = false;
  bool m_bEndDriver = false;
  bool m_bNewDriverCounted = false;  // this object holds one of the load count
  uint32_t m_dwMaxTransferLength = 16384;
  // A TEST UNIT READY failure at start other than a reset, kept for the
  // first scan.
  int32_t m_nStartUnitError = 0;
  bool m_bExtInquiryColorEmphasis = false;
  bool m_bExtInquiryColorSmoothing = false;

  // ---- hooks.cpp: pre- and post-hooks around the framework's dispatch ---
  bool PreHook(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2, int32_t& answer);
  void PostHook(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2, int32_t result);
  void FixTagLongResult(uintptr_t lParam1, int32_t* result);
  int32_t ImageExtentWithMargin(bool width, int32_t value);
  void FixChoiceResult(uint32_t message, uintptr_t lParam1, void* lParam2);
  void ReapplyAfterRestore();
  void ReapplyDependentTags();
  int32_t SendGammaRule(uint16_t tag);
  bool ExtentLimits(bool width, int32_t& minimum, int32_t& maximum, int32_t& step);
  bool IsDriverDialogOpen();
  char m_szPermsModel[261] = {};
  bool m_bSettingsOnly = false;
  bool m_bInSetDefault = false;
  bool m_bInRestoreValue = false;
  // Set by the stack pre-hook for one PIX_DRV_STACK; the host's INI switch
  // of the same name is separate.
  bool m_bSkipScanBatchFunc = false;
  int32_t m_nAppScanType = 0;

  // ---- settings.cpp: settings file, host program and switches, languages
  bool IsLanguageSupported(uint32_t languageId);
  bool GetHelpFileName(char* buffer, size_t size);
  void GetDefaultPageSize(char* buffer, size_t size);
  void TrimRight(char* text);
  void TrimLeft(char* text);
  bool Switch(vz::HostSwitch s) const;
  bool m_bBackup = false;
  bool m_bTwainButton = false;
  bool m_bTwainBatchSep = true;
  uint32_t m_dwLanguage = 1033;
  char m_szHelpPath[260] = {};

  // ---- outsidelibs.cpp: outside libraries and the panel's stop button ---
  int32_t NotifyLockSTIByDriver();
  int32_t NotifyUnlockSTIByDriver();
  int32_t GetPanelStatus();
  int32_t CheckPanelStop();
  // While a batch runs the stop button is looked at once per interval, at a
  // page's start and between its pieces (not when the host scans in its own
  // mode): each look searches the window list, a round trip to the system.
  void CheckPanelStopWhenDue();
  // The panel's Stop (looked at unless the host scans in its own mode) or
  // the application's stop: the scanner stops the batch after this sheet.
  void StopBatchIfAsked(const char* logText);
  void ScanStopByPanel();
  void SetPanelStop();
  void ClearPanelStop();
  int32_t m_PrescanStatus = 0;
  bool m_bInPrescan = false;

  // ---- driverlog.cpp: the driver log ----------------------------------
  void LogText(const char* text);
  void LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogThrow(const char* where, int32_t code);

  // ---- queuetrace.cpp: traced queue hand-over, the custom filter thread -
  int32_t PutBufferTraced(SDKQueueC& queue, SDKMsgPtr message);
  const char* QueueName(const SDKQueueC& queue) const;

  // ---- scancycle.cpp: the scan cycle's own state (ScanCycle): the batch's
  // ---- flags and counts, the errors kept for later, the no-page timer, and
  // ---- the scan's set-up (duplex, what the last DEFINE SCAN MODE carried,
  // ---- a preview, whether the SCAN went out).
  class CycleHost final : public vz::ScanCycleHost {
   public:
    explicit CycleHost(CScannerDriver& d) : m_d(d) {}
    uint32_t Now() override;
    void Log(const char* text) override;

   private:
    CScannerDriver& m_d;
  } m_CycleHost{*this};
  vz::ScanCycle m_Cycle{m_CycleHost};

  // ---- scancycle.cpp: the scan cycle's steps --------------------------
  int32_t ScanBatchStartEx(uint32_t flags);
  int32_t ScanPageStartEx(uint32_t flags);
  void PageStartProc(bool flag);
  void IsNextPageExist();
  int32_t GetManualFeed();
  void WaitForApplicationToGetData();
  // The window fix-up of batch start, page load and page start; only its
  // minimum-size part when `minimumOnly`.
  void FixScanWindow(bool minimumOnly = false);
  // True while a no-paper decision is younger than the no-page timer.
  bool NoPageTimerRunning();
  // The panel Stop rule shared by batch start and page load.
  void ThrowIfPanelStopped(const char* where);
  // Longest EndDriver waits for the application to take a running scan's data.
  static constexpr uint32_t kWaitForApplicationMs = 60000;
  int32_t m_nWindowWidth = 0, m_nWindowLength = 0;
  int32_t m_nSavedImageWidth = 0, m_nSavedImageLength = 0, m_nSavedXPosition = 0, m_nSavedYPosition = 0;
  uint32_t m_dwSimulatedBytesLeft = 0;
  int32_t m_nDetectedXPosition = 0, m_nDetectedImageWidth = 0;

  // ---- scanhost.cpp: scan set-up from the tags, the scan commands ------
 public:
  // The area tags the geometry is made from, as read.
  struct GeometryTagValues {
    int32_t xResolution, yResolution, dataOrientation, xPosition, yPosition, imageWidth, imageLength;
    bool detectPageSize;
  };

 private:
  vz::ScanGeometry Geometry();
  vz::ScanGeometry GeometryOf(const GeometryTagValues& tags);
  int32_t LimitImageWidth(int32_t width);
  void GetPageSize();
  void SetDetectPageSizeTag();
  void SetFilterType();
  uint32_t AddBinarizeFilterType(uint32_t filter);
  uint32_t AddBinarizeFilterTypeEx(uint32_t filter);
  void ApplyReadModeRule();
  void FixBitsPerSampleOfScanner();
  void SetBytesPerRead();
  // True when the transfer sizes changed; widthA and widthB are the new
  // transfer widths when `apply` comes back set.
  bool UpdateBytesPerRead(uint32_t& widthA, uint32_t& widthB, bool& apply);
  void SendSettingToScanner();
  bool IsInitializeBlankSkip();
  void InitializeBlankSkip();
  void InitializeOriginalWidthForBlankSkip();
  void InitializeDuplexScan();
  int32_t GetOffsetSize();
  void ExecScanCommand(bool waitOnNoPaper, bool prescanFirst, bool clearPanelStop);
  void ExecPrescan();
  // After an accepted prescan: the widths the page-size detection works on.
  void KeepPrescanWidths();
  void ExecObjectPositionCommand();
  void ExecAbortCommand(bool sendStatus);
  void ExecStopBatchCommand(bool sendStatus);
  vz::LimitedWidth ExecReadImageSize();
  // The scanner's image-size reply for the current sheet, in pixels.
  vz::DetectedWidth ReadImageSizeReply();
  bool IsPatchcodeOn();
  int32_t DitherValue();
  bool IsColourSmoothing();
  // Page 0x32 with only the feed mode, outside a scan; never fails.
  void SetScannerStage(bool manualFeed, bool force);
  int32_t m_nPageWidth = 0, m_nPageLength = 0;
  int32_t m_nFrontBackOffset = 0;
  int32_t m_nBackLineOffset = 0;
  uint32_t m_dwReadAheadLead = 0;
  uint32_t m_dwFilterType = 0;
  // What the last window sent asked of the scanner: its bits per pixel (0
  // before any) and whether it carried brightness or contrast.
  int32_t m_nWindowBitsPerPixel = 0;
  bool m_bWindowToneApplied = true;
  int32_t m_nFrontParts = 1, m_nBackParts = 1;
  bool m_bReadWholeDuplex = false;
  int32_t m_nPatchTypeFront = 0, m_nPatchTypeBack = 0;
  bool m_bSimulatedStop = false;
  vz::FrontBackOffset m_FrontBackOffsetSource;
  vz::BlankSkipSnapshot m_BlankSkipSnapshot;

  // ---- paperwait.cpp, batchsep.cpp: waits for paper and for the panel's
  // ---- Start; job separation
  // Returns when paper is there and the scanner is set up; -4401 otherwise.
  virtual void WaitForPaperFeed(int32_t nPanelSettingKind, bool bClearPanelStop);
  // Returns the panel status that ended the wait (1, Start); -4401 otherwise.
  virtual int32_t WaitForUserOperationInCaseOfKorvanPanel(bool bHandleSeparation, bool bClearPanelStop);
  bool CheckPaper();
  bool IsPanelDialogShown();
  int32_t ShowManualFeedPanel(bool bShow);
  bool CallTwainYieldProc();
  virtual int32_t ExecBatchSep(int32_t unused);
  // The wait settings as the tags hold them now.
  vz::PaperWaitSettings PaperWaitSettingsNow(bool panelWait);
  // The page geometry of the sheet a wait has found.
  void PrepareSheetGeometry(bool panelStart);
  // The job separation's state and its lock.
  vz::BatchSeparation m_BatchSep;
  // The application's tag writes and page requests, one at a time: a write
  // from a second thread waits for the page request in progress (at most
  // kMessageWaitMs, then it is refused as busy) instead of changing the
  // settings under it. Cancel and end never wait for it.
  std::recursive_timed_mutex m_MessageLock;
  static constexpr uint32_t kMessageWaitMs = 3000;
  // The blank separator page's tags and data, queued for the application.
  void QueueSeparatorPage();

  // ---- delivery.cpp: page reading -------------------------------------
  // The batch's line and transfer sizes, worked out once from the settings
  // by SetBytesPerRead (the kept widths of the scan as the scanner was told
  // it also by the prescan and the blank-skip set-up); each page's reading
  // set-up is made from this one value.
  vz::TransferSizes m_Sizes;
  int32_t m_nReadMode = 0;
  bool m_bBlankSkipSheet = false;
  bool m_bSpreadSheet = false;
  bool m_bDetectPageSizeRead = false;
  bool m_bReadAhead = false;
  bool m_bReadAheadEnd = false;
  bool m_bSkipBlankSkip = false;
  // The side being delivered: its bytes out, its reading's start and end,
  // the line the edge emphasis holds back.
  vz::SideDelivery m_Side;
  int32_t ScanReadDataEx(SDKMsgC** message, uint32_t flags);
  int32_t ScanReadDataSub(SDKMsgC** message, uint32_t flags);
  // The first read of a side starts its reading with the page's session.
  void StartPageRead();
  // The page's reading set-up at the page session's geometry.
  vz::PageReadSetup PageReadSetupOfPage(const vz::ScanGeometry& g);
  class ReadHost;
  // The page reader's view of the driver (defined where it is made).
  struct PageReading {
    PageReading();
    ~PageReading();
    std::unique_ptr<ReadHost> host;
  } m_Reading;
  // The page reader's view of the driver, made at first use.
  vz::PageReadHost& ReadingHost();

  // The page areas, the held sheet, its folio and deskewed side, the page
  // reader, the read mode and the page's session; it reads through the
  // driver's SheetHost().
  vz::SheetReader m_Sheet;

  // ---- sheethost.cpp: the sheet reader's view of the driver -------------
  class SheetHostImpl;
  struct SheetHosting {
    SheetHosting();
    ~SheetHosting();
    std::unique_ptr<SheetHostImpl> host;
  } m_SheetHosting;
  vz::SheetReadHost& SheetHost();
  // The page's session from the tags, the batch's sizes and the driver's
  // switches as they are now, handed to the sheet reader: at the end of the
  // page start, and for each sheet the page start reads before that.
  void BeginPageSession();

  // ---- wholepage.cpp: a whole sheet read before its sides are served ----
  // True when a side of the sheet is to be delivered; false when both sides
  // are blank (the caller reads the next sheet).
  virtual bool ReadWholePageAndCheckBlank();
  // The patch code on one side of the held sheet; answers its type.
  int32_t CheckPatchOfSide(const vzdev::ImageRecord& page, bool bFront);
  // The read-ahead: sheets are read whole until one has a side to deliver
  // (or the batch separates). Where it runs decides how a blank sheet is
  // followed by the next scan and how a missing sheet is waited for.
  enum class ReadAheadAt { PageLoaded, PageStart, Read };
  void ReadAheadUntilSide(ReadAheadAt at);
  // The read-ahead run at page-loaded time: the scan is set up and started
  // on the application's thread and the sheets read until one has a side to
  // deliver, so the page start finds it held.
  void BlankSkipReadAheadAtPageLoaded();
  // A stop or the panel's Stop asked for while sheets are read ahead at
  // page-loaded time: without scan-ahead the batch ends (-4526), with it the
  // scanner is told to take no further sheet.
  void StopReadAheadAtPageLoaded();
  // The page's first `size` bytes read into the width-detection buffer;
  // PIX_ERR_SHORTPAGE when the page ends within them.
  void ExecReadToDetectWidthBuffer(uint64_t size);
  // The page's span found in lines of the width-detection buffer.
  std::optional<vz::DetectedWidth> DetectWidthInHeadLines(uint32_t firstLine, uint32_t lines);

  // ---- the deskew's width while a held side is filtered (sheethost.cpp)
  using DeskewWidth = vz::DeskewWidth;
  DeskewWidth m_DeskewWidth = DeskewWidth::Announced;
  // Sets the deskew's width for the filtering within its scope.
  class DeskewWidthScope {
   public:
    DeskewWidthScope(CScannerDriver& d, DeskewWidth w) : m_width(d.m_DeskewWidth), m_was(m_width) { m_width = w; }
    ~DeskewWidthScope() { m_width = m_was; }
    DeskewWidthScope(const DeskewWidthScope&) = delete;
    DeskewWidthScope& operator=(const DeskewWidthScope&) = delete;

   private:
    DeskewWidth& m_width;
    DeskewWidth m_was;
  };

  // ---- The scan area's automatic size (1/1200 inch) and whether the deskew
  // ---- measures the page (scanhost.cpp, filterhost.cpp).
  int32_t m_nAutoWidth = 12141;
  int32_t m_nAutoLength = 21448;
  bool m_bSizeByDeskew = false;

  // ---- filterhost.cpp: the filter pipeline and its detectors -----------
  // The filters with the outside libraries bound now; made at first use.
  vzdev::CImageFilters& Filters();
  CGrayImage& GrayImage() { return Filters().Gray(); }
  virtual int32_t FilterProc(uint32_t FilterType, bool bFront, uint8_t* pBuffer, int32_t nImageWidth,
                             int32_t nImageLength, int32_t SamplesPerPixel, int32_t nBitsPerSample,
                             int32_t BytesPerWidth, int32_t Brightness, int32_t Contrast, int32_t extra,
                             vzdev::FilterOutput* out = nullptr);
  virtual int32_t FilterEdgeEmphasis(uint8_t* pSource, int32_t nImageWidth, int32_t nImageLength,
                                     int32_t nSamplesPerPixel, int32_t nBitsPerSample, int32_t BytesPerWidth,
                                     bool bFront, int32_t nLevel, int32_t nMode);
  virtual void ResetBinalizeState();
  virtual void InvertData(uint8_t* dst, const uint8_t* src, size_t n);
  virtual bool IsBlank(bool bFront, const vzdev::ImageRecord* image, int32_t slice, int32_t threshold);
  virtual bool DetectWidth(bool bFront, const vzdev::ImageRecord* image, int32_t* pXPosition, int32_t* pImageWidth,
                           int32_t slice);
  virtual int FilterFolio(vzdev::OwnedImageRecord& dest, const vzdev::ImageRecord* pLeft,
                          const vzdev::ImageRecord* pRight);
  virtual uint32_t AutoSizeFilter(uint8_t* pDest, const uint8_t* pSource, int32_t SamplesPerPixel,
                                  int32_t BitsPerSample, bool bDuplex, int32_t OriginalWidth, int32_t XPosition,
                                  int32_t ImageWidth, uint32_t dwOriginalImageSize, bool bSingleRowColour,
                                  int32_t nDuplexMode);
  virtual int32_t SkewDetect(const uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t SamplesPerPixel,
                             int32_t BitsPerSample, int32_t XResolution, int32_t BytesPerWidth, double* pAngle);
  void LogImageRecord(const char* caption, const vzdev::ImageRecord* image);
  std::once_flag m_filtersMade;
  std::unique_ptr<vzdev::FilterHost> m_pFilterHost;
  std::unique_ptr<vzdev::CImageFilters> m_pFilters;

  // ---- filterthreads.cpp: the held sheet's sides filtered on the filter
  // ---- threads at once, served in their order.
  vzdev::HeldSideFilters m_FilterThreads;
  // Serves the current held side filtered by the threads (handing the
  // sheet's sides over first); false when the scan thread filters it.
  bool ServeThreadFilteredSide(vz::PageReader& reader, const vz::PageReadSetup& setup);
  // A sheet just read whole: its sides go to the threads before its tests.
  void HandOverReadSheet(const vz::SheetSettings& s);
  bool HandOverHeldSides(const vz::PageReadSetup& setup, bool front, bool withBack);
  // Drops the sides not served, once no thread reads the held sheet any more.
  void CancelThreadFilteredSides();
  // And the threads end (driver end).
  void StopFilterThreads();
  // FilterThreads of the driver's section: the filter threads to use, 0 for none.
  int32_t FilterThreadCount();
  int32_t m_nFilterThreadsOfBatch = -1;  // FilterThreadCount as read at the batch's first sheet
  // The tag values the filters read, as they are now, and the page session's
  // scan geometry.
  vzdev::FrozenFilterHost::Frozen FrozenFilterState();

  // ---- duplexahead.cpp: both sides of a duplex sheet read whole filtered on
  // ---- the filter threads while the scan thread delivers them.
  vzdev::DuplexSideFilters m_DuplexFilterThreads;
  uint64_t FilterDuplexSidesAhead(const vz::FilterCall& call, uint64_t sideBytes,
                                  const std::function<void(bool, uint8_t*)>& split);
  std::optional<std::span<const uint8_t>> DuplexSideFilteredAhead(uint64_t ticket, const vz::FilterCall& call);
  // The scan thread's filter call on a side, as it would make it now.
  vzdev::DuplexSideCall DuplexSideCallNow(const vz::FilterCall& call);
  // Whether FilterDuplexSidesAhead would take sides filtered with `mask`.
  bool DuplexSidesAheadAllowed(uint32_t mask);
  void PrepareDuplexSidesAhead(const vz::FilterCall& call, uint64_t sideBytes);
  void CancelDuplexSidesAhead();
  void StopDuplexFilterThreads();
  // ---- nextsheet.cpp: the next sheet fed and read while the filter threads
  // ---- work on the last one's sides.
  bool NextSheetAheadAllowed();
  void ReadNextSheetWhileFiltering();
  int32_t m_nLastDither = 1;
  int32_t m_nDetectWidthThreshold = 32;
  int32_t m_nBlankSkipThreshold = 128;
  int32_t m_nDeskewThreshold = 50;
  int32_t m_nPatchcodeThreshold = 128;
  int32_t m_nDeskewMode = 6;
  bool m_bTextEnhanced = false;

  // ---- panelxchg.cpp: settings and status to and from the panel ---------
  // The exchange's own state is m_Panel (above).
  // Each call does nothing while no panel link is bound (handle 0, a missing
  // export) and the driver scans with its own tag values.
  // Announces the changed fields (masks of the two groups) to the panel;
  // options bit 0 sends ScanSide as the duplex field, bit 1 the duplex flag.
  virtual void SendSettingToPanel(uint32_t options, uint32_t mask, uint32_t mask2);
  // Takes the panel's settings into the tags before a scan (kind 1 at batch
  // start, 2 after a prescan or the panel's Start).
  virtual void GetSettingFromPanel(int32_t kind);
  // Fills the exchange's snapshot from the tags; a non-zero side flag includes
  // the two side fields.
  virtual void SaveCurrentSetting(int32_t sideFlag);
  virtual void CopyPanelSettingToDriverSetting(int32_t kind);
  virtual void SendDriverStatusToPanel(int32_t status, int32_t detail);
  // The tag values and members the panel's block is made from.
  vz::PanelTagValues PanelValues();
  // Those values and the geometry from one reading of the area tags.
  std::pair<vz::PanelTagValues, vz::ScanGeometry> PanelValuesWithGeometry();

  // ---- dialogstack.cpp: the dialog callbacks and the stack of open dialogs
  // The callbacks' bodies, for the exported callbacks of the templates.
 public:
  struct DialogCallbacks;

 private:
  int32_t PushDialog(void* window, int32_t key);
  int32_t PopDialog(int32_t unused);
  void* GetCurrentDialog();
  void* FindDialog(int32_t key);
  // The dialog stack's view of the driver: the panel hears of its pushes.
  class DialogHost final : public vz::DialogStackHost {
   public:
    explicit DialogHost(CScannerDriver& d) : m_d(d) {}
    void SendAllSettingsToPanel() override;
    void SendStatusToPanel() override;

   private:
    CScannerDriver& m_d;
  } m_DialogHost{*this};
  vz::DialogStack m_Dialogs{m_DialogHost};

  // ---- taghost.cpp: what the device tags ask of the driver -------------
  // Keeps ModeEx in line with the image tags; a nested call returns at once.
  void SetModeExTag();
  // TwainScanModeEx from TwainScanMode and ScanAhead.
  void ApplyTwainScanMode();
  // Margin and the margin lengths scanned around the page, in millimetres.
  void SetInternalMargin();
  // The framework's minimum width and length in inches at the current
  // resolutions.
  void SetMinimumWidthAndLength();
  int32_t m_nMarginXLength = 0;
  int32_t m_nMarginYLength = 0;
  std::atomic<bool> m_bFront2{true};  // the next page delivered is a front side
  // Installs the tags' view of the driver (the last member made).
  bool InstallTagHost();
  std::atomic<bool> m_bInSetModeExTag{false};
  bool m_bTagHostInstalled = InstallTagHost();

 private:
  // ---- The views of the driver that its files define, nested so that they
  // ---- have the driver's access.
  class CScannerTagHostC;   // taghost.cpp: the tags'
  class DriverFilterHost;   // filterhost.cpp: the filters'
  class DriverWaitHost;     // paperwait.cpp: the paper waits'
  class CommandStateSync;   // scanhost.cpp: the scan commands' state
  class PrescanScope;       // scanhost.cpp: the panel's prescan dialog
  class DriverCommandHost;  // scanhost.cpp: the scan commands'
  struct TagReadings;       // scanhost.cpp: the filter and blank-skip inputs

 protected:
  // An ASPI open keeps the scanner's INQUIRY data; a Still Image open keeps
  // none, and the model check asks the scanner itself.
  std::span<const uint8_t> DeviceInquiryData() override {
    return IsAspiConnection() ? SDKScsiC::GetInquiryData() : std::span<const uint8_t>{};
  }
};

// The driver log's level (WriteLog), process-wide.
int GetDriverLogLevel();
void SetDriverLogLevel(int level);
// One line to the driver log when the level is not 0.
void DriverLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
