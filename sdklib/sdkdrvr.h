// The framework's driver class SDKDriverBaseC, its virtual contract with the
// device driver, and the per-handle block and link record of an instance.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "scsi/sdkdev.h"
#include "sdklib/sdkcaps.h"
#include "sdklib/sdkdefv.h"
#include "sdklib/sdkdlgsys.h"
#include "sdklib/sdkdrvtags.h"
#include "sdklib/sdkfixq.h"
#include "sdklib/sdkthrload.h"

struct HWND__;
typedef HWND__* HWND;

class SDKTagBaseC;
class SDKCatalogHostC;
class SDKMsgC;
class SDKMsgTagLongC;
class SDKMsgTagRatC;
class SDKMsgTagAsciiC;
class SDKControlClassesC;
class SDKDriverLockC;
class SDKDialogParamC;

// The per-handle block: its address is the driver handle. The ISIS runtime
// reads and writes parts of it, so the layout is pinned. Widened for 64-bit:
// the link at the start and the two trailing handles are pointer-sized; the
// reserved gaps keep their lengths.
struct SDKDriverBlock {
  SDKDriverLink link;  // entry, first word, own address, last word
  uint16_t wSize;      // sizeof(SDKDriverBlock)
  std::byte reserved1[94];
  uint32_t dwState;  // written by the ISIS runtime only
  std::byte reserved2[416];
  std::byte padding[4];
  SDKDriverBaseC* pDriver;  // the instance's driver object
  void* hMemory;            // global memory handle of this block
};
static_assert(offsetof(SDKDriverBlock, wSize) == 32);
static_assert(offsetof(SDKDriverBlock, dwState) == 128);
static_assert(offsetof(SDKDriverBlock, pDriver) == 552);
static_assert(offsetof(SDKDriverBlock, hMemory) == 560);
static_assert(sizeof(SDKDriverBlock) == 568);

// Values of SDKDriverBlock::dwState that the dispatch tests.
inline constexpr uint32_t SDK_STATE_NEW = 0;      // before the runtime started it
inline constexpr uint32_t SDK_STATE_CLOSING = 2;  // only a few messages pass

// Application writer and reader of PIX_TAG_SAVE_FILEEX / RESTORE_FILEEX.
using SDKProfileWriter = int32_t (*)(const char* section, const char* key, const char* value, void* data);
using SDKProfileReader = int32_t (*)(const char* section, const char* key, const char* def, char* buffer, int32_t size,
                                     void* data);

// The scan states of the application side.
enum SDKScanState : int32_t { ScanIdle = 0, ScanStart = 1, ScanTags = 2, ScanData = 3 };

// Scan flags handed to ScanPages.
inline constexpr uint32_t SDK_SCAN_FROM_SPAGE = 8192;
inline constexpr uint32_t SDK_SCAN_FROM_STACK = 4096;

class SDKDriverBaseC : public virtual SDKDevC {
 public:
  SDKDriverBaseC();

