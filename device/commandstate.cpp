// Copying the driver's members into the scan commands' state and back.
#include "device/commandstate.h"

namespace vz {

namespace {

// Compares with the loaded value, not the member: if 0 was loaded, another thread stored 1 and the
// commands left 0, the 1 stays. Updating `loaded` keeps a repeated hand-back from writing the same
// change again.
template <class T>
void WriteIfChanged(T& member, T& loaded, const T& now) {
  if (now == loaded) return;
  member = now;
  loaded = now;
}

}  // namespace

// The state is held by reference and read again by the destructor, so it must outlive this object.
CommandStateCopy::CommandStateCopy(const CommandStateMembers& members, ScanCommandState& state)
    : m_members(members), m_state(state) {
  TakeBack();
}

void CommandStateCopy::TakeBack() {
  m_state.prescanStatus = m_members.prescanStatus;
  m_state.inPrescan = m_members.inPrescan;
  m_state.scanCommandExecuted = m_members.scanCommandExecuted;
  m_state.noPageTime = m_members.noPageTime;
  m_state.simulatedStop = m_members.simulatedStop;
  {
    std::lock_guard lock(m_members.sepLock);
    m_state.batchSepStatus = m_members.batchSepStatus;
    m_state.blankSkipReadMode = m_members.blankSkipReadMode;
  }
  // Later changes are measured against this snapshot, so it must follow all the loads above.
  m_loaded = m_state;
}

// Where the commands and another thread both changed a field, the commands' value wins. The state
// does not pick up other threads' values until TakeBack.
void CommandStateCopy::HandBack() {
  WriteIfChanged(m_members.prescanStatus, m_loaded.prescanStatus, m_state.prescanStatus);
  WriteIfChanged(m_members.inPrescan, m_loaded.inPrescan, m_state.inPrescan);
  WriteIfChanged(m_members.scanCommandExecuted, m_loaded.scanCommandExecuted, m_state.scanCommandExecuted);
  WriteIfChanged(m_members.noPageTime, m_loaded.noPageTime, m_state.noPageTime);
  WriteIfChanged(m_members.simulatedStop, m_loaded.simulatedStop, m_state.simulatedStop);
  std::lock_guard lock(m_members.sepLock);
  WriteIfChanged(m_members.batchSepStatus, m_loaded.batchSepStatus, m_state.batchSepStatus);
  WriteIfChanged(m_members.blankSkipReadMode, m_loaded.blankSkipReadMode, m_state.blankSkipReadMode);
}

}  // namespace vz
