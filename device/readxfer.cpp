// READ transfers of one page: straight into the caller's buffer, through the
// duplex read-ahead into the page buffer, or through the colour smoothing
// scratch at 100 dpi. The end of the page comes back as `false` with the
// residue (the bytes not filled) clamped to the bytes asked.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device/formattext.h"
#include "device/pagereader.h"
#include "isis/sdktype.h"

namespace vz {

uint32_t FilterSmoothing(uint8_t* dst, const uint8_t* src, uint32_t srcLen, uint32_t srcWidth, uint32_t dstWidth) {
  if (srcWidth == 0 || dstWidth == 0 || !dst || !src) return 0;
  const uint32_t lines = srcLen / srcWidth;
  for (uint32_t line = 0; line < lines; ++line) {
    const uint8_t* s = src + uint64_t(line) * srcWidth;
    uint8_t* d = dst + uint64_t(line) * dstWidth;
    uint32_t out = 0;
    for (uint32_t i = 0; i + 3 <= srcWidth && out < dstWidth; i += 3, ++out)
      d[out] = uint8_t((unsigned(s[i]) + s[i + 1] + s[i + 2]) / 3);
    if (out < dstWidth) std::memset(d + out, 0, dstWidth - out);
  }
  return dstWidth * lines;
}

[[noreturn]] void PageReader::Fail(const char* who, int32_t code) {
  m_host.Log(Format("%s; throw %d", who, code).c_str());
  SDKThrow(code);
}

void PageReader::CheckPage(uint64_t offset, uint64_t n, const char* who) const {
  // The page buffer is fixed; a page longer than it ends here, before any
  // byte would land past its end.
  if (offset + n > m_page.size()) {
    m_host.Log(
        Format("%s; page longer than the page buffer (%llu bytes)", who, static_cast<unsigned long long>(m_page.size()))
            .c_str());
    m_host.AbortFeed();
    SDKThrow(PIX_ERR_MEMORY);
  }
}

bool PageReader::ReadSmoothed(uint8_t* dst, uint32_t n) {
  const uint32_t a = m_setup.bytesPerTransferWidth, b = m_setup.smoothingWidth;
  if (a == 0 || b == 0 || n % a != 0) {
    m_host.Log(Format("ExecReadCommandEx: dwDataLen = %d, dwBytesPerTransferWidth = %d", int(n), int(a)).c_str());
    Fail("ExecReadCommandEx", PIX_ERR_SOFTWARE);
  }
  const uint64_t total = uint64_t(b) * (n / a);
  if (total > UINT32_MAX) Fail("ExecReadCommandEx", PIX_ERR_MEMORY);
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[total]());
  if (!scratch) Fail("ExecReadCommandEx", PIX_ERR_MEMORY);
  m_host.Log(Format("m_BytesPerReadSmoothing = %d", int(total)).c_str());
  const uint32_t samples = uint32_t(std::max(1, m_setup.smoothingSamples));
  const uint32_t chunkMax = std::max<uint32_t>(8, m_setup.maxTransferLength & ~7u);
  auto smooth = [&] {
    const uint32_t srcWidth = b / samples, dstWidth = a / samples;
    m_host.Log(Format("FilterSmoothing: dwSrcLen = %d, dwSrcBytesWidth = %d, dwDstBytesWidth = %d, length = %d",
                      int(total), int(srcWidth), int(dstWidth), int(srcWidth ? total / srcWidth : 0))
                   .c_str());
    FilterSmoothing(dst, scratch.get(), uint32_t(total), srcWidth, dstWidth);
  };
  for (uint64_t pos = 0; pos < total;) {
    const uint32_t chunk = uint32_t(std::min<uint64_t>(chunkMax, total - pos));
    const ReadOutcome r = m_host.ReadScanner(scratch.get() + pos, chunk);
    if (r.end) {
      // Lines the scanner still owed; a line that arrived in part is not
      // delivered as good.
      const uint64_t owed = total - pos - ReceivedBytes(chunk, r.residue);
      m_residue = uint32_t(std::min<uint64_t>(n, uint64_t(a) * ((owed + b - 1) / b)));
      smooth();
      return false;
    }
    pos += chunk;
  }
  smooth();
  return true;
}

