// The adjustment engine: the light, black, white (shading), colour-balance
// and registration adjustments, singly or as the All Adjust sequence, on
// the attached scanner. The Adjustment dialog, the simple menu and the
// wizard's worker build it to call these procedures; everything it shows
// goes through its host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "service/scanner.h"
#include "service/shading.h"

namespace vz::svc {

// What the engine needs of the application and of its window.
class AdjustHost {
 public:
  virtual ~AdjustHost() = default;
  virtual CScanner* Scanner() = 0;        // the attached scanner, null when none
  virtual bool RefreshBootScanner() = 0;  // reattach after a restart
  virtual void ShowStatus(const std::string& text) {}
  virtual void ShowMessage(const std::string& text) {}  // only called with the message flag
  virtual void Trace(const std::string& text) {}
  virtual void Sleep(int ms) = 0;
  virtual std::string TempFolder() { return ""; }
};

// The ADJUSTMENT section of the tool's INI file.
struct AdjustSettings {
  uint32_t gomiSlice = 0, minDiffSlice = 1024, diffTimes = 8, writeImage = 0, imageType = 16;
  uint32_t targetGray = 255, targetRed = 255, targetGreen = 255, targetBlue = 255;
  // `read(key, default)` gives the key's text; values out of range (compared
  // unsigned) take the default.
  static AdjustSettings Read(const std::function<std::string(const char*, const char*)>& read, bool wizard,
                             bool modelCII);
};

// Scanner memory of the adjustments, by firmware gate.
struct AdjustMemory {
  uint32_t lightWords;   // three 16-bit words
  uint32_t registBlock;  // ten 16-bit words
  static AdjustMemory For(bool newFirmware) {
    return newFirmware ? AdjustMemory{0x70500, 0x70200} : AdjustMemory{0x5E300, 0x5B000};
  }
};

// Port bits the paper moves use.
namespace port {
inline constexpr uint32_t kPickupSensor = 0x10000, kStartSensor = 0x20000, kRegistSensor = 0x40000;
inline constexpr uint32_t kPickupClutch = 0x20, kRegistClutch = 0x40, kSeparateClutch = 0x80, kFeederUp = 0x2000,
                          kFeederDown = 0x4000, kMainMotor = 0x8000, kSpeed300 = 0x08, kSpeeds = 0x1F;
}  // namespace port

class CAdjustmentDlg {
 public:
  CAdjustmentDlg(AdjustHost& host, bool wizard, const AdjustSettings& settings);

  // Button procedures; each ends with its completion or failure text.
  void LightAdjustment();
  bool Shading();  // true when the black, the white and every shading pass passed
  void ColorBalance();
  void Regist();
  int ExecAllAdjust();  // 1 when every step passed

  int ExecShading(int type);  // 0 or -1
  int ExecRegistAdjust();     // 0 or -1
  // The most a run (one engine) waits for a busy scanner, all waits together.
  static constexpr int kRunBusyLimitSeconds = 300;
  // Polls the adjustment status while it reads 1 (busy), at most `limitSeconds`
  // and no longer than the run has left; a failed read or the limit gives
  // status 2 and -1 (the limit with a status text that says so).
  int WaitAdjustStatus(uint8_t& status, int seconds, int limitSeconds = kRunBusyLimitSeconds);
  int FeedPaper(bool separateClutch);
  void EjectPaper();
  void LowerFeeder();
  void RaiseFeeder();

  const AdjustSettings& settings() const { return settings_; }
  int TargetOf(TargetKind k) const;
  bool ModelCII();
  bool NewFirmware();

 private:
  void Status(const std::string& text) { host_.ShowStatus(text); }
  void Message(const std::string& text);
  bool WaitFailed(int seconds);  // true when the status came back 2
  bool PollSensor(uint32_t bit);
  bool RunShadingTypes();
  void RestartScanner();
  void StopMotor(uint32_t alsoOff = 0);

  AdjustHost& host_;
  bool wizard_;
  bool messages_;
  AdjustSettings settings_;
  int busyWaited_ = 0;  // seconds this run has waited for a busy scanner
};

}  // namespace vz::svc
