/*
 * Turns a chain of self-registered fields into one contiguous byte buffer, reads and writes values
 * in it, and prints it as a table. Field constructors link themselves to the owning block through
 * Append; Initialize then sizes the buffer, points each field into it and stores the defaults. The
 * accessors go straight through m_pData, which is null until Initialize has run, so no getter or
 * setter may be used earlier. Dump walks the same chain and rebuilds the offsets from the widths.
 */
#include "scsi/sdkcmd.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::array<uint8_t, 256> MakeMaskShiftTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    if (mask == 0) {
      table[mask] = kMaskRejected;
      continue;
    }
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    // Mask 0x38 gives shift 3 and run 7, and 7 & 8 is 0, so 3 is stored. Mask 0x28 gives run 5,
    // and 5 & 6 is 4, so the gap is caught and the mask rejected.
    unsigned run = mask >> shift;
    // Contiguous when run + 1 is a power of two (run is all ones).
    table[mask] = ((run & (run + 1)) == 0) ? static_cast<uint8_t>(shift) : kMaskRejected;
  }
  return table;
}

}  // namespace

// The builder is constexpr, so the table is filled before any dynamic initialisation; a block with
// static storage in another source file can rely on it.
const std::array<uint8_t, 256> MaskShiftTable = MakeMaskShiftTable();

// ---------------------------------------------------------------- fields

SDKCmdFieldC::SDKCmdFieldC(SDKCmdC& owner, CMDType type, int32_t width, uint8_t mask, const char* name,
                           uint32_t defaultValue, const uint8_t* initialBytes)
    : m_type(type),
      m_nWidth(width < 0 ? 0 : width),
      m_ucMask(mask),
      m_pszName(name ? name : ""),
      m_dwDefault(defaultValue),
      m_pInitialBytes(initialBytes) {
  // Only the address is stored, so the field must stay where it was constructed. The name and
  // initial bytes are likewise kept as pointers and must outlive their use.
  owner.Append(this);
}

uint8_t SDKCmdFieldC::GetByte() const { return m_pData[0]; }

uint16_t SDKCmdFieldC::GetWord() const { return static_cast<uint16_t>((m_pData[0] << 8) | m_pData[1]); }

// The bytes are widened to unsigned before shifting; in GetDword a plain promoted int would
// overflow for a top byte of 0x80 or more.
uint32_t SDKCmdFieldC::GetTriple() const {
  return (uint32_t{m_pData[0]} << 16) | (uint32_t{m_pData[1]} << 8) | m_pData[2];
}

uint32_t SDKCmdFieldC::GetDword() const {
  return (uint32_t{m_pData[0]} << 24) | (uint32_t{m_pData[1]} << 16) | (uint32_t{m_pData[2]} << 8) | m_pData[3];
}

uint8_t SDKCmdFieldC::GetBits() const {
  // A rejected mask is 0: the field always reads 0.
  if (m_ucMask == 0) return 0;
  // With mask 0x38 and container 0xE9, the masked value 0x28 shifts down by 3 to give 5.
  return static_cast<uint8_t>((m_pData[0] & m_ucMask) >> MaskShiftTable[m_ucMask]);
}

void SDKCmdFieldC::SetByte(uint32_t value) { m_pData[0] = static_cast<uint8_t>(value); }

void SDKCmdFieldC::SetWord(uint32_t value) {
  m_pData[0] = static_cast<uint8_t>(value >> 8);
  m_pData[1] = static_cast<uint8_t>(value);
}

// Bits 24 to 31 of the value are dropped without notice, as the narrower setters also do with
// their excess bits.
void SDKCmdFieldC::SetTriple(uint32_t value) {
  m_pData[0] = static_cast<uint8_t>(value >> 16);
  m_pData[1] = static_cast<uint8_t>(value >> 8);
  m_pData[2] = static_cast<uint8_t>(value);
}

void SDKCmdFieldC::SetDword(uint32_t value) {
  m_pData[0] = static_cast<uint8_t>(value >> 24);
  m_pData[1] = static_cast<uint8_t>(value >> 16);
  m_pData[2] = static_cast<uint8_t>(value >> 8);
  m_pData[3] = static_cast<uint8_t>(value);
}

void SDKCmdFieldC::SetBits(uint32_t value) {
  if (m_ucMask == 0) return;  // rejected mask writes nothing
  const unsigned shift = MaskShiftTable[m_ucMask];
  // Masking after the shift protects the neighbouring bits: with mask 0x38, value 9 becomes 0x48
  // and is cut to 0x08, so the field then reads 1.
  const uint8_t bits = static_cast<uint8_t>(((value & 0xFFu) << shift) & m_ucMask);
  m_pData[0] = static_cast<uint8_t>((m_pData[0] & ~m_ucMask) | bits);
}

