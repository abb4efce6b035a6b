// Messages that carry a scan from the scan thread to the application side:
// window start and end, tag values, image data, errors, end of page and end
// of scan. A message has exactly one owner at a time (its producer, the queue
// that holds it, or the consumer that took it), expressed as SDKMsgPtr.
// Image data lives inside the data message or in a reference-counted
// SDKDataBufferC that several data messages may share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sdklib/sdksource.h"

enum SDKMsgType : int {
  SDK_MSG_WINDOW_START = 0,
  SDK_MSG_WINDOW_DONE = 1,
  SDK_MSG_TAG_LONG = 2,
  SDK_MSG_DATA = 3,
  SDK_MSG_ERROR = 4,
  SDK_MSG_SCAN_DONE = 5,
  SDK_MSG_TAG_ASCII = 6,
  SDK_MSG_TAG_RAT = 7,
  SDK_MSG_BARDATAREADY = 8,
  SDK_MSG_NEXTPAGE = 9,
};

// A tag message of any value type.
constexpr bool SDKIsTagMsgType(int kind) {
  return kind == SDK_MSG_TAG_LONG || kind == SDK_MSG_TAG_ASCII || kind == SDK_MSG_TAG_RAT;
}

// Kind names for trace lines, padded so that the comment column lines up.
extern const char* const SDKMsgTypeNames[10];
// The kind's name, or "unknown" outside 0..9.
const char* SDKMsgTypeName(int kind) noexcept;

class SDKMsgC {
 public:
  SDKMsgC() = default;
  SDKMsgC(const SDKMsgC&) = delete;
  SDKMsgC& operator=(const SDKMsgC&) = delete;
  virtual ~SDKMsgC() = default;
  virtual int GetType() const noexcept = 0;

 private:
  // Link to the next message; written only by the queue that holds it.
  friend class SDKMsgListC;
  SDKMsgC* m_pNext = nullptr;
};

using SDKMsgPtr = std::unique_ptr<SDKMsgC>;

class SDKMsgWindowStartC final : public SDKMsgC {
 public:
  explicit SDKMsgWindowStartC(std::int32_t window) : m_lWindow(window) {}
  int GetType() const noexcept override { return SDK_MSG_WINDOW_START; }
  std::int32_t m_lWindow;
};

class SDKMsgWindowDoneC final : public SDKMsgC {
 public:
  int GetType() const noexcept override { return SDK_MSG_WINDOW_DONE; }
};

class SDKMsgScanDoneC final : public SDKMsgC {
 public:
  int GetType() const noexcept override { return SDK_MSG_SCAN_DONE; }
};

class SDKMsgBardataReadyC final : public SDKMsgC {
 public:
  int GetType() const noexcept override { return SDK_MSG_BARDATAREADY; }
};

class SDKMsgNextPageC final : public SDKMsgC {
 public:
  int GetType() const noexcept override { return SDK_MSG_NEXTPAGE; }
};

class SDKMsgTagC : public SDKMsgC {
 public:
  explicit SDKMsgTagC(std::uint16_t tag) : m_wTag(tag) {}
  std::uint16_t m_wTag;
};

// A long tag value. The value is pointer-sized: private tags carry the
// address of the driver's thresholder object through the queue.
class SDKMsgTagLongC final : public SDKMsgTagC {
 public:
  SDKMsgTagLongC(std::uint16_t tag, std::intptr_t value) : SDKMsgTagC(tag), m_lValue(value) {}
  int GetType() const noexcept override { return SDK_MSG_TAG_LONG; }
  std::intptr_t m_lValue;
};

class SDKMsgTagAsciiC final : public SDKMsgTagC {
 public:
  SDKMsgTagAsciiC(std::uint16_t tag, const char* text) : SDKMsgTagC(tag), m_strValue(text ? text : "") {}
  int GetType() const noexcept override { return SDK_MSG_TAG_ASCII; }
  const char* GetValue() const noexcept { return m_strValue.c_str(); }
  std::string m_strValue;
};

class SDKMsgTagRatC final : public SDKMsgTagC {
 public:
  SDKMsgTagRatC(std::uint16_t tag, std::int32_t num, std::int32_t den)
      : SDKMsgTagC(tag), m_lNumerator(num), m_lDenominator(den) {}
  int GetType() const noexcept override { return SDK_MSG_TAG_RAT; }
  std::int32_t m_lNumerator;
  std::int32_t m_lDenominator;
};

class SDKMsgErrorC final : public SDKMsgC {
 public:
  // The time stamp is taken only for a no-page error; the application side
  // compares it with the no-page time-out.
  explicit SDKMsgErrorC(std::int32_t code, bool simulate = false);
  int GetType() const noexcept override { return SDK_MSG_ERROR; }
  std::int32_t m_lError;
  std::uint32_t m_dwTimeStamp = 0;
  bool m_bSimulate;
};

