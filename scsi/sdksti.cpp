/*
 * Runs SCSI commands on a scanner through the Windows Still Image service, and hands connections
 * of other names to the ASPI base class. The access object reads the device list once, in its
 * constructor; a device must then be chosen before it can be opened and locked. A command goes
 * from SendCommand through EscapeWithin to the runner, which waits for it, and its outcome comes
 * back in the shared m_status block, which CheckStatus turns into an error. A command that fails
 * may send a nested REQUEST SENSE along the same path, and that reuses m_request and m_status. The
 * flags m_bAspi and m_bSimulated, set by Open, decide which path later calls take.
 */
#include "scsi/sdksti.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "isis/sdkisis.h"
#include "isis/sdkprint.h"
#include "isis/sdktype.h"
#include "scsi/cdbinfo.h"
#include "scsi/connname.h"
#include "scsi/devforms.h"
#include "scsi/scsistatus.h"
#include "scsi/sdkblocks.h"

namespace {

// Guards the automatic REQUEST SENSE against re-entry (one for the process).
std::atomic<bool> g_bInAutoSense{false};

// Converts in two passes: the first asks for the size, the second fills the string. With a length
// of -1 the size counts the terminating null, so "abc" gives n == 4 and the result is cut to 3.
// Null or empty text and a failed conversion all give an empty string.
std::string ToAnsi(const wchar_t* text) {
  if (!text || !*text) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

// ================================================================== SDKStiC

SDKStiC::SDKStiC(StiCreateInstanceWFn create) {
  // Each early return below leaves m_pSti null and the list empty: GetDeviceCount then answers 0
  // and OpenDevice returns without doing anything.
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: Checking platform");
  OSVERSIONINFOA version{};
  // GetVersionExA fails unless the structure size is filled in first.
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool haveVersion = GetVersionExA(&version) != FALSE;
#pragma GCC diagnostic pop
  if (!haveVersion) return;
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "Id: %lx  Major: %lx  Minor: %lx", version.dwPlatformId, version.dwMajorVersion,
                version.dwMinorVersion);
  // No Still Image service on Win32s, Windows 95 and NT 4 or older.
  if (version.dwPlatformId == VER_PLATFORM_WIN32s) return;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion <= 4) return;
  // Windows 95 reports version 4.0; Windows 98 reports 4.10 and goes on.
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && version.dwMajorVersion == 4 && version.dwMinorVersion == 0)
    return;

  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: Load STI");
  if (!create) {
    char path[MAX_PATH] = {};
    // Ten bytes are held back for the file name: "\STI.DLL" takes eight and its null one. A result
    // of n >= MAX_PATH - 10 is the size needed when the directory did not fit, not a length
    // written.
    const UINT n = GetSystemDirectoryA(path, MAX_PATH - 10);
    if (n == 0 || n >= MAX_PATH - 10) return;
    std::strcat(path, "\\STI.DLL");
    m_hModule = LoadLibraryA(path);
    if (!m_hModule) return;
    // When the entry point is missing the module stays loaded until the destructor frees it.
    create = reinterpret_cast<StiCreateInstanceWFn>(GetProcAddress(m_hModule, "StiCreateInstanceW"));
    if (!create) return;
  }
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: CreateInstance");
  if (FAILED(create(GetModuleHandleA(nullptr), STI_VERSION_REAL, &m_pSti, nullptr)) || !m_pSti) {
    m_pSti = nullptr;
    return;
  }

  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: GetDeviceList");
  DWORD count = 0;
  void* list = nullptr;
  // With count at 0 both loops below are skipped, so a null list is never indexed.
  if (FAILED(m_pSti->GetDeviceList(StiDeviceTypeDefault, 0, &count, &list)) || !list) count = 0;
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: GetDeviceList says %lu devices", count);
  const auto* devices = static_cast<const STI_DEVICE_INFORMATIONW*>(list);

  // The description is cut after conversion, so the limit of 32 counts code page bytes, not
  // characters. The entry starts zeroed, so a shorter text leaves zeros behind it.
  auto makeEntry = [](const STI_DEVICE_INFORMATIONW& info) {
    SDKStiDeviceEntry entry{};
    std::string description = ToAnsi(info.pszDeviceDescription).substr(0, 32);
    std::memcpy(entry.szDescription, description.data(), description.size());
    // The name is copied as raw 16-bit units and GetDeviceName reads them back as wchar_t, which
    // needs both types to be of one size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const size_t n = std::min<size_t>(wcslen(info.szDeviceInternalName), 128);
    std::memcpy(entry.wszInternalName, info.szDeviceInternalName, n * sizeof(wchar_t));
    return entry;
  };

  // A device event that started this program names the one device to use.
  WCHAR launched[STI_MAX_INTERNAL_NAME_LENGTH] = {};
  WCHAR eventName[64] = {};
  DWORD eventCode = 0;
  bool foundByEvent = false;
  // The list is narrowed to one device only if the launch name is also in it; an event naming an
  // unlisted device falls through to the full listing.
  if (count && SUCCEEDED(m_pSti->GetSTILaunchInformation(launched, &eventCode, eventName)) && launched[0]) {
    for (DWORD i = 0; i < count; ++i) {
      if (wcscmp(devices[i].szDeviceInternalName, launched) == 0) {
        SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: found");
        SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: before dwEnableAuto check");
        SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: found by event!");
        m_entries.push_back(makeEntry(devices[i]));
        foundByEvent = true;
        break;
      }
    }
  }
  if (!foundByEvent) {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: before dwEnableAuto check");
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: before GetSupportScanNames");
    for (DWORD i = 0; i < count; ++i) {
      m_entries.push_back(makeEntry(devices[i]));
      SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: Device[%lu]", i);
      SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI:   Name         = %s", m_entries.back().szDescription);
      SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI:   InternalName = %s", ToAnsi(devices[i].szDeviceInternalName).c_str());
    }
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: after GetSupportScanNames (%d)", static_cast<int>(m_entries.size()));
  }
  // The service allocates the list and the caller frees it. The entries are copies, so they
  // outlive it.
  if (list) LocalFree(list);
}

