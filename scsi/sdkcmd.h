// SCSI command and data blocks described as ordered lists of named, typed
// fields.
//
// A concrete block derives from SDKCmdC and declares one member per field, in
// wire order. Each member registers itself with the block as it is
// constructed, so the block's constructor body (which runs after all members)
// lays the block out: offsets follow from declaration order alone, the buffer
// is exactly the summed field widths, and every field gets its default.
//
//   class InquiryCDB : public SDKCmdC {
//   public:
//       CmdByte ucOpCode{*this, "ucOpCode", 0x12};
//       ...
//       InquiryCDB() { InitializeBlock("InquiryCDB"); }
//   };
//
// Multi-byte fields are big-endian on the wire. Bit fields live in the
// container byte declared just before them and are read and written through
// a contiguous mask.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "scsi/cmdtrace.h"

enum CMDType : int32_t {
  CMD_END = 0,       // closes the field list (implicit here)
  CMD_BYTE = 1,      // unsigned byte
  CMD_WORD = 2,      // 16-bit, most significant byte first
  CMD_3BYTE = 3,     // 24-bit, most significant byte first
  CMD_DWORD = 4,     // 32-bit, most significant byte first
  CMD_BITFIELD = 5,  // container byte for the CMD_BIT fields after it
  CMD_BIT = 6,       // masked bits of the preceding container; no room of its own
  CMD_RESERVED = 7,  // run of bytes: reserved areas, fixed strings, tables
  CMD_BYTES = 8,     // same as CMD_RESERVED
};

// Shift of the lowest set bit for every mask whose set bits are one
// contiguous run; 99 for 0 and for masks with gaps.
inline constexpr uint8_t kMaskRejected = 99;
extern const std::array<uint8_t, 256> MaskShiftTable;

class SDKCmdC;

// One field of a block. Concrete blocks use the typed members below.
class SDKCmdFieldC {
 public:
  SDKCmdFieldC(const SDKCmdFieldC&) = delete;
  SDKCmdFieldC& operator=(const SDKCmdFieldC&) = delete;

  uint8_t GetByte() const;
  uint16_t GetWord() const;
  uint32_t GetTriple() const;
  uint32_t GetDword() const;
  uint8_t GetBits() const;

  void SetByte(uint32_t value);
  void SetWord(uint32_t value);
  void SetTriple(uint32_t value);
  void SetDword(uint32_t value);
  void SetBits(uint32_t value);
  void SetDefault();

  uint8_t* GetData() const { return m_pData; }
  CMDType GetType() const { return m_type; }
  int32_t GetWidth() const { return m_nWidth; }
  uint8_t GetMask() const { return m_ucMask; }
  const char* GetName() const { return m_pszName; }
  const SDKCmdFieldC* GetNext() const { return m_pNext; }

 protected:
  // Appends the field to the owner's list; the owner lays it out later.
  SDKCmdFieldC(SDKCmdC& owner, CMDType type, int32_t width, uint8_t mask, const char* name, uint32_t defaultValue,
               const uint8_t* initialBytes);

 private:
  friend class SDKCmdC;

  uint8_t* m_pData = nullptr;
  CMDType m_type;
  int32_t m_nWidth;
  uint8_t m_ucMask;
  const char* m_pszName;
  uint32_t m_dwDefault;            // kinds 1-4 and 6
  const uint8_t* m_pInitialBytes;  // kinds 7 and 8: width bytes, or null for zeros
  SDKCmdFieldC* m_pNext = nullptr;
};

// A command or data block: owns the buffer that goes out as CDB or data, or
// that a reply is copied into. Non-copyable: its fields point into it.
class SDKCmdC {
 public:
  SDKCmdC() = default;
  SDKCmdC(const SDKCmdC&) = delete;
  SDKCmdC& operator=(const SDKCmdC&) = delete;
  virtual ~SDKCmdC() = default;

  // Lays the block out: sums the widths, allocates the buffer, places every
  // field and writes its default. Returns 0, or 99 when a CMD_BIT mask was
  // rejected (that field then reads 0 and writes nothing).
  int Initialize(const char* name);

  uint32_t GetSize() const { return m_dwSize; }
  const char* GetName() const { return m_pszName; }
  uint8_t* GetBuffer() { return m_pBuffer.get(); }
  const uint8_t* GetBuffer() const { return m_pBuffer.get(); }
  std::span<uint8_t> Bytes() { return {m_pBuffer.get(), m_dwSize}; }
  std::span<const uint8_t> Bytes() const { return {m_pBuffer.get(), m_dwSize}; }
  const SDKCmdFieldC* GetFields() const { return m_pFirst; }

