// Still Image access: SDKStiC lists the imaging devices of the Still Image
// service, creates and locks the chosen one and sends escapes to it.
// SDKStiOrScsiC is the device the driver object carries: it opens "None", a
// Still Image device ("STI - " and the last four characters of its internal
// name) or an ASPI target by name, and carries each command of a Still Image
// device in one escape.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <sti.h>
#include <string>
#include <vector>

#include "scsi/sdkscsi.h"
#include "scsi/stirunner.h"
#include "scsi/stiscsi.h"

using StiCreateInstanceWFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, IStillImageW**, LPUNKNOWN);

class SDKStiC {
 public:
  // Connects to the service through the given entry point, or loads
  // STI.DLL from the system directory when none is given.
  explicit SDKStiC(StiCreateInstanceWFn create = nullptr);
  ~SDKStiC();
  SDKStiC(const SDKStiC&) = delete;
  SDKStiC& operator=(const SDKStiC&) = delete;

  // Creates and locks the chosen device. Returns without a device when it
  // cannot be created; throws -1111 when another program holds it.
  void OpenDevice();
  void Unlock();
  // Lets the scanner go for other drivers while a thread of this process
  // may still be inside a command: the device object stays until the
  // access object goes, and nothing more is sent through it.
  void LetGo();
  bool IsLetGo() const { return m_bLetGo; }
  void CloseDevice();
  bool IsUsbDevice();
  // Escape 1 with a request block; only while a device is open.
  HRESULT Escape(StiScsiRequest& request);
  HRESULT Escape(uint32_t code, void* inData, uint32_t inSize, void* outData, uint32_t outSize);
  // Escape 1 waited for at most waitMs; a request the device has not given
  // back in that time is left to it (see StiEscapeRunner).
  StiEscapeRunner::Outcome EscapeWithin(StiScsiRequest& request, uint32_t waitMs, StiEscapeRunner::Answer& answer,
                                        const std::atomic<bool>* abandon = nullptr, uint32_t graceMs = 0,
                                        std::shared_ptr<ReadArea> area = nullptr,
                                        const StiEscapeRunner::FollowingRead* next = nullptr);
  // The calling thread queued this READ behind its last one (see
  // StiEscapeRunner) and has not taken its answer yet.
  bool IsQueued(const StiScsiRequest& request) const { return m_pRunner && m_pRunner->Queued(request); }
  void TakeBack(const ReadArea* area) {
    if (m_pRunner) m_pRunner->TakeBack(area);
  }
  void SetLockTimeout(uint32_t milliseconds) { m_dwLockTimeout = milliseconds; }

  int GetDeviceCount() const { return static_cast<int>(m_entries.size()); }
  const SDKStiDeviceEntry* GetDeviceInfo(int n) const;
  const wchar_t* GetDeviceName(int n) const;
  // Makes entry n the device that OpenDevice opens.
  void ChooseDevice(int n);
  // No device chosen any more, and none open.
  void ForgetDevice();
  bool IsDeviceChosen() const { return m_bChosen; }
  bool IsOpen() const { return m_bOpen; }
  // The internal name of the open device (empty when none is open).
  const std::wstring& GetOpenName() const { return m_strOpen; }

  static constexpr int32_t kHeldByOtherProgram = -1111;

 private:
  bool m_bOpen = false;
  bool m_bChosen = false;
  bool m_bLocked = false;
  bool m_bLetGo = false;
  bool m_bLargeKnown = false;
  IStillImageW* m_pSti = nullptr;
  IStiDevice* m_pDevice = nullptr;
  std::unique_ptr<StiEscapeRunner> m_pRunner;
  HMODULE m_hModule = nullptr;
  std::wstring m_strChosen;
  std::wstring m_strOpen;
  std::vector<SDKStiDeviceEntry> m_entries;
  bool m_bLarge = false;
  uint32_t m_dwLockTimeout = 5000;
};

class SDKStiOrScsiC : public virtual SDKScsiC, public virtual SDKDevC, public SDKCommandFormsC<SDKStiOrScsiC> {
 public:
  SDKStiOrScsiC() = default;
  ~SDKStiOrScsiC() override;