// The device goes first, then the service object, and the DLL last, because both Release calls run
// code from it.
SDKStiC::~SDKStiC() {
  CloseDevice();
  if (m_pSti) m_pSti->Release();
  if (m_hModule) FreeLibrary(m_hModule);
}

// The list is filled only in the constructor, so the returned pointer stays valid as long as this
// object does. An index out of range gives null.
const SDKStiDeviceEntry* SDKStiC::GetDeviceInfo(int n) const {
  return n >= 0 && n < GetDeviceCount() ? &m_entries[static_cast<size_t>(n)] : nullptr;
}

const wchar_t* SDKStiC::GetDeviceName(int n) const {
  const SDKStiDeviceEntry* entry = GetDeviceInfo(n);
  return entry ? reinterpret_cast<const wchar_t*>(entry->wszInternalName) : nullptr;
}

// An index out of range leaves the earlier choice in place. Choosing does not touch an open
// device; OpenDevice compares the names and closes the old one.
void SDKStiC::ChooseDevice(int n) {
  if (const wchar_t* name = GetDeviceName(n)) {
    m_strChosen = name;
    m_bChosen = true;
  }
}

void SDKStiC::ForgetDevice() {
  CloseDevice();
  m_bChosen = false;
  m_strChosen.clear();
}

void SDKStiC::OpenDevice() {
  if (!m_pSti || !m_bChosen) return;
  // Another device than the chosen one is open: let it go first, so that
  // commands never reach a scanner other than the one asked for.
  if (m_bOpen && m_strOpen != m_strChosen) CloseDevice();
  // The chosen device is already open: its lock and its runner are kept.
  if (m_bOpen) return;

  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: calling CreateDevice in open");
  IStiDevice* device = nullptr;
  const HRESULT created = m_pSti->CreateDevice(m_strChosen.data(), STI_DEVICE_CREATE_BOTH, &device, nullptr);
  if (FAILED(created) || !device) {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: CreateDevice() failed. hResult==0x%08lx", created);
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, created, 0, text, sizeof text,
                   nullptr);
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "Error means: %s", text);
    return;
  }
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: calling LockDevice in open");
  // Waits at most m_dwLockTimeout milliseconds. SDKStiOrScsiC::Access sets this to 1000 in place
  // of the default of 5000.
  const HRESULT locked = device->LockDevice(m_dwLockTimeout);
  if (FAILED(locked)) {
    SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: LockDevice() failed.  hResult==0x%08lx", locked);
    // No member has been set yet, so the local reference must be released here; after the throw
    // the object still counts as closed. Every lock failure is reported with this one code,
    // whatever the HRESULT was.
    STI_ERROR_INFO info{};
    device->GetLastErrorInfo(&info);
    device->UnLockDevice();
    device->Release();
    throw SDKErrorC{kHeldByOtherProgram};
  }
  // Members change only once creation and locking have both succeeded. The cached answer of
  // IsUsbDevice belonged to the device open before, so it is dropped.
  m_pDevice = device;
  m_pRunner = std::make_unique<StiEscapeRunner>(device);
  m_strOpen = m_strChosen;
  m_bOpen = true;
  m_bLocked = true;
  m_bLargeKnown = false;
  SDKDebugPrint(SDK_DEBUG_UNKNOWN, "STI: done with open");
}

