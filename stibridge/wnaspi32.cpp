/*
 * Routes ASPI requests either to the system's ASPI library or to an emulation over the bridge's
 * own device. The constructor builds the device, Start probes it and keeps the result as a flag,
 * and LoadPassThrough fills a function table. Once the table's send entry is set, Send passes
 * requests on without looking at the flag, so the caller decides when to load.
 */
#include "stibridge/wnaspi32.h"

#include <cstring>

#include "stibridge/aspi.h"
#include "stibridge/bridgetrace.h"
#include "stibridge/pan.h"
#include "stibridge/srbemulation.h"

namespace {

void SignalEvent(void* event) { SetEvent(static_cast<HANDLE>(event)); }

// Zeroes the whole field first, so the text is terminated and a null source gives an empty one. At
// most size - 1 characters are copied, 7 into an 8-byte field. A size of 0 would make that
// subtraction wrap.
void CopyText(char* to, size_t size, const char* from) {
  std::memset(to, 0, size);
  if (from) std::memcpy(to, from, strnlen(from, size - 1));
}

}  // namespace

CWNASPI32::CWNASPI32(bool atLoad, StiCreateFn create) {
  BridgeTrace("CWNASPI32 constructor...\r\n");
  auto sti = std::make_unique<CSTIIF>(create);
  auto aspi = std::make_unique<CAspi>();
  if (atLoad)
    m_pDevice = std::make_unique<CSTIorAspi>(std::move(sti), std::move(aspi), true);
  else
    m_pDevice = std::make_unique<CPan>(std::move(sti), std::move(aspi));
  BridgeTrace("CWNASPI32 constructor success\r\n");
}

CWNASPI32::~CWNASPI32() {
  BridgeTrace("CWNASPI32 destructor...\r\n");
  FreePassThrough();
  m_pDevice.reset();
  BridgeTrace("CWNASPI32 destructor success\r\n");
}

int CWNASPI32::Start(MODELNAMEPROC proc) {
  m_bStarted = m_pDevice->Probe(proc) != 0;
  return m_bStarted ? 1 : 0;
}

void CWNASPI32::FillDeviceInfo(ASPI32DEVICEINFO& info) {
  info.dwStarted = m_bStarted ? 1 : 0;
  info.dwKind = m_pDevice->GetKind();
  info.nHaId = m_pDevice->GetHaId();
  info.nTargetId = m_pDevice->GetTargetId();
  CopyText(info.szDeviceName, sizeof info.szDeviceName, m_pDevice->GetDeviceName());
  CopyText(info.szInternalName, sizeof info.szInternalName, m_pDevice->GetInternalName());
  info.dwMaxTransfer = m_pDevice->GetMaxTransfer();
}

bool CWNASPI32::LoadPassThrough() {
  if (HasPassThrough()) return true;
  if (!CLibrary::IsPresent(CAspi::kLibraryName) || !m_aspi.Load(CAspi::kLibraryName)) return false;
  PassThrough p;
  p.send = reinterpret_cast<decltype(p.send)>(m_aspi.GetProc("SendASPI32Command"));
  p.supportInfo = reinterpret_cast<decltype(p.supportInfo)>(m_aspi.GetProc("GetASPI32SupportInfo"));
  p.getBuffer = reinterpret_cast<decltype(p.getBuffer)>(m_aspi.GetProc("GetASPI32Buffer"));
  p.freeBuffer = reinterpret_cast<decltype(p.freeBuffer)>(m_aspi.GetProc("FreeASPI32Buffer"));
  p.translate = reinterpret_cast<decltype(p.translate)>(m_aspi.GetProc("TranslateASPI32Address"));
  p.version = reinterpret_cast<decltype(p.version)>(m_aspi.GetProc("GetASPI32DLLVersion"));
  if (!p.version) p.version = reinterpret_cast<decltype(p.version)>(m_aspi.GetProc("GetASPI32DllVersion"));
  if (!p.send || !p.supportInfo) {
    m_aspi.Free();
    return false;
  }
  // Taken over only once both required functions are found, because HasPassThrough looks at send
  // alone. The other four may be null, so users of Pass() must test them.
  m_pass = p;
  return true;
}

void CWNASPI32::FreePassThrough() {
  // Cleared before the library is freed, so no pointer into it stays behind; Send then goes back
  // to the emulation.
  m_pass = PassThrough{};
  m_aspi.Free();
}

uint32_t CWNASPI32::Send(void* srb) {
  if (HasPassThrough()) return m_pass.send(srb);
  return EmulateSrb(srb, *m_pDevice, m_bStarted, &SignalEvent);
}