  // ---- The virtual contract, in slot order ----------------------------
  virtual ~SDKDriverBaseC();                                                                                 // 1
  virtual int32_t HandleMessage(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2);  // 2
  virtual void NewDriver();                                                                                  // 3
  virtual void StartDriver();                                                                                // 4
  virtual void EndDriver();                                                                                  // 5
  virtual bool AcceptDevice(const char* identification);                                                     // 6
  virtual bool AllowFeatureBit(uint32_t features);                                                           // 7
  virtual void SetScanCancel();                                                                              // 8
  virtual void SetScanStop();                                                                                // 9
  virtual int32_t ScanPages(int32_t pages, uint32_t flags);                                                  // 10
  virtual int32_t ScanBatchStart(uint32_t flags);                                                            // 11
  virtual int32_t ScanBatchFinish(uint32_t flags);                                                           // 12
  virtual bool ScanPageLoaded(uint32_t flags);                                                               // 13
  virtual int32_t ScanPageStart(uint32_t flags);                                                             // 14
  virtual int32_t ScanPageFinish(uint32_t flags);                                                            // 15
  virtual void ScanPageToAppFinish(int32_t status);                                                          // 16
  virtual int32_t ScanReadData(uint32_t flags, SDKMsgC** message);                                           // 17
  virtual int32_t ScanReadFirstData(uint32_t flags, SDKMsgC** message);                                      // 18
  virtual int32_t ScanCancel(uint32_t flags);                                                                // 19
  virtual int32_t ScanStop(uint32_t flags);                                                                  // 20
  virtual int32_t ScanForwardTags(uint32_t flags);                                                           // 21
  virtual void HandleBatchSep();                                                                             // 22
  virtual int32_t HandleControlSheet();                                                                      // 23
  virtual int32_t QueueJobSepDetected();                                                                     // 24
  virtual void PreScanHook();                                                                                // 25
  virtual void FilterPages();                                                                                // 26
  virtual void CustomFilterPages();                                                                          // 27
  virtual void PostFilterPages();                                                                            // 28
  virtual const char* GetFilterList();                                                                       // 29
  virtual int32_t LoadPixip(int32_t mode);                                                                   // 30
  virtual int32_t PixipDialog(void* chain, HWND parent, int32_t mode);                                       // 31
  virtual void NormalizeNoValue(int32_t* value);                                                             // 32
  virtual void ScanThreadInit();                                                                             // 33
  virtual void ScanThreadExit();                                                                             // 34
  virtual int32_t ReadGammaFileWorker(SDKTagBaseC* table, SDKTagBaseC* length,
                                      HWND owner);                                                                // 35
  virtual int32_t ReadGammaFile(uint16_t tag, HWND owner);                                                        // 36
  virtual int32_t SendGammaWorker(SDKTagBaseC* tag);                                                              // 37
  virtual int32_t SendGamma(uint16_t tag);                                                                        // 38
  virtual int32_t ReadDitherFileWorker(SDKTagBaseC* table, SDKTagBaseC* height, SDKTagBaseC* width, HWND owner);  // 39
  virtual int32_t ReadDitherFile(uint16_t tag, HWND owner);                                                       // 40
  virtual int32_t SendDitherWorker(SDKTagBaseC* tag);                                                             // 41
  virtual int32_t SendDither(uint16_t tag);                                                                       // 42
  virtual int32_t TagSaveFileEx(SDKProfileWriter writer, void* data);                                             // 43
  virtual int32_t TagRestoreFileEx(SDKProfileReader reader, void* data);                                          // 44
  virtual void GetCounterTags(uint16_t size, char* buffer);                                                       // 45
  virtual void SetCounterTags(const char* text);                                                                  // 46
  virtual const SDKDefaultRow* GetDefaultTagTable() = 0;                                                          // 47
  virtual void BuildCapabilities();                                                                               // 48
  virtual bool IsPageRotatable();                                                                                 // 49
  virtual void GetAreaLimits(int32_t axis, void* minimum, void* maximum);  // 50 (SDKRationalC*)
  virtual void GetPixelGrid(int32_t axis, int32_t* minExtent, int32_t* maxExtent, int32_t* extentStep,
                            int32_t* positionStep);                   // 51
  virtual int32_t GetPixelGeometry(int32_t axis, bool extent);        // 52
  virtual int32_t GetDevicePixelGeometry(int32_t axis, bool extent);  // 53
  virtual void ScanEndResetWindow();                                  // 54

  // ---- Device defaults supplied by the driver base ---------------------
  bool MatchSTI(const void* entry) override { return false; }
  uint32_t GetAspiVersion() override { return 0; }
  // The question about a command that does not end, in the driver's language.
  bool RetryHungCommand() override;