void SDKCmdFieldC::SetDefault() {
  switch (m_type) {
    case CMD_BYTE: SetByte(m_dwDefault); break;
    case CMD_WORD: SetWord(m_dwDefault); break;
    case CMD_3BYTE: SetTriple(m_dwDefault); break;
    case CMD_DWORD: SetDword(m_dwDefault); break;
    // Clears all bits sharing this container. During layout that is harmless because the bit
    // fields come later in the chain and write their defaults afterwards.
    case CMD_BITFIELD: m_pData[0] = 0; break;
    case CMD_BIT: SetBits(m_dwDefault); break;
    case CMD_RESERVED:
    case CMD_BYTES:
      if (m_nWidth == 0) break;
      if (m_pInitialBytes)
        std::memcpy(m_pData, m_pInitialBytes, static_cast<size_t>(m_nWidth));
      else
        std::memset(m_pData, 0, static_cast<size_t>(m_nWidth));
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- block

void SDKCmdC::Append(SDKCmdFieldC* field) {
  if (m_pLast)
    m_pLast->m_pNext = field;
  else
    m_pFirst = field;
  // Appending at the tail keeps declaration order, which decides the wire offsets.
  m_pLast = field;
}

int SDKCmdC::Initialize(const char* name) {
  m_pszName = name ? name : "";
  uint32_t size = 0;
  for (SDKCmdFieldC* f = m_pFirst; f; f = f->m_pNext) size += static_cast<uint32_t>(f->m_nWidth);

  // An empty block still gets one byte, so the buffer pointer is valid even for a rejected bit
  // field with no container; m_dwSize stays 0.
  m_pBuffer = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  m_dwSize = size;

  int result = 0;
  uint8_t* position = m_pBuffer.get();
  for (SDKCmdFieldC* f = m_pFirst; f; f = f->m_pNext) {
    if (f->m_type == CMD_BIT) {
      // A bit field without a container byte before it is rejected as well:
      // it would point in front of the buffer.
      if (f->m_ucMask == 0 || MaskShiftTable[f->m_ucMask] == kMaskRejected || position == m_pBuffer.get()) {
        // Clearing the mask must precede SetDefault, otherwise GetBits and SetBits would use the
        // marker 99 as a shift count.
        f->m_ucMask = 0;
        result = 99;
        f->m_pData = m_pBuffer.get();
      } else {
        // Bit fields have width 0 and do not advance position, so consecutive ones share a
        // container: with the container at offset 1, position stays 2 and each of them points to
        // 1.
        f->m_pData = position - 1;
      }
    } else {
      f->m_pData = position;
    }
    f->SetDefault();
    position += f->m_nWidth;
  }
  return result;
}

// A rejected mask is only traced here, not thrown, so construction of the concrete block carries
// on.
void SDKCmdC::InitializeBlock(const char* name) {
  if (Initialize(name) != 0) CmdTracef(0, "WARNING: Problem initializing CMD %s\n", m_pszName);
}

// ---------------------------------------------------------------- dump

namespace {

std::string Format(const char* format, auto... args) {
  char buf[160];
  int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n < 0) return {};
  // snprintf returns the full length even when it truncates, so up to 159 characters are taken
  // from the stack buffer and longer text is formatted again at its exact size.
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Width of the columns before the bytes; continuation lines start with it.
constexpr size_t kPrefixWidth = 47;

// Appends the bytes in groups of four (hex, then characters), one group per
// line; an empty run shows one empty group.
void DumpBytes(std::string& line, const uint8_t* data, size_t count, int32_t category, CmdTraceSinkFn sink) {
  size_t pos = 0;
  do {
    std::string chars;
    for (size_t i = 0; i < 4; ++i) {
      if (pos + i < count) {
        const uint8_t b = data[pos + i];
        line += Format("%02x ", b);
        chars += (b >= 0x20 && b <= 0x7F) ? static_cast<char>(b) : '.';
      } else {
        // Blanks stand in for missing bytes so that the character column stays aligned.
        line += "   ";
      }
    }
    line += chars;
    pos += 4;
    // Only full groups with more to follow are sent here; the last one stays in line for the
    // caller to send. Ten bytes send two lines and leave the third.
    if (pos < count) {
      sink(category, line.c_str());
      line.assign(kPrefixWidth, ' ');
    }
  } while (pos < count);
}

}  // namespace

void SDKCmdC::Dump(int32_t category) const {
  if (CmdTraceSinkFn sink = GetCmdTraceSink()) Dump(category, sink);
}

void SDKCmdC::Dump(int32_t category, CmdTraceSinkFn sink) const {
  if (!sink) return;
  static const char* const kRule = "--- ----- ------------------------- ---------- ----------- -----";
  sink(category, Format("Dump of \"%s\" (%d bytes):", m_pszName, static_cast<int>(m_dwSize)).c_str());
  sink(category, "Off Size  Name                      Decimal    Bytes       Ascii");
  sink(category, kRule);

  int offset = 0;
  for (const SDKCmdFieldC* f = m_pFirst; f; f = f->m_pNext) {
    std::string line;
    bool showBytes = true;
    switch (f->m_type) {
      case CMD_BYTE: line = Format("%-3d byte  %-25s %-10d ", offset, f->m_pszName, f->GetByte()); break;
      case CMD_WORD: line = Format("%-3d word  %-25s %-10d ", offset, f->m_pszName, f->GetWord()); break;
      case CMD_3BYTE: line = Format("%-3d 3     %-25s %-10d ", offset, f->m_pszName, f->GetTriple()); break;
      case CMD_DWORD:
        // Shown as signed, so 0xFFFFFFFF prints as -1; the byte column still gives the raw value.
        line = Format("%-3d dword %-25s %-10d ", offset, f->m_pszName, static_cast<int32_t>(f->GetDword()));
        break;
      case CMD_BITFIELD: line = Format("%-3d btfld %-25s %-10s ", offset, "", ""); break;
      case CMD_BIT:
        // offset has already moved past the container, so one is subtracted to show the byte that
        // holds the bits.
        line = Format("%-3d bit   %-25s %-10d ", offset - 1, f->m_pszName, f->GetBits());
        showBytes = false;
        break;
      case CMD_RESERVED:
      case CMD_BYTES:
        line = Format("%-3d %-3d   %-25s %10s ", offset, static_cast<int>(f->m_nWidth), f->m_pszName, "");
        break;
      default:
        line = "Warning: CMDType not recognized";
        showBytes = false;
        break;
    }
    if (showBytes) DumpBytes(line, f->m_pData, static_cast<size_t>(f->m_nWidth), category, sink);
    sink(category, line.c_str());
    offset += f->m_nWidth;
  }
  sink(category, kRule);
}
