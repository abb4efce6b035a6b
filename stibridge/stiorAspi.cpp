/*
 * Holds two scanner back ends and decides which one serves the caller. Probe records its choice in
 * m_bProbeSti and SwitchTarget lays an override over it; the header's Side() reads these flags on
 * each call, so a change takes effect with the next command. The override outlasts a new Probe
 * until SwitchTarget receives null.
 */
#include "stibridge/stiorAspi.h"

#include "stibridge/bridgetrace.h"

namespace {
const char* const kAtLoadModels[] = {
    "ZERIN VZ-5280C",          "ZERIN VZ-5280C USB",   "ZERIN VZ-5280C SCSI",
    "ZERIN VZ-5260/5280C USB", "ZERIN VZ-5280CII USB", "ZERIN VZ-5280CII SCSI",
};
}  // namespace

const char* AtLoadModelName(int32_t kind, int32_t index) {
  // Indexes 0 to 5 give names and 6 gives null, so a caller can count up until the list ends.
  if (kind != MODELNAME_STI || index < 0 || index >= int32_t(std::size(kAtLoadModels))) return nullptr;
  return kAtLoadModels[index];
}

CSTIorAspi::CSTIorAspi(std::unique_ptr<CScsiIF> sti, std::unique_ptr<CScsiIF> aspi, bool atLoad)
    : m_pSti(std::move(sti)), m_pAspi(std::move(aspi)), m_bAtLoad(atLoad) {
  BridgeTrace("CSTIorAspi constructor\r\n");
}

CSTIorAspi::~CSTIorAspi() { BridgeTrace("CSTIorAspi destructor\r\n"); }

const char* CSTIorAspi::GetOwnModelName(int32_t kind, int32_t index) {
  return m_bAtLoad ? AtLoadModelName(kind, index) : nullptr;
}

int CSTIorAspi::Probe(MODELNAMEPROC proc) {
  if (m_bAtLoad) {
    // Its own names; a SCSI scanner is left to the pass-through.
    m_bProbeSti = true;
    if (m_pSti->IsLibraryPresent() && m_pSti->Probe(&AtLoadModelName)) {
      BridgeTrace("CSTIorAspi::Probe()->CSTIIF OK!!\n");
      return 1;
    }
    BridgeTrace("CSTIorAspi::Probe()->CSTIIF NG!!\n");
    // Stays false even if ASPI fails too, so later calls then go to the ASPI side.
    m_bProbeSti = false;
    if (m_pAspi->IsLibraryPresent() && m_pAspi->Probe(&AtLoadModelName)) {
      BridgeTrace("CSTIorAspi::Probe()->CAspiIF OK!!\n");
      return 1;
    }
    BridgeTrace("CSTIorAspi::Probe()->CAspiIF NG!!\n");
    return 0;
  }
  m_bProbeSti = false;
  const bool sti = m_pSti->IsLibraryPresent() && m_pSti->Probe(proc);
  // The ASPI side is probed as well, so that the caller can switch to it.
  const bool aspi = m_pAspi->IsLibraryPresent() && m_pAspi->Probe(proc);
  // Still Image wins when both sides answer.
  m_bProbeSti = sti;
  return sti || aspi ? 1 : 0;
}

void CSTIorAspi::SwitchTarget(const ASPI32DEVICEINFO* info) {
  if (info == nullptr) {
    m_bSwitched = false;
    m_pAspi->DropSwitchedAddress();
    return;
  }
  m_bSwitched = true;
  if (info->dwKind & ASPI32_KIND_ASPI_BIT) {
    m_bSwitchedSti = false;
    m_pAspi->SwitchAddress(info->nHaId, info->nTargetId);
  } else {
    // An address set by an earlier ASPI switch is kept here; the null case drops it.
    m_bSwitchedSti = true;
  }
}