  // ---- Tag interface (sdktags) -----------------------------------------
  void AddTag(SDKTagBaseC* tag);                 // raises -4500 when the table cannot grow
  SDKTagBaseC* FindTag(uint16_t tag);            // raises -4502 when absent
  SDKTagBaseC* FindTagNE(uint16_t tag);          // null when absent
  SDKTagBaseC* FindTagByName(const char* name);  // case-insensitive; raises -4502
  SDKTagBaseC* FindTagByNameNE(const char* name);
  void UpdateTagNumbers();  // every row takes its tag's current number
  int32_t TagGetLong(uint16_t tag, uint16_t index);
  int32_t TagGetLongNE(uint16_t tag, uint16_t index, int32_t fallback);
  void TagSetLong(uint16_t tag, uint16_t index, int32_t value);
  void TagSetLongParam(uint16_t tag, uint16_t index, uintptr_t value);
  void TagGetRational(uint16_t tag, uint16_t index, int32_t* numerator, int32_t* denominator);
  void TagSetRational(uint16_t tag, uint16_t index, int32_t numerator, int32_t denominator);
  void TagGetAscii(uint16_t tag, uint16_t length, char* buffer);
  void TagSetAscii(uint16_t tag, const char* text);
  int32_t TagGetLength(uint16_t tag);
  void TagSetLength(uint16_t tag, int32_t length);
  void TagSetDefault(uint16_t tag);
  int32_t TagGetLongDefault(uint16_t tag, uint16_t index);
  void TagGetRationalDefault(uint16_t tag, uint16_t index, int32_t* numerator, int32_t* denominator);
  void TagGetAsciiDefault(uint16_t tag, uint16_t length, char* buffer);
  int32_t TagGetLengthDefault(uint16_t tag);
  int32_t TagGetTwainInfo(uint16_t tag);
  uint16_t GetType(uint16_t tag);
  uint16_t GetChoiceCount(uint16_t tag);
  uint32_t GetChoiceFlags(uint16_t tag);
  int32_t GetChoiceLong(uint16_t tag, uint16_t index);
  void GetChoiceRational(uint16_t tag, uint16_t index, int32_t* numerator, int32_t* denominator);
  // The text lives in a buffer of the calling thread until its next call.
  const char* GetChoiceAscii(uint16_t tag, uint16_t index);
  uint16_t GetChoiceAsciiLen(uint16_t tag, uint16_t index);
  uint16_t TagGetAffectCount(uint16_t tag);
  uint16_t TagGetAffect(uint16_t tag, uint16_t index);
  void TagSaveValue(uint16_t tag);
  void TagRestoreValue(uint16_t tag);
  void TagFlushValue(uint16_t tag);
  int32_t SaveTagsToIni(const char* section, const char* file);
  int32_t RestoreTagsFromIni(const char* section, const char* file);
  bool IsScanThread() const;
  void CopyAllScanValues();
  // Takes the scan side's tag values over for this thread once the scan
  // thread of an earlier scan is gone; PIX_ERR_DEVICEBUSY when it stays.
  void TakeOverScanValues(const char* caller);
  void FreeAllScanValues();
  void EnableValueCache();
  void DisableValueCache();
  void InvalidateValueCache();
  // Image type from SamplesPerPixel, BitsPerSample, PhotometricInterpretation
  // (SDKCapabilitiesC::ImageKind): 0 bitonal, 1 gray, 2 colour. IsImageType
  // counts bitonal images as gray too.
  bool IsImageType(int32_t kind);
  int32_t GetImageType();
  int32_t GetRotation();
  void GetDriverModuleName(char* buffer, size_t size);
  void GetDefaultSectionName(char* buffer, size_t size);
  // Default-value table lookups in the current model's group.
  int32_t FindDefaultLong(int32_t key, int32_t fallback);
  const char* FindDefaultText(int32_t key, const char* fallback);

