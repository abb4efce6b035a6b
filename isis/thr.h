// Interface of the thresholder library THR.DLL: the calls the driver makes by
// name, the handle block that ThrOpen fills, the job record exchanged with
// the open thresholder and the properties record. Every call answers 0 on
// success. Fields that hold addresses are pointer-sized; the others keep
// their 32-bit width and order.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define THRAPI __stdcall
#else
#define THRAPI
#endif

// ThrOpen modes: the fastest thresholder, and the quality (adaptive) one.
inline constexpr std::uint32_t kThrOpenHighestSpeed = 0x2000000;
inline constexpr std::uint32_t kThrOpenQuality = 0x3000000;
// The thresholder type the application asks for that opens the fast one.
inline constexpr std::int32_t kThrTypeHighestSpeed = 5;

// First word of a job before its first ThrWrite.
inline constexpr std::uint32_t kThrJobStart = 24;
// "JPEG" read as a little-endian word: the source is a JPEG stream.
inline constexpr std::uint32_t kThrSourceJpeg = 0x4745504A;
// Size of the destination area the stage hands to ThrRead.
inline constexpr std::uint32_t kThrReadSize = 8192;

struct ThrJob {
  std::uint32_t dwStart;     // kThrJobStart
  const std::uint8_t* pSrc;  // source bytes of the current data piece
  std::uint32_t dwSrcBytes;
  std::uint32_t dwSrcWidth;   // raw input: pixels per line
  std::uint32_t dwSrcLength;  // raw input: lines
  std::uint32_t dwSrcFormat;  // kThrSourceJpeg or 0
  std::uint32_t dwSrcBits;    // raw input: 8
  std::uint32_t dwSrcW28;     // raw input: 3
  std::uint32_t dwSrcW32;     // raw input: 2
  std::uint32_t dwSrcW36;     // raw input: 0
  std::uint32_t dwSrcYResolution;
  std::uint32_t dwSrcXResolution;
  std::uint32_t dwReserved48[5];
  std::uint8_t* pDst;  // destination area
  std::uint32_t dwDstSize;
  std::uint32_t dwDstBytes;  // bytes ThrRead produced
  std::uint32_t dwDstWidth;  // output pixels per line (first read)
  std::uint32_t dwReserved84;
  std::uint32_t dwDstLength;  // output lines (first read)
  std::uint32_t dwReserved92;
  std::uint32_t dwDstXResolution;
  std::uint32_t dwDstYResolution;
  std::uint32_t dwReserved104[13];
};

struct ThrHandle;
using ThrSetGenericFn = int(THRAPI*)(ThrHandle* handle, const std::int32_t* generic8);
using ThrWriteFn = int(THRAPI*)(ThrHandle* handle, ThrJob* job);
using ThrReadFn = int(THRAPI*)(ThrHandle* handle, ThrJob* job);

// Handle block: the driver prepares the first words, ThrOpen fills the rest.
struct ThrHandle {
  std::uint32_t dwReserved0;
  std::uint32_t dwVersion;   // 1
  std::uint32_t dwFeatures;  // 31
  std::uint32_t dwMode;      // 5 before the fastest thresholder is opened
  std::uint32_t dwReserved16;
  void* pInstance;  // the thresholder's own state
  ThrSetGenericFn pfnSetGeneric;
  ThrWriteFn pfnWrite;
  ThrReadFn pfnRead;
};

// Properties of one thresholder; the kind is the fourth word (1, 2 or 3).
struct ThrProperties {
  std::uint32_t dwSize;
  std::uint32_t dwIndex;
  std::uint32_t dwFlags;
  std::uint32_t dwKind;
  char szName[64];
};

using ThrVerLenFn = int(THRAPI*)(std::uint32_t* length);
using ThrVerCopyFn = int(THRAPI*)(char* text);
using ThrEnumFn = int(THRAPI*)(std::uint32_t* count);
using ThrPropNumFn = int(THRAPI*)(std::uint32_t index, ThrProperties* props);
using ThrPropHndlFn = int(THRAPI*)(ThrHandle* handle, ThrProperties* props);
using ThrOpenFn = int(THRAPI*)(ThrHandle* handle, std::uint32_t mode);
using ThrCloseFn = int(THRAPI*)(ThrHandle* handle);
using ThrInitFn = int(THRAPI*)();
using ThrDeInitFn = int(THRAPI*)();