// m_bLocked lets this be called again, as CloseDevice does after LetGo, without unlocking twice.
void SDKStiC::Unlock() {
  if (m_bLocked && m_pDevice) m_pDevice->UnLockDevice();
  m_bLocked = false;
}

void SDKStiC::LetGo() {
  Unlock();
  // No method clears this flag, so escapes through this object are refused from here on, even
  // after another OpenDevice.
  m_bLetGo = true;
}

// The choice is kept, so a later OpenDevice opens the same device again; ForgetDevice drops the
// choice too.
void SDKStiC::CloseDevice() {
  if (!m_bOpen) return;
  Unlock();
  m_pRunner.reset();  // a request still out keeps its own hold on the device
  if (m_pDevice) m_pDevice->Release();
  m_pDevice = nullptr;
  m_bOpen = false;
  m_strOpen.clear();
}

// Asks the device once and keeps the answer until the next OpenDevice. Only an answer of exactly 1
// counts as yes; a failed query gives false but is not kept.
bool SDKStiC::IsUsbDevice() {
  if (m_bLargeKnown) return m_bLarge;
  if (!m_bOpen) return false;
  uint32_t offered = 0;
  if (FAILED(Escape(STI_ESCAPE_QUERY_LARGE, &offered, 0, nullptr, 0))) return false;  // asked again later
  m_bLarge = offered == 1;
  m_bLargeKnown = true;
  return m_bLarge;
}

HRESULT SDKStiC::Escape(StiScsiRequest& request) {
  if (!m_bOpen) return E_HANDLE;
  return Escape(STI_ESCAPE_SCSI_REQUEST, &request, 0, nullptr, 0);
}

// Runs on the calling thread with no time limit of its own, unlike EscapeWithin. E_HANDLE means no
// device or one let go, E_ABORT that the runner still has a request out.
HRESULT SDKStiC::Escape(uint32_t code, void* inData, uint32_t inSize, void* outData, uint32_t outSize) {
  if (!m_pDevice || m_bLetGo) return E_HANDLE;
  // Escapes never overlap: the device is still busy with a request given up on.
  if (m_pRunner && m_pRunner->Busy()) return E_ABORT;
  DWORD actual = 0;
  return m_pDevice->Escape(static_cast<STI_RAW_CONTROL_CODE>(code), inData, inSize, outData, outSize, &actual);
}

StiEscapeRunner::Outcome SDKStiC::EscapeWithin(StiScsiRequest& request, uint32_t waitMs,
                                               StiEscapeRunner::Answer& answer, const std::atomic<bool>* abandon,
                                               uint32_t graceMs, std::shared_ptr<ReadArea> area,
                                               const StiEscapeRunner::FollowingRead* next) {
  if (!m_bOpen || !m_pRunner || m_bLetGo) {
    // A missing device is reported as a finished request with E_HANDLE, not as a separate outcome,
    // so SendCommand passes its switch and maps the result to SS_NO_DEVICE.
    answer = {E_HANDLE, false};
    return StiEscapeRunner::Outcome::Done;
  }
  return m_pRunner->Run(request, waitMs, answer, abandon, graceMs, std::move(area), next);
}

// ================================================================== SDKStiOrScsiC

SDKStiOrScsiC::~SDKStiOrScsiC() { m_pSti.reset(); }

std::unique_ptr<SDKStiC> SDKStiOrScsiC::CreateStiAccess() { return std::make_unique<SDKStiC>(); }