  // Writes the block as a table of fields to the trace at the category.
  void Dump(int32_t category) const;
  // The same, line by line into the given sink.
  void Dump(int32_t category, CmdTraceSinkFn sink) const;

 protected:
  // For concrete block constructors: Initialize, and on a rejected mask the
  // warning line; the block stays usable.
  void InitializeBlock(const char* name);

 private:
  friend class SDKCmdFieldC;
  void Append(SDKCmdFieldC* field);

  uint32_t m_dwSize = 0;
  std::unique_ptr<uint8_t[]> m_pBuffer;
  const char* m_pszName = "";
  SDKCmdFieldC* m_pFirst = nullptr;
  SDKCmdFieldC* m_pLast = nullptr;
};

// Typed field members. Setters return their argument; getters read the
// current buffer.
class CmdByte : public SDKCmdFieldC {
 public:
  CmdByte(SDKCmdC& owner, const char* name, uint8_t defaultValue = 0)
      : SDKCmdFieldC(owner, CMD_BYTE, 1, 0, name, defaultValue, nullptr) {}
  uint8_t Get() const { return GetByte(); }
  uint32_t Set(uint32_t value) {
    SetByte(value);
    return value;
  }
};

class CmdWord : public SDKCmdFieldC {
 public:
  CmdWord(SDKCmdC& owner, const char* name, uint16_t defaultValue = 0)
      : SDKCmdFieldC(owner, CMD_WORD, 2, 0, name, defaultValue, nullptr) {}
  uint16_t Get() const { return GetWord(); }
  uint32_t Set(uint32_t value) {
    SetWord(value);
    return value;
  }
};

class CmdTriple : public SDKCmdFieldC {
 public:
  CmdTriple(SDKCmdC& owner, const char* name, uint32_t defaultValue = 0)
      : SDKCmdFieldC(owner, CMD_3BYTE, 3, 0, name, defaultValue, nullptr) {}
  uint32_t Get() const { return GetTriple(); }
  uint32_t Set(uint32_t value) {
    SetTriple(value);
    return value;
  }
};

class CmdDword : public SDKCmdFieldC {
 public:
  CmdDword(SDKCmdC& owner, const char* name, uint32_t defaultValue = 0)
      : SDKCmdFieldC(owner, CMD_DWORD, 4, 0, name, defaultValue, nullptr) {}
  uint32_t Get() const { return GetDword(); }
  uint32_t Set(uint32_t value) {
    SetDword(value);
    return value;
  }
};

// Container byte for the CmdBits declared directly after it; laid out as 0.
class CmdBitfield : public SDKCmdFieldC {
 public:
  CmdBitfield(SDKCmdC& owner, const char* name = "bitfield")
      : SDKCmdFieldC(owner, CMD_BITFIELD, 1, 0, name, 0, nullptr) {}
  uint8_t Get() const { return GetByte(); }
  uint32_t Set(uint32_t value) {
    SetByte(value);
    return value;
  }
};

class CmdBits : public SDKCmdFieldC {
 public:
  CmdBits(SDKCmdC& owner, const char* name, uint8_t mask, uint8_t defaultValue = 0)
      : SDKCmdFieldC(owner, CMD_BIT, 0, mask, name, defaultValue, nullptr) {}
  uint8_t Get() const { return GetBits(); }
  uint32_t Set(uint32_t value) {
    SetBits(value);
    return value;
  }
};

// A run of bytes (reserved area, fixed-length text, table).
class CmdReserved : public SDKCmdFieldC {
 public:
  CmdReserved(SDKCmdC& owner, const char* name, int32_t width, const uint8_t* initialBytes = nullptr)
      : SDKCmdFieldC(owner, CMD_RESERVED, width, 0, name, 0, initialBytes) {}
  uint8_t* Data() const { return GetData(); }
  std::span<uint8_t> Span() const { return {GetData(), static_cast<size_t>(GetWidth())}; }
};

class CmdBytes : public SDKCmdFieldC {
 public:
  CmdBytes(SDKCmdC& owner, const char* name, int32_t width, const uint8_t* initialBytes = nullptr)
      : SDKCmdFieldC(owner, CMD_BYTES, width, 0, name, 0, initialBytes) {}
  uint8_t* Data() const { return GetData(); }
  std::span<uint8_t> Span() const { return {GetData(), static_cast<size_t>(GetWidth())}; }
};
