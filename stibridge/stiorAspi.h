// The combined device: reaches the scanner through the Still Image side or
// the ASPI side, probes both, and sends each command on the side in use: the
// one the caller switched to, else the Still Image side when it found the
// scanner.
#pragma once

#include <memory>

#include "stibridge/scsiif.h"

// The started-at-load build's own model list (Still Image names only).
const char* AtLoadModelName(int32_t kind, int32_t index);

class CSTIorAspi : public CScsiIF {
 public:
  // atLoad: the started-at-load build's form: its own model list, the Still
  // Image side first and the ASPI side only when that found nothing.
  CSTIorAspi(std::unique_ptr<CScsiIF> sti, std::unique_ptr<CScsiIF> aspi, bool atLoad);
  ~CSTIorAspi() override;

  int Probe(MODELNAMEPROC proc) override;
  const char* GetOwnModelName(int32_t kind, int32_t index) override;
  int IsLibraryPresent() override { return Side().IsLibraryPresent(); }

  using CScsiIF::ExecRead;
  using CScsiIF::ExecWrite;
  ExecOutcome ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override {
    return Side().ExecRead(cdb, buffer, length);
  }
  ExecOutcome ExecWrite(SDKCmdC& cdb, const void* buffer, uint32_t length) override {
    return Side().ExecWrite(cdb, buffer, length);
  }
  ExecOutcome ExecCommand(SDKCmdC& cdb) override { return Side().ExecCommand(cdb); }

  uint32_t GetKind() override { return Side().GetKind(); }
  int32_t GetTargetId() override { return Side().GetTargetId(); }
  int32_t GetHaId() override { return Side().GetHaId(); }
  const char* GetDeviceName() override { return Side().GetDeviceName(); }
  const char* GetInternalName() override { return Side().GetInternalName(); }
  uint32_t GetMaxTransfer() override { return Side().GetMaxTransfer(); }

  // Closes the side in use.
  void Close() override { Side().Close(); }

  // The switched choice when the caller switched, else the probe's.
  bool IsSti() const { return m_bSwitched ? m_bSwitchedSti : m_bProbeSti; }
  // info: switch to the side its kind names (bit 0x10: ASPI, with its adapter
  // and target); null: back to the probe's choice.
  void SwitchTarget(const ASPI32DEVICEINFO* info);

 private:
  CScsiIF& Side() { return IsSti() ? *m_pSti : *m_pAspi; }

  std::unique_ptr<CScsiIF> m_pSti;
  std::unique_ptr<CScsiIF> m_pAspi;
  bool m_bAtLoad;
  bool m_bProbeSti = false;
  bool m_bSwitched = false;
  bool m_bSwitchedSti = false;
};