// Made on first use. After Uninitialize has dropped the object, the next call builds a new one,
// which reads the device list afresh.
SDKStiC& SDKStiOrScsiC::Access() {
  if (!m_pSti) {
    m_pSti = CreateStiAccess();
    m_pSti->SetLockTimeout(m_dwLockTimeout);
  }
  return *m_pSti;
}

void SDKStiOrScsiC::Initialize(uint32_t flags) {
  // Two flags steer Uninitialize during this method. With m_bOwnInit set it drops the Still Image
  // access but skips the base class; with m_bAspiInit set, a call coming out of the base
  // Initialize leaves the Still Image access alone.
  m_bOwnInit = true;
  Uninitialize();
  m_bOwnInit = false;
  m_dwFlags = flags;
  SetSenseLength(14);
  m_bAspiInit = true;
  try {
    SDKScsiC::Initialize(flags);
  } catch (...) {
    // A machine without ASPI still has its Still Image path.
  }
  m_bAspiInit = false;
}

void SDKStiOrScsiC::Uninitialize() {
  if (!m_bAspiInit) m_pSti.reset();
  if (!m_bOwnInit) {
    try {
      SDKScsiC::Uninitialize();
    } catch (...) {
    }
  }
}

void SDKStiOrScsiC::Open(const char* connection) {
  m_bOpenedWithoutDevice = false;
  const std::string_view name = connection ? connection : "";
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "QTR: Open got [%s]", std::string(name).c_str());
  // This return leaves m_bAspi as the last Open set it, which is why SendCommand tests
  // m_bSimulated as well.
  if (IsNoneConnection(name)) {
    m_bSimulated = true;
    return;
  }
  m_bSimulated = false;
  if (!IsStiConnectionName(name)) {
    m_bAspi = true;
    SDKScsiC::Open(connection);
    return;
  }
  m_bAspi = false;
  SDKStiC& sti = Access();
  const std::string_view suffix = StiConnectionSuffix(name);
  int chosen = -1;
  // The first entry that both the driver's MatchSTI and the name suffix accept wins; later ones
  // with the same suffix are not looked at.
  for (int i = 0; i < sti.GetDeviceCount() && chosen < 0; ++i)
    if (MatchSTI(sti.GetDeviceInfo(i)) && StiInternalNameMatches(ToAnsi(sti.GetDeviceName(i)), suffix)) chosen = i;
  // A name that no scanner of this driver has opens none, whatever an
  // earlier open or listing chose.
  if (chosen < 0)
    sti.ForgetDevice();
  else
    sti.ChooseDevice(chosen);
  // A device that cannot be created raises nothing here: Open returns normally and the first
  // command reports PIX_ERR_NODEVICE. Only a device held by another program throws, and
  // IterateNext sets m_bAllowBusy to have even that accepted.
  try {
    sti.OpenDevice();
  } catch (const SDKErrorC& error) {
    if (error.code != SDKStiC::kHeldByOtherProgram) throw;
    if (!m_bAllowBusy) SDKThrow(PIX_ERR_DEVICEBUSY);
    m_bOpenedWithoutDevice = true;
  }
}

// A Still Image device stays open and locked after this; CloseStiDevice or Uninitialize releases
// it.
void SDKStiOrScsiC::Close() {
  if (m_bAspi) SDKScsiC::Close();
  m_bOpenedWithoutDevice = false;
}

void SDKStiOrScsiC::IterateBegin() {
  SetSimulatedOffer(true);
  // Match answers true while this is set, until an Open with another name than "None" clears it.
  m_bSimulated = true;
  m_bStiFound = false;
  m_nStiCount = Access().GetDeviceCount();
  m_nStiIndex = 0;
  m_bAspiIterationBegun = false;
}

