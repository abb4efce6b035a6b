/*
 * Moves both sides into the combined base; the destructor's line is traced before the base is torn
 * down.
 */
#include "stibridge/pan.h"

#include "stibridge/bridgetrace.h"

CPan::CPan(std::unique_ptr<CScsiIF> sti, std::unique_ptr<CScsiIF> aspi)
    : CSTIorAspi(std::move(sti), std::move(aspi), false) {
  BridgeTrace("CPan constructor\r\n");
}

CPan::~CPan() { BridgeTrace("CPan destructor\r\n"); }