// Shared page-data block. The reference count is the only state that two
// threads touch; each data message referring to the buffer owns one count.
class SDKDataBufferC {
 public:
  // A buffer of n bytes with one reference, or null when out of memory.
  static SDKDataBufferC* Allocate(std::uint32_t n) noexcept;
  void AddRef() noexcept { m_lRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; frees the buffer at zero. Returns the new count.
  std::int32_t Release() noexcept;
  std::uint8_t* GetData() noexcept { return m_pData.get(); }
  std::uint32_t GetLength() const noexcept { return m_dwLength; }

 private:
  SDKDataBufferC() = default;
  ~SDKDataBufferC();
  std::atomic<std::int32_t> m_lRefCount{1};
  std::unique_ptr<std::uint8_t[]> m_pData;
  std::uint32_t m_dwLength = 0;
};

class SDKMsgDataC final : public SDKMsgC {
 public:
  // Inline capacities: ordinary messages, the sample-conversion stages'
  // output, and the internal filter driver's pieces.
  static constexpr std::uint32_t kOrdinarySize = 8192;
  static constexpr std::uint32_t kConvertSize = 65536;
  static constexpr std::uint32_t kFilterSize = 4096;

  // A message over [offset, offset + length) of a shared buffer; takes a
  // reference of its own.
  SDKMsgDataC(std::int32_t plane, SDKDataBufferC* buffer, std::uint32_t offset, std::uint32_t length);
  // A message with its own inline area of the given capacity; the length
  // starts at the capacity and the producer lowers it to what it wrote.
  // Throws std::bad_alloc.
  explicit SDKMsgDataC(std::int32_t plane, std::uint32_t capacity = kOrdinarySize, bool zeroFill = false);
  // A message whose `length` bytes the source makes when they are taken.
  SDKMsgDataC(std::int32_t plane, std::shared_ptr<const SDKDataSourceC> source, std::uint32_t length);
  ~SDKMsgDataC() override;
  int GetType() const noexcept override { return SDK_MSG_DATA; }

  // The bytes in memory: a message made by a source makes them all first
  // (throws std::bad_alloc when they cannot be had).
  std::uint8_t* GetData();
  // Copies bytes [offset, offset + n) of the data to dst, straight from a
  // source when the message has one; false when the range passes the
  // length or the source can no longer make them.
  bool CopyOut(std::uint8_t* dst, std::uint32_t offset, std::uint32_t n);
  // Inverts every byte of the data. A message made by a source keeps its
  // source and inverts its bytes as they are made, so a side split straight
  // into the application's buffer is not made in memory of its own first.
  void Invert();
  // The bytes are made by a source as they are taken (not in memory yet).
  bool MadeBySource() const noexcept { return m_pSource != nullptr; }
  std::uint32_t GetLength() const noexcept { return m_dwLength; }
  void SetLength(std::uint32_t length) noexcept;
  std::uint32_t GetCapacity() const noexcept { return m_dwCapacity; }
  std::int32_t GetPlane() const noexcept { return m_lPlane; }
  void SetPlane(std::int32_t plane) noexcept { m_lPlane = plane; }

 private:
  // Bytes of the source, inverted when the message was inverted.
  bool CopyFromSource(std::uint8_t* dst, std::uint32_t offset, std::uint32_t n) const;

  static constexpr std::uint32_t kFreed = 0xFFFFFFFFu;
  std::uint32_t m_dwLength;
  std::int32_t m_lPlane;
  SDKDataBufferC* m_pBuffer = nullptr;
  std::uint32_t m_dwOffset = 0;
  std::uint32_t m_dwCapacity;
  std::unique_ptr<std::uint8_t[]> m_pInline;
  std::shared_ptr<const SDKDataSourceC> m_pSource;
  bool m_bSourceInverted = false;  // the source's bytes are inverted as they are made
};

using SDKMsgDataPtr = std::unique_ptr<SDKMsgDataC>;

// A data message of n bytes over a new shared buffer that the message alone
// refers to; null (with nothing left allocated) when memory runs out.
SDKMsgDataPtr CreateDataMessage(std::uint32_t n) noexcept;

// Casts for consumers that have checked GetType().
template <class T>
T& MsgAs(SDKMsgC& msg) noexcept {
  return static_cast<T&>(msg);
}

// Singly linked list of messages through their link field; no lock. The
// queues keep their messages in one; stages use it as holding queue.
class SDKMsgListC {
 public:
  SDKMsgListC() = default;
  SDKMsgListC(const SDKMsgListC&) = delete;
  SDKMsgListC& operator=(const SDKMsgListC&) = delete;
  ~SDKMsgListC() { Clear(); }
  bool Empty() const noexcept { return m_pHead == nullptr; }
  void PushBack(SDKMsgPtr msg) noexcept;
  SDKMsgPtr PopFront() noexcept;
  const SDKMsgC* Front() const noexcept { return m_pHead; }
  // Deletes every message; returns how many.
  std::size_t Clear() noexcept;

 private:
  SDKMsgC* m_pHead = nullptr;
  SDKMsgC* m_pTail = nullptr;
};