  // ---- Application side of a scan (sdkscan) ----------------------------
  void StartPage(bool start);
  int32_t PageLoaded(uint32_t flags);
  void Forward(uintptr_t lParam1);
  int32_t PutData(void* buffer, uint32_t size);
  int32_t ScanAheadClear();
  void ScanAheadClearInternal();
  void ScanAheadClearInternal(SDKQueueC& queue);  // the filter stage's variant
  void DrainUntilScanEnds();                      // end of stack: drain the application queue
  bool IsScanRunning() const { return m_bScanRunning; }
  // The application side of a scan (page requests, data, the ends of a
  // level, clearing, the end of the driver) is run by one thread at a time.
  // A turn taken for an end or a cancel while another thread holds the side
  // first tells the scan to stop, so that a request held in a command that
  // hangs comes back. False when the side is still held after the bound.
  bool TakeAppSideTurn(std::unique_lock<std::recursive_timed_mutex>& turn, bool ending);
  std::recursive_timed_mutex m_AppSideLock;

  // ---- Dialogs (dialog system) -----------------------------------------
  int32_t RunDialog(HWND parent, const char* name, uint32_t flags);
  int32_t ConfigureDialog(HWND parent);
  int32_t RunModelessDialog(HWND parent, const char* name, ExtendedDialogRecord* record);
  void ExitCancelDialog(const char* name);
  // Every control of every open dialog recomputes itself from its tag; full
  // after a dialog, callback or timer, 0 after a control's own change.
  void RefreshAll(uint8_t full);
  void ClickControlByID(uintptr_t command, HWND dialog);
  bool FindControlByID(int32_t id, HWND dialog, SDKControlNodeC** control);

  // ---- Dispatch helpers (sdkdrvr) --------------------------------------
  // Calls the current row of the chain; 0 without a next driver.
  int32_t ForwardMessage(uint32_t message, uintptr_t lParam1, void* lParam2);
  bool GetString(int32_t code, char* text);
  void DriverPerms(const char* model, uint32_t permissions);
  int32_t NewLevel(SDKDriverBlock* block, uint32_t message, uintptr_t lParam1, void* lParam2);
  void EndLevel(uint32_t message, uintptr_t lParam1, void* lParam2);

  // ---- Instance ---------------------------------------------------------
  SDKDriverBlock* m_pDriverBlock = nullptr;
  uint16_t m_wErrorWord = 0;      // from PIX_DRV_SET_ERROR
  int32_t m_nLockCount = 0;       // SDKDriverLockC nesting
  char m_szModuleName[261] = {};  // module base name, upper case

  // ---- Dialogs -----------------------------------------------------------
  SDKControlClassesC* m_pControlClasses = nullptr;
  SDKDialogParamC* m_pDialogParam = nullptr;
  HWND m_hOwnerWnd = nullptr;
  uint32_t m_dwDialogFlags = 0;
  uint32_t m_dwDialogActive = 0;  // a settings dialog runs
  uintptr_t m_pPaintCallback = 0;
  uintptr_t m_pPaintCallbackData = 0;
  int32_t m_nDialogNumber = -1;  // matched model (150 upwards)
  uint8_t m_bShowTagIDs = 0;     // controls show tag numbers
  SDKControlListC m_Controls;    // the live controls of open dialogs
  uint8_t m_bFullRefresh = 0;
  int32_t m_nOpenDialogs = 0;
  HWND m_hDialog = nullptr;  // the innermost dialog
  std::unique_ptr<SDKModelessDialogParamC> m_pModelessParam;
  std::unique_ptr<SDKDriverLockC> m_pModelessLock;
  uint8_t m_bPreviewChanged = 0;
  SDKTagBaseC* m_pDisableTimerTag = nullptr;  // DisableTimer, when the driver has it
  bool m_bPreScanFromDialogTimer = false;     // PreScanHook runs for the dialog timer