// Gives one connection per call: the simulated one first, then the Still Image devices, and ASPI
// targets only if no usable Still Image device turned up. *connection points into m_strIterName,
// so it is good only until the next call.
bool SDKStiOrScsiC::IterateNext(const char** connection, const char** description) {
  if (OfferSimulated(connection, description)) return true;
  SDKStiC& sti = Access();
  while (m_nStiIndex < m_nStiCount) {
    const int index = m_nStiIndex;
    const SDKStiDeviceEntry* entry = sti.GetDeviceInfo(index);
    if (!MatchSTI(entry)) {
      ++m_nStiIndex;
      continue;
    }
    sti.ChooseDevice(index);
    m_strIterName = MakeStiConnectionName(ToAnsi(sti.GetDeviceName(index)));
    bool usable = true;
    m_bAllowBusy = true;
    try {
      Open(m_strIterName.c_str());
      // A device that is not USB must answer an INQUIRY to be listed. One that could not be
      // created ends up here too: IsUsbDevice gives false, Inquire fails for lack of a device, and
      // the entry is skipped.
      if (!m_bOpenedWithoutDevice && !sti.IsUsbDevice()) {
        try {
          Inquire(36);
        } catch (const SDKErrorC&) {
          usable = false;
        }
      }
    } catch (const SDKErrorC&) {
      usable = false;
    }
    // Taken before Close, which clears the flag.
    const bool withoutDevice = m_bOpenedWithoutDevice;
    Close();
    // Must be off again before returning, or a later Open by the caller would accept a held device
    // in silence.
    m_bAllowBusy = false;
    ++m_nStiIndex;
    if (!usable) continue;
    // Set before the test for held devices: a scanner that is present but held still keeps the
    // ASPI iteration from starting.
    m_bStiFound = true;
    if (withoutDevice && !ListsHeldDevices()) continue;  // held by another program: not offered
    if (connection) *connection = m_strIterName.c_str();
    if (description) *description = entry->szDescription;
    return true;
  }
  if (!m_bStiFound && !m_bAspiIterationBegun) {
    m_bAspiIterationBegun = true;
    SDKScsiC::IterateBegin();
    SetSimulatedOffer(false);  // offered (or not) above already
  }
  if (description) *description = nullptr;
  if (m_bStiFound) return false;
  return SDKScsiC::IterateNext(connection, description);
}

bool SDKStiOrScsiC::Match(const char* expected, const char* mask, int32_t length) {
  if (m_bSimulated) return true;
  // Open and IterateNext choose only entries that MatchSTI accepted, so the inquiry data is not
  // compared again.
  if (Access().IsDeviceChosen()) return true;
  return SDKScsiC::Match(expected, mask, length);
}

// A nonzero error is raised as it is and the status is not looked at. Otherwise the status block
// decides, and a completion code of 0, or no block at all, returns normally.
void SDKStiOrScsiC::CheckStatus(int32_t error, const void* status) {
  if (m_bAspi) {
    SDKScsiC::CheckStatus(error, status);
    return;
  }
  if (error != 0) SDKThrow(error);
  if (!status) return;
  if (const int32_t code = StiCompletionCode(static_cast<const StiScsiStatus*>(status)->dwStatus)) SDKThrow(code);
}