bool PageReader::ReadEx(uint8_t* dst, uint32_t n, std::span<uint8_t> next) {
  if (m_setup.smoothing) return ReadSmoothed(dst, n);
  const ReadOutcome r = next.empty() ? m_host.ReadScanner(dst, n) : m_host.ReadScannerThen(dst, n, next);
  if (!r.end) return true;
  m_residue = n - ReceivedBytes(n, r.residue);
  return false;
}

void PageReader::ServeHeld(const HeldSheet& sheet, bool front, std::optional<Span> window) {
  m_serveHeld = true;
  m_held = sheet;
  m_heldFront = front;
  m_window = window;
  m_heldLine = 0;
}

bool PageReader::ReadHeld(uint8_t* dst, uint32_t n) {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  const uint32_t want = n / w;
  const uint32_t sideLines = m_held.SideLines();
  const uint32_t lines = std::min(want, sideLines > m_heldLine ? sideLines - m_heldLine : 0u);
  if (!m_window && m_held.sideLine == w) {
    CopyHeldSide(m_held, m_heldFront, m_heldLine, lines, dst);
  } else {
    // Each line split out whole, then cut to the window the page asks for.
    const uint32_t planes = uint32_t(std::max(1, m_held.samplesPerPixel));
    const Span win =
        m_window ? *m_window : Span{0, int32_t(uint64_t(w / planes) * 8 / uint32_t(std::max(1, m_held.bitsPerSample)))};
    m_heldScratch.resize(m_held.sideLine);
    for (uint32_t i = 0; i < lines; ++i) {
      CopyHeldSide(m_held, m_heldFront, m_heldLine + i, 1, m_heldScratch.data());
      CutWindowLine(dst + uint64_t(i) * w, m_heldScratch.data(), m_held.samplesPerPixel, m_held.bitsPerSample,
                    m_held.sideLine / planes, win.x, win.width, w / planes);
    }
  }
  m_heldLine += lines;
  if (lines == want && n % w == 0) return true;
  m_residue = n - lines * w;
  return false;
}

void PageReader::CutFromSource(uint32_t sourceLine, int32_t bitsPerSample, Span window,
                               std::span<const uint8_t> prefix) {
  m_cut = sourceLine != 0;
  m_sourceLine = sourceLine;
  m_cutBits = std::max(1, bitsPerSample);
  m_cutWindow = window;
  m_prefix = prefix;
  m_prefixPos = 0;
  m_sourceEnd = false;
}

bool PageReader::ReadCut(uint8_t* dst, uint32_t n) {
  const uint32_t w = m_setup.bytesPerTransferWidth;
  const uint32_t want = n / w;
  const uint64_t raw = uint64_t(want) * m_sourceLine;
  if (raw > UINT32_MAX) Fail("ExecReadCommandDetectPageSize", PIX_ERR_MEMORY);
  m_heldScratch.resize(size_t(raw));
  // The lines read ahead first, then the scanner, in transfers of at most the
  // largest READ.
  uint64_t got = std::min<uint64_t>(raw, m_prefix.size() - m_prefixPos);
  if (got) std::memcpy(m_heldScratch.data(), m_prefix.data() + m_prefixPos, size_t(got));
  m_prefixPos += size_t(got);
  const uint32_t chunkMax = std::max<uint32_t>(8, m_setup.maxTransferLength & ~7u);
  while (got < raw && !m_sourceEnd) {
    const uint32_t chunk = uint32_t(std::min<uint64_t>(chunkMax, raw - got));
    uint8_t* const at = m_heldScratch.data() + got;
    if (m_host.LogOn())
      m_host.Log(Format("ExecReadCommandDetectPageSize; pointer = %#08x, size = %d",
                        unsigned(reinterpret_cast<uintptr_t>(at)), int(chunk))
                     .c_str());
    bool whole = false;
    try {
      whole = ReadEx(at, chunk);
    } catch (const SDKErrorC& e) {
      Fail("ExecReadCommandDetectPageSize", e.code);
    }
    if (whole) {
      got += chunk;
    } else {
      got += chunk - std::min(chunk, m_residue);
      m_sourceEnd = true;
    }
  }
  const uint32_t lines = uint32_t(got / m_sourceLine);
  const uint32_t planes = uint32_t(std::max(1, m_setup.samplesPerPixel));
  for (uint32_t i = 0; i < lines; ++i)
    CutWindowLine(dst + uint64_t(i) * w, m_heldScratch.data() + uint64_t(i) * m_sourceLine, m_setup.samplesPerPixel,
                  m_cutBits, m_sourceLine / planes, m_cutWindow.x, m_cutWindow.width, w / planes);
  m_residue = n - lines * w;
  return lines == want && n % w == 0;
}

