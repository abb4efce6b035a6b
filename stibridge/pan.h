// The combined device of the started-on-request build: the combined device
// with its own trace lines at construction and destruction.
#pragma once

#include <memory>

#include "stibridge/stiorAspi.h"

class CPan : public CSTIorAspi {
 public:
  CPan(std::unique_ptr<CScsiIF> sti, std::unique_ptr<CScsiIF> aspi);
  ~CPan() override;
};
