// The driver's tag table: the portable table, told how this driver
// recognises its scan thread and translates texts.
#pragma once

#include "sdklib/sdktags.h"

class SDKDriverBaseC;

class SDKDriverTagTableC : public SDKTagTableC {
 public:
  explicit SDKDriverTagTableC(SDKDriverBaseC* driver) : m_pDriver(driver) {}
  bool IsScanThread() const override;
  bool IsScanning() const override;
  std::string Translate(const char* text) const override;
  ChoiceContext CurrentChoiceContext() const override;
  SDKDriverBaseC* GetDriverObject() override { return m_pDriver; }

 private:
  SDKDriverBaseC* m_pDriver;
};