void SDKStiOrScsiC::SendCommand(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length,
                                uint32_t direction) {
  // A READ to follow this command is offered to this command only.
  const auto following = std::exchange(m_following, {});
  // The ASPI device carries ASPI commands and answers simulated ones.
  if (m_bAspi || m_bSimulated) {
    SDKScsiC::SendCommand(cdb, cdbLength, data, length, direction);
    return;
  }
  // Without a given length the opcode's group decides: INQUIRY (0x12) is in group 0 with 6 bytes,
  // READ(10) (0x28) in group 1 with 10.
  if (cdbLength == 0) cdbLength = CdbLengthByGroup(cdb[0]);
  if (cdbLength == 0) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "throwing PIX_ERR_PARAM.  Couldn't calculate CDB Length.  must specify");
    // m_bAspi is false here, so CheckStatus raises this code and nothing below runs. The later
    // checks rely on that too.
    CheckStatus(PIX_ERR_PARAM, nullptr);
  }
  // The request carries at most 10 CDB bytes.
  if (cdbLength > kStiCdbBytes) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "CDB of %u bytes does not fit the Still Image request", cdbLength);
    CheckStatus(PIX_ERR_PARAM, nullptr);
  }
  // Without a created device nothing can be sent, and the status block
  // still holds the last command's answer: report the missing device. A
  // device let go for others is as good as missing.
  if (!IsStiDeviceOpen() || m_pSti->IsLetGo()) CheckStatus(PIX_ERR_NODEVICE, nullptr);

  // ReadRequest presets STI_DIR_IN; the caller's flags replace it just below, and the in bit wins
  // if both are set.
  m_request = ReadRequest(cdb, cdbLength, data, length);
  m_request.dwDirection = (direction & SRB_DIR_IN)    ? STI_DIR_IN
                          : (direction & SRB_DIR_OUT) ? STI_DIR_OUT
                                                      : STI_DIR_NONE;
  m_request.pStatus = &m_status;
  // Set before sending, so that an escape that fails without writing a status can be told from one
  // that brought an answer.
  m_status.dwStatus = SS_PENDING;

  // The command is waited for within the command time-out, as an ASPI
  // adapter waits; one the device keeps longer ends here, and so do the
  // ones sent while it is out.
  // A device never given a time-out waits as long as a started driver's
  // fallback.
  constexpr uint32_t kUnsetTimeoutWait = 25000;
  std::shared_ptr<ReadArea> area;
  if (m_request.dwDirection == STI_DIR_IN) area = LentAreaHolding(m_request.pData, m_request.dwDataLength);
  // The READ after this one, when the caller named it, goes right behind
  // it; its sense, should it end otherwise than good, is taken at once.
  StiEscapeRunner::FollowingRead next;
  // The follow-up goes along only behind a data-in command, and only if its buffer lies in a lent
  // area: next.area stays null otherwise and the runner gets no following READ.
  if (following.set && m_request.dwDirection == STI_DIR_IN) {
    next.request = ReadRequest(following.cdb, following.cdbLength, following.data, following.length);
    next.area = LentAreaHolding(following.data, following.length);
    next.senseLength = std::min<uint32_t>(GetSenseLength(), kStiSenseBytes);
  }
  StiEscapeRunner::Answer answer;
  const StiEscapeRunner::Outcome outcome =
      m_pSti->EscapeWithin(m_request, GetTimeout() ? GetTimeout() : kUnsetTimeoutWait, answer, &AbandonFlag(),
                           kAbandonWaitMs, area, next.area ? &next : nullptr);
  const HRESULT result = answer.result;
  // An area the device kept is its owner's no more.
  if (area && area->Lost()) WithdrawReadArea(area.get());
  switch (outcome) {
    case StiEscapeRunner::Outcome::Done: break;
    case StiEscapeRunner::Outcome::Abandoned:
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "pending command given up; left to the device\n");
      CheckStatus(PIX_ERR_CANCEL, nullptr);
      break;
    case StiEscapeRunner::Outcome::TimedOut:
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "timed out command; left to the device\n");
      CheckStatus(PIX_ERR_TIMEOUT, nullptr);
      break;
    // Raised with the same code as a time-out, though this command was never sent.
    case StiEscapeRunner::Outcome::Busy:
      SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "device still busy with a timed-out command\n");
      CheckStatus(PIX_ERR_TIMEOUT, nullptr);
      break;
  }
  // An escape that fails outright: without a device handle the device is
  // gone; otherwise the device failed the request without a status of its
  // own (or with a good one it cannot have earned), and there is no sense
  // to ask for.
  if (FAILED(result) && m_status.dwStatus == SS_PENDING && result == E_HANDLE) m_status.dwStatus = SS_NO_DEVICE;
  if (FAILED(result) && (m_status.dwStatus == SS_PENDING || m_status.dwStatus == SS_COMP)) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "escape failed, hResult==0x%08lx: device failure\n",
                  static_cast<unsigned long>(result));
    CheckStatus(PIX_ERR_HARDWARE, nullptr);
  }
  // The sense request itself answered with a plain error: the scanner
  // took neither the command nor the question for its sense, it is busy.
  if (g_bInAutoSense.load() && m_status.dwStatus == SS_ERR) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "REQUEST SENSE refused too: device busy\n");
    CheckStatus(PIX_ERR_DEVICEBUSY, nullptr);
  }
  // Noted now because the nested REQUEST SENSE overwrites m_status.dwStatus.
  const bool givenUp = m_status.dwStatus == SS_ABORTED;
  SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "Command done; status == 0x%lx\n", static_cast<unsigned long>(m_status.dwStatus));
  if (m_status.dwStatus != SS_COMP) {
    SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "SCSI command did NOT complete successfully\n");
    // The nested REQUEST SENSE gets here with the flag set, so its own failure goes straight to
    // the last CheckStatus instead of asking for sense again.
    if (!g_bInAutoSense.load()) {
      if (answer.senseTaken) {
        // A queued READ: the runner asked for its sense right behind it.
        SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "sense taken right behind the queued READ\n");
      } else {
        SenseCDB sense;
        const uint32_t senseLength = std::min<uint32_t>(GetSenseLength(), kStiSenseBytes);
        sense.Length.Set(senseLength);
        g_bInAutoSense = true;
        try {
          // The nested command writes its data into m_status.Sense and its outcome into
          // m_status.dwStatus. If it fails, its error replaces that of the first command.
          SDKStiOrScsiC::ExecRead(sense, m_status.Sense, senseLength);
        } catch (...) {
          // Left set, the flag would make later failing commands pass for sense requests and skip
          // their own.
          g_bInAutoSense = false;
          throw;
        }
        g_bInAutoSense = false;
      }
      // After the nested command the status reads as good; the first command failed, so an error
      // is put back for the CheckStatus at the end.
      m_status.dwStatus = SS_ERR;
      // A command the device gave up on without the scanner reporting
      // anything about it hung: a time-out, not an unknown error.
      const uint8_t* got = m_status.Sense;
      // In fixed-format sense data byte 2 holds the sense key in its low four bits, with
      // end-of-medium (0x40) and incorrect length (0x20) above; bytes 12 and 13 hold the
      // additional code and qualifier. The mask ignores the filemark bit, so 0x80 counts as
      // nothing reported, while 0x02 (not ready) does not.
      if (givenUp && (got[2] & 0x6F) == 0 && got[12] == 0 && got[13] == 0) {
        SDKDebugPrint(SDK_DEBUG_SCSI_CMD, "command given up by the device without sense: time-out\n");
        CheckStatus(PIX_ERR_TIMEOUT, nullptr);
      }
    }
  }
  CheckStatus(0, &m_status);
}

