/*
 * Sends a panel call through the courier's queue or makes it directly once that queue has drained,
 * and keeps the Stop button's state and the pace of looking at it.
 */
#include "device/panelexchange.h"

#include <utility>

namespace vz {

void PanelExchange::Deliver(std::function<void()> call, bool changesPanelState) {
  if (!m_posting) {
    m_courier.Flush();
    call();
    return;
  }
  m_courier.Post(
      [this, call = std::move(call)] {
        m_host.OnCourierThread();
        call();
      },
      changesPanelState);
}

void PanelExchange::BeforeStateRead() {
  if (m_courier.StatePending()) m_courier.Flush();
}

void PanelExchange::SetStop() {
  m_host.Log("SetPanelStop");
  m_stop = true;
  m_stopTime = m_host.Now();
}

void PanelExchange::ClearStop() {
  m_host.Log("ClearPanelStop");
  m_stop = false;
  m_stopTime = 0;
}

bool PanelExchange::LookDue() {
  const uint64_t now = m_host.Now64();
  if (now < m_nextLook) return false;
  // Leaving m_nextLook alone keeps the look due, so the next call tries again without waiting
  // another interval.
  if (m_courier.StatePending()) return false;
  m_nextLook = now + kLookIntervalMs;
  return true;
}

void PanelExchange::Reset() {
  m_handle = 0;
  m_settingApplied = false;
}

}  // namespace vz
