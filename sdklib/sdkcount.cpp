// Page and batch counters of the driver base: the counter text of the
// driver-private get and set messages.
#include <windows.h>

#include <string>

#include "isis/tagnumbers.h"
#include "sdklib/counters.h"
#include "sdklib/sdkdrvr.h"

namespace {

// Lets the counter text functions work on one driver's tags and members through the CounterTags
// interface. It keeps a reference to the driver, so it must not outlive it; both callers below
// make it as a local.
class DriverCounters final : public vz::sdk::CounterTags {
 public:
  explicit DriverCounters(SDKDriverBaseC& d) : m_d(d) {}
  bool HasModeTag() const override { return m_d.FindTagNE(TAG_COUNTERS_ENABLED) != nullptr; }
  int32_t Mode() const override { return m_d.TagGetLong(TAG_COUNTERS_ENABLED, 0); }
  bool HasEndorser() const override { return m_d.FindTagNE(TAG_ENDORSER_INCSTART) != nullptr; }
  bool HasIa1() const override { return m_d.FindTagNE(TAG_LASTPAGE_IA1) != nullptr; }
  int32_t Current(vz::sdk::Counter c) const override { return m_d.TagGetLongNE(Number(c), 0, 0); }
  void Set(vz::sdk::Counter c, int32_t value) override { m_d.TagSetLong(Number(c), 0, value); }
  int32_t LastDelivered(vz::sdk::Counter c) const override {
    switch (c) {
      case vz::sdk::Counter::Endorser: return m_d.m_lLastPageID;
      case vz::sdk::Counter::Ia1: return m_d.m_lLastPageIA1;
      case vz::sdk::Counter::Ia2: return m_d.m_lLastPageIA2;
      // Whatever is not Endorser, Ia1 or Ia2 is answered as Ia3, here and in Number. A counter
      // added to the enum needs a case in both switches, or it would share the third one's tag and
      // member.
      default: return m_d.m_lLastPageIA3;
    }
  }
  bool ScanSideBusy() const override { return m_d.m_bScanning; }
  void SleepMs(unsigned ms) override { Sleep(ms); }

 private:
  static uint16_t Number(vz::sdk::Counter c) {
    switch (c) {
      case vz::sdk::Counter::Endorser: return TAG_ENDORSER_INCSTART;
      case vz::sdk::Counter::Ia1: return TAG_LASTPAGE_IA1;
      case vz::sdk::Counter::Ia2: return TAG_LASTPAGE_IA2;
      default: return TAG_LASTPAGE_IA3;
    }
  }
  SDKDriverBaseC& m_d;
};

}  // namespace

void SDKDriverBaseC::GetCounterTags(uint16_t size, char* buffer) {
  DriverCounters counters(*this);
  // The text is built whole before the copy, so the caller's size limits the copy alone.
  const std::string text = vz::sdk::BuildCounterText(counters);
  vz::sdk::CopyCounterText(text, buffer, size);
}

void SDKDriverBaseC::SetCounterTags(const char* text) {
  DriverCounters counters(*this);
  // A null text is passed on as an empty one.
  vz::sdk::ApplyCounterText(counters, text ? text : "");
}