void SDKStiOrScsiC::Execute(const uint8_t* cdb, void* data, uint32_t length, uint32_t direction) {
  if (m_bAspi) {
    SDKScsiC::Execute(cdb, data, length, direction);
    return;
  }
  // Length 0 has SendCommand work out the CDB length from the opcode. A simulated connection also
  // comes this way and is passed to the base class there.
  SendCommand(cdb, 0, data, length, direction);
}

void SDKStiOrScsiC::LendReadArea(std::shared_ptr<ReadArea> area) {
  std::lock_guard locked(m_areasLock);
  // Null and lost areas are ignored. An area lent twice is stored twice, and WithdrawReadArea
  // removes both.
  if (area && !area->Lost()) m_readAreas.push_back(std::move(area));
}

void SDKStiOrScsiC::WithdrawReadArea(const ReadArea* area) {
  // A READ queued into it is not sent; one under way takes it along.
  if (m_pSti) m_pSti->TakeBack(area);
  std::lock_guard locked(m_areasLock);
  // Drops only this list's references; a request still holding the area keeps its memory alive.
  std::erase_if(m_readAreas, [area](const std::shared_ptr<ReadArea>& a) { return a.get() == area; });
}

void SDKStiOrScsiC::GetSense(SDKCmdC& block) {
  if (m_bAspi) {
    SDKScsiC::GetSense(block);
    return;
  }
  // Sends nothing: it copies the sense bytes already in m_status, cut to the smaller of the two
  // sizes.
  std::memcpy(block.GetBuffer(), m_status.Sense, std::min<size_t>(block.GetSize(), kStiSenseBytes));
  SDKDebugPrint(SDK_DEBUG_SCSI_DATA, "Got Sense Data:\n");
  devforms::DumpBlock(block, SDK_DEBUG_SCSI_DATA);
}

void SDKStiOrScsiC::Inquire(uint32_t length) {
  if (m_bAspi) {
    SDKScsiC::Inquire(length);
    return;
  }
  // Cleared first, so that a refused or failed inquiry does not leave the old length standing for
  // new data. At most 112 bytes fit.
  m_dwInquiryLength = 0;
  if (length > sizeof m_abInquiry) SDKThrow(PIX_ERR_PARAM);
  InquiryCDB cdb;
  cdb.ucAllocationLength.Set(length);
  SDKStiOrScsiC::ExecRead(cdb, m_abInquiry, length);
  m_dwInquiryLength = length;
  InquiryData data;
  std::memcpy(data.GetBuffer(), m_abInquiry, std::min<uint32_t>(length, data.GetSize()));
  devforms::DumpBlock(data, SDK_DEBUG_SCSI_DATA);
}