  // ---- Tag table -------------------------------------------------------
  SDKDriverTagTableC m_Tags{this};                                    // rows {tag, number} in construction order
  std::atomic<bool>& m_bIgnoreAvailable = m_Tags.m_bIgnoreAvailable;  // every tag counts as available
  std::atomic<bool>& m_bValueCacheOn = m_Tags.m_bValueCacheOn;
  uint32_t m_dwImageTypeMask = 0;  // set by BuildCapabilities
  uint8_t m_bRefreshReason = 0;
  SDKCapabilitiesC m_Caps;  // built from the default-value table
  // Non-virtual capability operations (the geometry reads the tags).
  void BuildPageSizeList();
  static bool IsLimitedImageType(int32_t imageType) { return ::IsLimitedImageType(imageType); }
  int32_t GetPaddedBitsPerSample();
  int32_t GetPositionStep(int32_t scannerAxis);
  int32_t GetExtentStep(int32_t scannerAxis);
  SDKGeometryInputs GetGeometryInputs();

  // ---- Start and end -----------------------------------------------------
  bool m_bStarted = false;
  bool m_bDevInitialized = false;
  SDKTagBaseC* m_pWiaHandleTag = nullptr;  // cached by NewDriver
  // The tags the framework consults, cached by StartDriver.
  struct SDKStartTagsC {
    SDKTagBaseC *subWindow = nullptr, *windowCountFront = nullptr, *windowCountBack = nullptr;
    SDKTagBaseC *scanType = nullptr, *scanOrientation = nullptr, *dataOrientation = nullptr;
    SDKTagBaseC *previewSpeed = nullptr, *samplesPerPixel = nullptr, *bitsPerSample = nullptr, *mode = nullptr;
    SDKTagBaseC *compression = nullptr, *photometric = nullptr, *modeLimit = nullptr, *nopageTimeout = nullptr;
    SDKTagBaseC *detectJobSep = nullptr, *xResolution = nullptr, *yResolution = nullptr, *units = nullptr;
    SDKTagBaseC *pageSize = nullptr, *brightness = nullptr, *contrast = nullptr;
  } m_Start;
  void CacheStartTags();
  // The standard tag catalog's view of this driver (made on first use).
  SDKCatalogHostC& CatalogHost();
  struct SDKCatalogHostDeleter {
    void operator()(SDKCatalogHostC* host) const;  // sdkstart
  };
  std::unique_ptr<SDKCatalogHostC, SDKCatalogHostDeleter> m_pCatalogHost;

  // ---- Chain of next drivers --------------------------------------------
  SDKDriverLink m_Next[4] = {};
  int32_t m_nNextIndex = 0;  // 0..3, the current row

  // ---- Scan state (scan engine) ------------------------------------------
  // The queues of the pipeline: the scan thread writes m_qScan (the fix-up
  // chain); the filter stages write m_qExtra, m_qDriver and m_qPost; the
  // application side reads m_pAppQueue, the last queue of the chain.
  SDKFixQueueC m_qScan;
  SDKMaxCountQueueC m_qDriver;
  SDKMaxCountQueueC m_qExtra;
  SDKMaxCountQueueC m_qPost;
  SDKQueueC m_qNextPage;  // held back for the next sheet
  SDKQueueC* m_pAppQueue = &m_qScan;
  SDKQueueC* m_pFilterInput = nullptr;  // input of the image-processing filter thread
  SDKQueueC* m_pCustomFilterInput = nullptr;
  SDKQueueC* m_pPostFilterInput = nullptr;
  SDKMsgPtr m_pPutDataMsg;         // left by Forward for PutData
  uint32_t m_dwPutDataOffset = 0;  // bytes of it already handed out