  // ---- SDKDevC ---------------------------------------------------------
  void Initialize(uint32_t flags) override;
  void Uninitialize() override;
  void Rescan() override { SDKScsiC::Rescan(); }
  void Open(const char* connection) override;
  void Close() override;
  void SetTimeout(uint32_t milliseconds) override { SDKScsiC::SetTimeout(milliseconds); }
  void IterateBegin() override;
  bool IterateNext(const char** connection, const char** description) override;
  bool Match(const char* expected, const char* mask, int32_t length) override;
  bool MatchSTI(const void* entry) override = 0;
  uint32_t Read(void* buffer, uint32_t length) override { return 0; }
  void Write(const void* buffer, uint32_t length) override {}
  void CheckStatus(int32_t error, const void* status) override;

  // ---- Command forms -----------------------------------------------------
  void SendCommand(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length, uint32_t direction);
  void Execute(const uint8_t* cdb, void* data, uint32_t length, uint32_t direction);
  using SDKCommandFormsC<SDKStiOrScsiC>::ExecCommand;
  using SDKCommandFormsC<SDKStiOrScsiC>::ExecRead;
  using SDKCommandFormsC<SDKStiOrScsiC>::ExecWrite;
  void GetSense(SDKCmdC& block);
  void Inquire(uint32_t length);
  void SetSenseLength(uint32_t length);

  // ---- The device driver's hold on the Still Image device ---------------
  SDKStiC* GetStiDevice() const { return m_pSti.get(); }
  bool IsStiDeviceOpen() const { return m_pSti && m_pSti->IsOpen(); }
  void InitializeStiDevice();
  void OpenStiDevice();
  void CloseStiDevice();

  // Memory that READs on the Still Image path may fill in place (see
  // ReadArea). An area lost to a request given up on is no longer lent.
  void LendReadArea(std::shared_ptr<ReadArea> area);
  void WithdrawReadArea(const ReadArea* area);
  // The READ the caller will ask for after the next data-in command: on a
  // Still Image connection it goes to the scanner right behind that command
  // when that one ends good and its data lies in a lent area. Forgotten by
  // the next command either way.
  void FollowWithRead(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length);
  // That READ was queued so and its answer not taken yet.
  bool IsReadQueued(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length) const;

  bool IsAspiConnection() const { return m_bAspi; }
  bool OpenedWithoutDevice() const { return m_bOpenedWithoutDevice; }

 protected:
  // Makes the access object; tests give it their own service.
  virtual std::unique_ptr<SDKStiC> CreateStiAccess();

 private:
  SDKStiC& Access();

  uint32_t m_dwFlags = 0;
  uint8_t m_abInquiry[112] = {};
  uint32_t m_dwInquiryLength = 0;
  bool m_bStiFound = false;
  bool m_bOwnInit = false;
  bool m_bAspiInit = false;
  std::unique_ptr<SDKStiC> m_pSti;
  StiScsiRequest m_request{};
  StiScsiStatus m_status{};
  bool m_bAspi = false;
  int m_nStiCount = 0;
  int m_nStiIndex = 0;
  bool m_bAspiIterationBegun = false;
  uint32_t m_dwReserved = 0;
  uint32_t m_dwLockTimeout = 1000;
  bool m_bOpenedWithoutDevice = false;
  bool m_bAllowBusy = false;
  std::string m_strIterName;
  // Lent by the scan thread, looked up by whichever thread sends a command.
  mutable std::mutex m_areasLock;
  std::vector<std::shared_ptr<ReadArea>> m_readAreas;
  std::shared_ptr<ReadArea> LentAreaHolding(const void* data, uint32_t length) const;
  StiScsiRequest ReadRequest(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length) const;
  struct {
    bool set = false;
    uint8_t cdb[kStiCdbBytes] = {};
    uint32_t cdbLength = 0;
    void* data = nullptr;
    uint32_t length = 0;
  } m_following;
};
