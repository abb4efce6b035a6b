// The fix-up stages above the thresholding stage. The scan queue m_qScan is
// an SDKFixQueueC: the device delivers what it can (8-bit grey, 24-bit
// colour, padded lines, colour planes) and the application gets what it
// asked for (4-bit grey, palette colour, plain lines, its photometric).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sdklib/sdkpsthr.h"

// The image format as the tags passing a stage describe it. Each stage keeps
// its own: a stage below may already have changed what the one above sees.
struct SDKStageFormatC {
  std::int32_t width = 1728;
  std::int32_t bits = 1;
  std::int32_t compression = 1;
  std::int32_t samples = 1;
  std::int32_t planar = 1;
  std::int32_t photometric = 0;

  // Takes the value of a long tag message when it is a format tag.
  void Note(const SDKMsgC& m);
};

// Regroups colour-plane data messages (planes 1 to 3) into red, green, blue
// order; plane 0 (interleaved) passes.
class SDKRGBStageC : public SDKThreshStageC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  std::size_t ClearAll() override;

 private:
  SDKMsgPtr Process(SDKMsgPtr m);
  SDKMsgPtr TakePlane(SDKMsgPtr m, std::int32_t plane);
  std::size_t ClearPlanes();

  sdk::SDKStageHoldC m_hold;
  std::array<std::deque<SDKMsgPtr>, 3> m_planes;
  SDKMsgListC m_deferred;
  SDKMsgPtr m_pPendingDone;
  bool m_bNoData = false;
};

// Inverts data whose photometric interpretation the application does not
// expect, and tells the application the resulting one.
class SDKPhotometricStageC : public SDKRGBStageC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  std::size_t ClearAll() override;

 private:
  SDKMsgPtr Process(SDKMsgPtr m);
  sdk::SDKStageHoldC m_hold;
  SDKStageFormatC m_fmt;
  bool m_bFirstDataPending = false;
  bool m_bInvert = false;
};

// Drops the fill bytes the device adds at line ends, or turns line-per-plane
// colour into interleaved samples.
class SDKLinePackStageC : public SDKPhotometricStageC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  std::size_t ClearAll() override;

 private:
  enum class Mode { Pass, Strip, Interleave };
  SDKMsgPtr Process(SDKMsgPtr m);
  void ChooseMode();
  void Strip(SDKMsgDataC& data);
  bool Interleave(SDKMsgDataC& data);
  bool InterleaveBytes(const std::uint8_t* p, std::uint32_t n);
  void ResetWindow();

  sdk::SDKStageHoldC m_hold;
  SDKStageFormatC m_fmt;
  std::int32_t m_lAlignment = 1;
  bool m_bFirstDataPending = false;
  Mode m_mode = Mode::Pass;
  std::uint32_t m_dwLineBytes = 0;      // payload bytes of a line (strip) or a plane line (interleave)
  std::uint32_t m_dwPadded = 0;         // line length with the fill bytes
  std::uint32_t m_dwLinePos = 0;        // position within the padded (staged) line
  std::uint32_t m_dwOutLine = 0;        // interleaved output line length
  std::vector<std::uint8_t> m_staging;  // one scan line's three plane lines
  std::vector<std::uint8_t> m_chunk;    // a piece of a message whose bytes are made as they are taken
  SDKMsgDataPtr m_pOut;
  std::uint32_t m_dwOutPos = 0;
};

// Packs 8-bit grey into 4-bit grey, two samples a byte.
class SDKNibbleStageC : public SDKLinePackStageC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  std::size_t ClearAll() override;

 private:
  SDKMsgPtr Process(SDKMsgPtr m);
  bool Pack(const SDKMsgDataC& data);
  void ResetWindow();

  sdk::SDKStageHoldC m_hold;
  SDKStageFormatC m_fmt;
  bool m_bSwitch = false;
  bool m_bFirstDataPending = false;
  bool m_bPacking = false;
  std::uint32_t m_dwSample = 0;  // sample position within the line
  std::uint8_t m_bCarry = 0;     // high half waiting for its low half
  SDKMsgDataPtr m_pOut;
  std::uint32_t m_dwOutPos = 0;
};

// Top of the chain: reduces 3-sample colour to palette colour indexes.
class SDKFixQueueC : public SDKNibbleStageC {
 public:
  SDKMsgPtr GetBuffer(std::int32_t timeout, const SDKYieldProc& yield, int category) override;
  int PutBuffer(SDKMsgPtr msg) override;
  std::size_t ClearAll() override;

 private:
  SDKMsgPtr Process(SDKMsgPtr m);
  bool Convert(const SDKMsgDataC& data);
  // A run of whole 8-bit pixels from p[i]; advances i.
  bool ConvertRun8(const std::uint8_t* p, std::uint32_t& i, std::uint32_t n, std::uint32_t width);
  bool Emit(std::uint8_t index, bool half);
  void Flush();
  void ResetWindow();

  sdk::SDKStageHoldC m_hold;
  SDKStageFormatC m_fmt;
  std::int32_t m_lReduction = 0;
  bool m_bFirstDataPending = false;
  bool m_bConverting = false;
  std::uint32_t m_dwAcc = 0;      // bit accumulator
  std::uint32_t m_dwAccBits = 0;  // valid bits in it
  bool m_bHalfPending = false;    // 1-bit input: a high half written, low half open
  std::uint32_t m_dwPixel = 0;    // pixel position within the line
  std::vector<std::uint8_t> m_lut;
  std::int32_t m_lLutBits = 0;
  SDKMsgDataPtr m_pOut;
  std::uint32_t m_dwOutPos = 0;
};
