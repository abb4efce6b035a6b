// The one scanner the adjustment tool talks to: its identity, the
// parameters of the next scan and one method per command. Every method
// builds its blocks, runs them through the ScsiPort and answers 0, or -1
// when the command failed in any way (the paper feed answers the sense
// code). The form of a vendor command follows the firmware revision.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/execscsi.h"
#include "service/vendorblocks.h"

namespace vz::svc {

// The tool's side of the counters (128 bytes, host byte order).
struct CounterRecord {
  uint32_t ScanCount = 0;
  uint32_t FrontLed = 0;
  uint32_t BackLed = 0;
  uint32_t JamCount = 0;
  uint32_t LongDocument = 0;
  uint32_t ScsiTransMode = 0;
  uint8_t CheckString[4]{};
  uint8_t vendor[100]{};
};
static_assert(sizeof(CounterRecord) == 128);

// SetParam codes: the TIFF tag numbers of the same quantities, 0 the batch flag.
namespace param {
inline constexpr int kBatch = 0, kWidth = 256, kLength = 257, kBitsPerSample = 258, kSamplesPerPixel = 277,
                     kXResolution = 282, kYResolution = 283;
}

// ObjectPosition's answer for a failure that carries no sense (a host-adapter
// or transport failure, or sense bytes that give code 0): never 0, never a
// sense code.
inline constexpr int32_t kFailedWithoutSense = -1;

class SetWindowData;

class CScanner {
 public:
  explicit CScanner(ScsiPort& port);

  // Pauses of the commands that wait (manual feed off); tests replace it.
  std::function<void(int ms)> pause;

  const char* GetProductText() const { return identity_; }
  const char* GetRevisionText() const { return identity_ + 16; }
  int32_t SetParam(int code, int32_t value);
  int32_t width() const { return width_; }
  int32_t length() const { return length_; }
  int32_t resolution() const { return resolution_; }
  int32_t unitDivisor() const { return unitDivisor_; }
  uint8_t adapter() const { return adapter_; }
  uint8_t target() const { return target_; }

  int32_t SearchTarget(const char* product);
  int32_t ConnectTarget(const char* product);
  int32_t ConnectAndInitialize(const char* product);
  int32_t ClearManualFeed();
  int32_t SetupRegistScan();
  int32_t SetupTestScan();

  int32_t BlackAdjust();
  int32_t WhiteAdjust();
  int32_t WhiteAdjustAll();
  int32_t LightAdjust();
  int32_t ColorAdjust();
  int32_t GetAdjustStatus(uint8_t* status);
  int32_t SetShading(int code, const uint8_t* table, uint32_t length);
  int32_t GetShading(int code, uint8_t* buffer, uint32_t length);
  int32_t ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length);
  int32_t WriteMemory(uint32_t address, const uint8_t* data, uint32_t length);
  int32_t ObjectPosition(int type);
  int32_t GetAreaLength();
  std::optional<std::vector<uint8_t>> ReadScanImage();
  std::optional<std::vector<uint8_t>> ReadDuplexImage();

  int32_t ReadCounter(CounterRecord& record);
  int32_t WriteCounter(const CounterRecord& record);
  int32_t GetPort(uint32_t* word);
  int32_t SetPort(uint32_t word);
  int32_t SetPortOn(uint32_t mask);
  int32_t SetPortOff(uint32_t mask);
  int32_t Restart();
  int32_t ServiceMode();
  int32_t FlashErase(uint32_t address);
  int32_t FlashRead(uint32_t address, uint32_t length, uint8_t* buffer);
  int32_t FlashWrite(uint32_t address, uint32_t length, const uint8_t* data);

  // Line sizes of the image reads: one scanner line as the scan window gives
  // it (each side's line padded to 4 bytes by the scanner).
  uint32_t ScanLineBytes() const;
  uint32_t DuplexLineBytes() const;

  // Diagnostics of the last failure: command name, sense text, sense code.
  const std::string& lastCommand() const { return lastCommand_; }
  const std::string& lastSense() const { return lastSense_; }
  Form FormOf(bool hasV311) const;

 private:
  int32_t ReportError(const Error& e);
  void Exec(SDKCmdC& cdb, uint8_t direction, uint8_t* data, uint32_t length);
  int32_t Run(SDKCmdC& cdb, uint8_t direction, uint8_t* data, uint32_t length);
  // The operation code of the vendor commands in the scanner's form.
  uint8_t ServiceOp() const;
  int32_t Simple(const char* name, uint8_t serviceNo);
  // A typed service command (a type and a size) in the block of the
  // scanner's form; an early firmware takes the early block, or the 3.00
  // block with the early operation code where earlyAs300 says so.
  struct TypedCommand {
    const char* name;
    uint8_t serviceNo;
    uint32_t type, size;
    bool earlyAs300;
  };
  int32_t RunTyped(const TypedCommand& c, uint8_t direction, uint8_t* data, uint32_t length);
  // Memory read or write in the scanner's form (written data is only read).
  int32_t Memory(bool write, uint32_t address, uint8_t* data, uint32_t length);
  int32_t Port(const char* name, uint8_t serviceNo, uint8_t direction, uint32_t* word);
  int32_t ScanSetup(bool test);
  void WindowSettings(SetWindowData& w) const;
  std::optional<std::vector<uint8_t>> ReadImage(uint32_t lineBytes, uint32_t margin);

  ScsiPort& port_;
  uint8_t adapter_ = 0, target_ = 0;
  int32_t width_ = 0, length_ = 0;
  int32_t unitDivisor_ = 1200;
  int32_t resolution_ = 0;
  int32_t samplesPerPixel_ = 1, bitsPerSample_ = 8, batch_ = 0;
  char identity_[21]{};  // product (16) then revision (4), zero-ended
  std::string lastCommand_, lastSense_;
};

}  // namespace vz::svc