  // Written on the application's thread; a filter thread that clears its
  // input reads the state, and tag reads on any thread ask for the id.
  std::atomic<int32_t> m_ScanState{ScanIdle};
  std::atomic<bool> m_bPageCut{false};  // a cancel or an early end took the page the application was reading
  std::atomic<uint32_t> m_dwScanThreadId{0};
  uint32_t m_dwScanFlags = 0;
  int32_t m_lPagesToScan = 1;     // -1: no limit
  uint32_t m_dwMessageStart = 0;  // tick count at HandleMessage entry
  uint32_t m_dwLastNopage = 0;
  bool m_bNopageAnswered = false;  // m_dwLastNopage is valid
  std::atomic<int32_t> m_nDroppedWindows{0};
  // Flags that the scan thread, the filter threads and the application
  // thread share.
  std::atomic<bool> m_bScanCancel{false};
  std::atomic<bool> m_bScanStop{false};
  std::atomic<bool> m_bScanning{false};
  std::atomic<bool> m_bScanRunning{false};  // StartPage started the scan thread; cleared at its end
  std::atomic<bool> m_bFilterThreadRunning{false};
  std::atomic<bool> m_bCustomFilterThreadRunning{false};
  std::atomic<bool> m_bPostFilterThreadRunning{false};
  bool m_bCustomFilterOn = false;
  bool m_bPostFilterOn = false;
  void* m_hScanThreadInitEvent = nullptr;  // HANDLE
  void* m_hIPDoneEvent = nullptr;          // HANDLE
  void* m_pYieldProc = nullptr;            // int32_t (*)(): negative ends a wait
  // Bound of the waits that end a scan from the application side (clearing a
  // scan, ending the driver): a scan thread that does not finish within it is
  // left behind instead of hanging the application.
  uint32_t m_dwScanEndTimeout = 30000;
  // Last values of TAG_LASTPAGE_ID and TAG_LASTPAGE_IA1..IA3 handed to the
  // application (recorded by the application side), reported by the
  // counter text.
  int32_t m_lLastPageID = 0;
  int32_t m_lLastPageIA1 = 0;
  int32_t m_lLastPageIA2 = 0;
  int32_t m_lLastPageIA3 = 0;

  // Scan loop (scan thread).
  int32_t m_iNumberOfPages = 0;  // sides still to scan; -1 no limit
  bool m_bFront = true;
  bool m_bDuplex = false;
  int32_t m_iCurrentWindow = 0;
  bool m_bContinueBatch = true;
  bool m_bReadPage = false;
  bool m_bJobSepAtPageStart = false;
  bool m_bControlSheet = false;
  bool m_bSimulateNopage = false;
  int32_t m_nDetectJobSep = 0;
  bool m_bMultiWindow = false;        // set by StartDriver
  bool m_b4BitGrayEmulation = false;  // device packs 8-bit grey to 4-bit (capabilities)

  // The software thresholder object handed to the thresholding stage; filled
  // when the driver loads THR.DLL at start.
  SDKThresholderC m_Thresholder;
  SDKThresholderLibC m_ThresholderLib;  // THR.DLL's entry points and methods while loaded

  // Tag and capability reads of the scan path. They go through the tag
  // interface; a device driver (or a test driver) may answer them itself.
  virtual bool ScanTagHas(uint16_t tag);
  virtual int32_t ScanTagGet(uint16_t tag, int32_t fallback);
  virtual void ScanTagGetRational(uint16_t tag, int32_t* numerator, int32_t* denominator);
  // Sets index 0 of the tag when the driver has it; forward also tells the
  // next driver of the chain.
  virtual void ScanTagSet(uint16_t tag, int32_t value, bool forward);
  virtual void ScanTagSetRational(uint16_t tag, int32_t numerator, int32_t denominator, bool forward);
  virtual void ScanTagSetAscii(uint16_t tag, const char* text, bool forward);
  virtual bool ScanTagIsSticky(uint16_t tag);                       // true for a tag the table lacks
  virtual int32_t ScanWindowCount(bool front);                      // WindowCountFront / WindowCountBack, 1 when absent
  virtual int32_t ScanDefaultValue(int32_t key, int32_t fallback);  // the default-value table
  // The rotation code of the scan-side orientation tags (1: none), as
  // GetRotation computes it from the application side.
  int32_t ScanRotation();

  // Tag messages met by the application side: the driver's own sticky tag
  // takes the value, forward also tells the next driver (whose error is
  // raised), and a colour-map request sends the next driver a colour map.
  void HandleTagLongMessage(const SDKMsgTagLongC& msg, bool forward);
  void HandleTagRatMessage(const SDKMsgTagRatC& msg, bool forward);
  void HandleTagAsciiMessage(const SDKMsgTagAsciiC& msg, bool forward);
  bool HasNextDriver() const;