void SDKStiOrScsiC::SetSenseLength(uint32_t length) {
  SDKScsiC::SetSenseLength(length);
  // The standard length of 14 is not sent to the device, nor is any length while none is open; the
  // base class has stored it by then.
  if (m_bAspi || m_bSimulated || length == 14 || !IsStiDeviceOpen()) return;
  StiScsiRequest request{};
  request.dwDirection = STI_DIR_SET_SENSE_LENGTH;
  // The length travels in the CDB, low byte first: 300 (0x12C) becomes 0x2C, 0x01.
  request.Cdb[0] = static_cast<uint8_t>(length);
  request.Cdb[1] = static_cast<uint8_t>(length >> 8);
  request.wCdbLength = 2;
  request.pStatus = &m_status;
  m_pSti->Escape(request);
}

void SDKStiOrScsiC::InitializeStiDevice() {
  if (!m_pSti) return;
  // The value 1 itself is passed in place of a pointer, not the address of a 1. The result is
  // ignored, so a closed device goes unnoticed here.
  m_pSti->Escape(STI_ESCAPE_ENABLE_LARGE, reinterpret_cast<void*>(uintptr_t{1}), 0, nullptr, 0);
  SetSenseLength(14);
}

void SDKStiOrScsiC::OpenStiDevice() {
  if (!m_pSti) return;
  // Opens whatever device was chosen before. One held by another program throws
  // kHeldByOtherProgram unchanged, where Open turns it into PIX_ERR_DEVICEBUSY.
  m_pSti->OpenDevice();
  InitializeStiDevice();
}

void SDKStiOrScsiC::CloseStiDevice() {
  if (m_pSti) m_pSti->CloseDevice();
}

// Returns a shared reference, so the area stays alive after the lock is gone even if another
// thread withdraws it meanwhile.
std::shared_ptr<ReadArea> SDKStiOrScsiC::LentAreaHolding(const void* data, uint32_t length) const {
  if (!data || length == 0) return nullptr;
  std::lock_guard locked(m_areasLock);
  const auto holds = [&](const std::shared_ptr<ReadArea>& a) { return !a->Lost() && a->Holds(data, length); };
  const auto at = std::find_if(m_readAreas.begin(), m_readAreas.end(), holds);
  return at != m_readAreas.end() ? *at : nullptr;
}

// Used both for sending a READ and for asking whether it is queued, so the two blocks are built
// alike. pStatus stays null for SendCommand to fill in, and null data forces a data length of 0.
StiScsiRequest SDKStiOrScsiC::ReadRequest(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length) const {
  StiScsiRequest request{};
  request.dwDirection = STI_DIR_IN;
  cdbLength = std::min<uint32_t>(cdbLength ? cdbLength : CdbLengthByGroup(cdb[0]), kStiCdbBytes);
  std::memcpy(request.Cdb, cdb, cdbLength);
  request.wCdbLength = static_cast<uint16_t>(cdbLength);
  request.dwDataLength = data ? length : 0;
  request.pData = data;
  request.dwReserved = m_dwReserved;
  return request;
}

void SDKStiOrScsiC::FollowWithRead(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length) {
  // An earlier READ is forgotten even when the new arguments are refused. The CDB is copied, but
  // only the address of the data is kept, so the buffer must still be there at the next command.
  m_following = {};
  if (!cdb || !data || length == 0) return;
  const uint32_t n = cdbLength ? cdbLength : CdbLengthByGroup(cdb[0]);
  if (n == 0 || n > kStiCdbBytes) return;
  m_following.set = true;
  std::memcpy(m_following.cdb, cdb, n);
  m_following.cdbLength = n;
  m_following.data = data;
  m_following.length = length;
}

bool SDKStiOrScsiC::IsReadQueued(const uint8_t* cdb, uint32_t cdbLength, void* data, uint32_t length) const {
  if (m_bAspi || m_bSimulated || !m_pSti || !cdb) return false;
  const uint32_t n = cdbLength ? cdbLength : CdbLengthByGroup(cdb[0]);
  if (n == 0 || n > kStiCdbBytes) return false;
  return m_pSti->IsQueued(ReadRequest(cdb, n, data, length));
}