bool PageReader::ReadTransfer(uint8_t* dst, uint32_t n, std::span<uint8_t> next) {
  if (m_host.EndRequested()) Fail("ExecReadCommand", PIX_ERR_CANCEL);
  if (n == 0) Fail("ExecReadCommandSub", PIX_ERR_ZEROREAD);
  m_residue = 0;
  if (m_serveHeld) return ReadHeld(dst, n);
  if (m_cut) return ReadCut(dst, n);
  if (m_setup.simulated) {
    // No scanner behind the connection: a blank page of the expected size.
    const uint32_t give = uint32_t(std::min<uint64_t>(n, m_simulatedLeft));
    std::memset(dst, 0, give);
    m_simulatedLeft -= give;
    if (give == n) return true;
    m_residue = n - give;
    return false;
  }
  if (!m_setup.readAhead) return ReadEx(dst, n, next);

  const uint32_t width = m_setup.bytesPerTransferWidth;
  const uint32_t k = n / width;
  try {
    if (!m_readAheadEnd) {
      do {
        CheckPage(m_readAheadBytes, n, "ExecReadCommandSub");
        // Until the end is met every READ of the read-ahead is followed by
        // one of the same size behind it, here or at the next request.
        uint8_t* const at = m_page.data() + m_readAheadBytes;
        const bool room = uint64_t(m_readAheadBytes) + 2 * uint64_t(n) <= m_page.size();
        if (ReadEx(at, n, room ? std::span<uint8_t>(at + n, n) : std::span<uint8_t>())) {
          m_readAheadLines += k;
          m_readAheadBytes += n;
        } else {
          // Only whole lines that arrived count.
          const uint32_t got = n - m_residue;
          m_readAheadLines += got / width;
          m_readAheadBytes += got / width * width;
          m_readAheadEnd = true;
        }
      } while (m_readAheadLines < m_setup.readAheadLead + k && !m_readAheadEnd);
    }
  } catch (const SDKErrorC& e) {
    if (e.code != PIX_ERR_MEMORY) m_host.Log(Format("%s; throw %d", "ExecReadCommandSub", e.code).c_str());
    throw;
  }
  if (m_handedLines + k < m_readAheadLines) {
    m_handedLines += k;
    m_handedBytes += n;
  } else {
    m_handedLines = m_readAheadLines;
    m_handedBytes = m_readAheadBytes;
  }
  return true;
}

// Log lines by the data's source: (1) the scanner, (2) the scanner's lines
// cut to the detected page, (3) the held sheet cut to the detected page, (4)
// the held sheet; (5) and (6) around the copy out of the held sheet; (7) a
// request filled.
bool PageReader::ReadRequest(uint8_t* dst, uint32_t n) {
  if (!m_host.LogOn()) return ReadTransfer(dst, n);
  const unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(dst));
  bool more = false;
  if (m_serveHeld) {
    if (m_window)
      m_host.Log(Format("ExecReadCommand(3); *ppData = %#08x, dwDataLen = %d, m_dwBlankSkipBufferOffset = %d", address,
                        int(n), int(uint64_t(m_heldLine) * m_held.streamLine))
                     .c_str());
    else
      m_host.Log(Format("ExecReadCommand(4); *ppData = %#08x, dwDataLen = %d", address, int(n)).c_str());
    m_host.Log("ExecReadCommand(5)");
    more = ReadTransfer(dst, n);
    m_host.Log("ExecReadCommand(6)");
    if (!more) {
      m_host.Log(Format("%s; throw %d", "ExecReadCommand", PIX_ERR_SHORTPAGE).c_str());
      return false;
    }
  } else {
    m_host.Log(Format("ExecReadCommand(%d); *ppData = %#08x, dwDataLen = %d", m_cut ? 2 : 1, address, int(n)).c_str());
    more = ReadTransfer(dst, n);
    if (!more) return false;
  }
  m_host.Log("ExecReadCommand(7)");
  return true;
}

}  // namespace vz
