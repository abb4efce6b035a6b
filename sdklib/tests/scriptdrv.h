// A scripted test device driver: per side it says paper or none, separator
// sheet, control sheet, how many reads the page's data takes, a short page,
// or an error at any callback. It answers the scan path's tag reads from a
// table and records every callback in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkscantags.h"

struct ScriptSide {
  enum Kind { Paper, Separator, Control } kind = Paper;
  int reads = 2;  // data messages the page takes
  uint32_t bytesPerRead = 16;
  int32_t endCode = PIX_ERR_ENDZONE;  // how the last read ends (e.g. -4700 short page)
  bool separatorInPage = false;       // a separator met while reading
  uint8_t fill = 0;                   // data byte value
  // After the page's first read, the reads bring nothing (no message, no
  // error) for this long before the data come.
  std::chrono::milliseconds silent{0};
  // Data messages whose bytes this source makes as they are taken (the
  // message's byte i is the source's byte i).
  std::shared_ptr<const SDKDataSourceC> source;
};

class ScriptDriver : public SDKBaseClassC {
 public:
  std::map<uint16_t, int32_t> tags;
  std::vector<SDKDefaultRow> defaults{{11000, 100}, {11001, 0}, {0, 0}};
  std::deque<ScriptSide> sides;
  std::map<std::string, int32_t> failAt;   // callback name -> code it answers (every call)
  std::vector<int32_t> batchStartAnswers;  // answered in turn before the script's own answer
  std::string cancelAtRead;                // "n": set the cancel flag at the n-th read call
  std::string stopAtRead;
  std::string cancelAt, stopAt;  // callback name: set the flag at its first call

  // A read that blocks until released (a device that hangs).
  bool hangInRead = false;
  void Release() {
    {
      std::lock_guard lock(m_mutex);
      hangInRead = false;
    }
    m_cv.notify_all();
  }

  // A hung read that a cancel reaches, as a device gives up its pending
  // command.
  bool cancelReleases = false;
  void SetScanCancel() override {
    SDKBaseClassC::SetScanCancel();
    if (cancelReleases) Release();
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  bool WaitForCall(const std::string& name, int count, std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, bound, [&] {
      int n = 0;
      for (const auto& c : m_calls) n += c == name;
      return n >= count;
    });
  }

  ScriptDriver() { m_dwScanEndTimeout = 5000; }
  ~ScriptDriver() override {
    ++destroyed;
    if (!releaseOnDestroy) return;  // a device that stays hung while the driver goes
    Release();
    ShutdownScan();
  }
  bool releaseOnDestroy = true;
  // A scan thread slow to finish after its last message, and whether the
  // device was asked about paper while one still ran.
  std::chrono::milliseconds threadExitDelay{0};
  std::atomic<bool> pageLoadedDuringScanThread{false};
  void ScanThreadExit() override {
    std::this_thread::sleep_for(threadExitDelay);
    SDKBaseClassC::ScanThreadExit();
  }
  static inline int destroyed = 0;

  const SDKDefaultRow* GetDefaultTagTable() override { return defaults.data(); }
  bool ScanTagHas(uint16_t tag) override { return tags.count(tag) != 0; }
  int32_t ScanTagGet(uint16_t tag, int32_t fallback) override {
    std::lock_guard lock(m_tagMutex);
    auto it = tags.find(tag);
    return it == tags.end() ? fallback : it->second;
  }
  void ScanTagGetRational(uint16_t tag, int32_t* n, int32_t* d) override {
    *n = ScanTagGet(tag, 0);
    *d = 1;
  }
  void ScanTagSet(uint16_t tag, int32_t value, bool) override {
    std::lock_guard lock(m_tagMutex);
    if (tags.count(tag)) tags[tag] = value;
  }
  void ScanTagSetRational(uint16_t tag, int32_t n, int32_t, bool forward) override { ScanTagSet(tag, n, forward); }
  void ScanTagSetAscii(uint16_t, const char*, bool) override {}