  // Puts a message into the scan queue (the scan thread's only way out).
  void QueueScanMessage(SDKMsgPtr msg);
  // Ends a running scan thread: waits at most the bound, then joins it.
  bool WaitScanThreadEnd(uint32_t timeoutMs);
  // Stops the pipeline for good before the driver object goes: cancels the
  // scan, releases every wait and waits at most the scan-end bound. False
  // when a thread is still running (the object must then not be freed).
  bool ShutdownScan();
  // Lets threads that would not end run on unjoined, so that destruction
  // never hangs the host (last resort of the destructor).
  void AbandonScanThreads();

 private:
  void SendColorMap();
  void ScanPagesThread();
  SDKMsgPtr TakeAppMessage(SDKQueueC& queue, int32_t timeout, bool yield);
  // The next application-queue message, waiting with the yield callback; a
  // cancel from the callback clears the scan ahead before it propagates.
  SDKMsgPtr NextAppMessage();
  void ApplyTagMessage(const SDKMsgC& msg, bool forward);
  void EndScanAfterError(int32_t code);
  void TraceAppMessage(const SDKMsgC& msg);
  void DrainQueue(SDKQueueC& queue, bool finishWindows, bool countWindows, uint32_t timeoutMs);
  int32_t ScanChooseSource(bool& fallback, uint32_t flags);
  void ScanAdvanceWindow();
  void ScanReplayNextPage();
  std::thread m_ScanThread;
  std::vector<std::thread> m_FilterThreads;
  // Guards the thread objects: several threads may wait for the scan's end
  // and join at once (a cancel and the end of the driver).
  std::mutex m_JoinMutex;
  std::mutex m_ScanEndMutex;
  std::condition_variable m_ScanEndCv;
  // Joins the scan and filter threads when the object goes without a
  // finished scan (EndDriver normally clears it first).
  struct ScanThreadGuard {
    SDKDriverBaseC* driver;
    ~ScanThreadGuard() {
      if (!driver->ShutdownScan()) driver->AbandonScanThreads();
    }
  } m_ScanThreadGuard{this};

 public:
  // ---- Cached tags (start) -----------------------------------------------
  SDKTagBaseC* m_pWindowTag = nullptr;  // the window tag, set by StartDriver
  uintptr_t m_WiaHandle = 0;

  // ---- Capability storage (BuildCapabilities) and thresholder state are
  // ---- added by their owners.

 protected:
  void InitModuleName();
};

// SDKBaseClassC: the intermediate layer between the framework and the
// device driver; it replaces only the deleting destructor.
class SDKBaseClassC : public SDKDriverBaseC {
 public:
  ~SDKBaseClassC() override;
};

// The guard taken around every entry into the driver: it tells the
// localisation library which driver module is active. It only counts nesting.
class SDKDriverLockC {
 public:
  explicit SDKDriverLockC(SDKDriverBaseC* driver);
  ~SDKDriverLockC();
  SDKDriverLockC(const SDKDriverLockC&) = delete;
  SDKDriverLockC& operator=(const SDKDriverLockC&) = delete;

 private:
  SDKDriverBaseC* m_pDriver;
};

// Error texts and boxes.
int32_t SDKShowError(SDKDriverBaseC* driver, int32_t code);
int32_t SDKGetErrorText(SDKDriverBaseC* driver, int32_t code, char* text);  // text: >= 400 bytes
void* SDKOutOfMemory(size_t size);
// The localised form of an English text (the text itself without a translation).
void SDKLocalize(const char* english, char* buffer, size_t size);

// Made by the device driver: the instance's driver object.
SDKDriverBaseC* CreateDriverObject();

// The driver library's entry.
extern "C" int32_t PixMain(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2);