  int32_t ScanBatchStart(uint32_t) override {
    Log("BatchStart");
    if (!batchStartAnswers.empty()) {
      const int32_t r = batchStartAnswers.front();
      batchStartAnswers.erase(batchStartAnswers.begin());
      return r;
    }
    if (auto r = Fail("BatchStart")) return r;
    return CurrentSides() ? 0 : PIX_ERR_NOPAGE;
  }
  int32_t ScanBatchFinish(uint32_t) override { return Log("BatchFinish"), Fail("BatchFinish"); }
  std::function<void()> onPageLoaded;  // runs at the device's paper question
  bool ScanPageLoaded(uint32_t) override {
    Log("PageLoaded");
    if (onPageLoaded) onPageLoaded();
    if (IsScanRunning()) pageLoadedDuringScanThread = true;
    if (auto r = Fail("PageLoaded")) SDKThrow(r);
    return CurrentSides();
  }
  int32_t ScanPageStart(uint32_t) override {
    Log("PageStart");
    if (auto r = Fail("PageStart")) return r;
    std::lock_guard lock(m_sideMutex);
    if (sides.empty()) return PIX_ERR_NOPAGE;
    m_side = sides.front();
    sides.pop_front();
    m_read = 0;
    if (m_side.kind == ScriptSide::Separator) HandleBatchSep();
    if (m_side.kind == ScriptSide::Control) HandleControlSheet();
    return 0;
  }
  int32_t ScanForwardTags(uint32_t flags) override {
    Log("ForwardTags");
    if (auto r = Fail("ForwardTags")) return r;
    return SDKBaseClassC::ScanForwardTags(flags);
  }
  int32_t ScanReadFirstData(uint32_t flags, SDKMsgC** msg) override { return Read("ReadFirstData", msg); }
  int32_t ScanReadData(uint32_t flags, SDKMsgC** msg) override { return Read("ReadData", msg); }
  int32_t ScanPageFinish(uint32_t) override { return Log("PageFinish"), Fail("PageFinish"); }
  int32_t ScanCancel(uint32_t) override { return Log("Cancel"), Fail("Cancel"); }
  int32_t ScanStop(uint32_t) override { return Log("Stop"), Fail("Stop"); }
  void ScanPageToAppFinish(int32_t status) override { Log("ToAppFinish " + std::to_string(status)); }

 private:
  bool CurrentSides() {
    std::lock_guard lock(m_sideMutex);
    return !sides.empty();
  }
  void Log(const std::string& name) {
    {
      std::lock_guard lock(m_mutex);
      m_calls.push_back(name);
    }
    if (name == cancelAt) m_bScanCancel = true;
    if (name == stopAt) m_bScanStop = true;
    m_cv.notify_all();
  }
  int32_t Fail(const std::string& name) {
    auto it = failAt.find(name);
    return it == failAt.end() ? 0 : it->second;
  }
  int32_t Read(const char* name, SDKMsgC** msg) {
    Log(name);
    ++m_read;
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return !hangInRead; });
    }
    if (cancelReleases && m_bScanCancel) return PIX_ERR_CANCEL;  // the given-up command brings nothing
    if (m_read == 1) m_silentUntil = std::chrono::steady_clock::now() + m_side.silent;
    if (m_read > 1 && std::chrono::steady_clock::now() < m_silentUntil) {
      --m_read;
      return 0;
    }
    if (std::to_string(m_read) == cancelAtRead) m_bScanCancel = true;
    if (std::to_string(m_read) == stopAtRead) m_bScanStop = true;
    if (auto r = Fail(name)) return r;
    if (m_side.source) {
      *msg = new SDKMsgDataC(0, m_side.source, m_side.bytesPerRead);
    } else {
      SDKMsgDataPtr data = CreateDataMessage(m_side.bytesPerRead);
      std::memset(data->GetData(), m_side.fill, m_side.bytesPerRead);
      *msg = data.release();
    }
    if (m_side.separatorInPage && m_read == m_side.reads) {
      HandleBatchSep();
      return PIX_ERR_BATCHSEP;
    }
    return m_read >= m_side.reads ? m_side.endCode : 0;
  }

  std::mutex m_mutex, m_tagMutex, m_sideMutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_calls;
  ScriptSide m_side;
  int m_read = 0;
  std::chrono::steady_clock::time_point m_silentUntil;
};
