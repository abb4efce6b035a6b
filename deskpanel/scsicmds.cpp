/*
 * Builds the byte blocks for scanner commands and their data, and decodes what the scanner
 * returns, without sending anything itself. Where a command moves data, the byte count stands both
 * inside the block and in PanelCommand::length, so the two must change together. Stored settings
 * make a round trip: a page or window that was read passes through ResendScanMode or StoredWindow
 * before it is sent back. Both model lookups walk one table and take the first match, so its order
 * matters.
 */
#include "deskpanel/scsicmds.h"

#include <algorithm>
#include <cstring>

namespace vz::panel {
namespace {

// Takes at most 10 bytes, the size of cdb; after a shorter block the rest of cdb stays zero.
PanelCommand Make(std::initializer_list<uint8_t> bytes, DataDir dir, uint32_t length) {
  PanelCommand c;
  c.cdbLength = uint8_t(bytes.size());
  std::copy(bytes.begin(), bytes.end(), c.cdb.begin());
  c.dir = dir;
  c.length = length;
  return c;
}

void Be16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

PanelCommand TestUnitReady() { return Make({0x00, 0, 0, 0, 0, 0}, DataDir::In, 0); }
PanelCommand ObjectPosition(uint8_t f) { return Make({0x31, f, 0, 0, 0, 0, 0, 0, 0, 0}, DataDir::None, 0); }
PanelCommand Scan(bool twoSides) {
  // One window id byte is sent per side, so the same number is the transfer length.
  const uint8_t n = twoSides ? 2 : 1;
  return Make({0x1B, 0, 0, 0, n, 0}, DataDir::Out, n);
}
PanelCommand ReadImage(uint32_t length) {
  // The block has three bytes for the length. Without the limit, 0x1000000 would be coded as 0
  // while the data length stayed large.
  length = std::min<uint32_t>(length, 0xFFFFFF);
  return Make({0x28, 0, 0, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0}, DataDir::In,
              length);
}
PanelCommand ReadPaperStatus() { return Make({0x28, 0, 0x8B, 0, 0, 0, 0, 0, 1, 0}, DataDir::In, 1); }
PanelCommand ReadServiceData() { return Make({0x28, 0, 0x8C, 0, 0, 0, 0, 0, 0x80, 0}, DataDir::In, 128); }
PanelCommand ModeSelect() { return Make({0x15, 0, 0, 0, 0x0C, 0}, DataDir::Out, 12); }
std::array<uint8_t, 12> ModeSelectData(uint8_t unitCode, uint16_t unitsPerInch) {
  std::array<uint8_t, 12> d{};
  d[4] = 0x03;
  d[5] = 6;
  d[6] = unitCode;
  Be16(&d[8], unitsPerInch);
  return d;
}
PanelCommand DefineScanMode() { return Make({0xD6, 0x10, 0, 0, 0x14, 0}, DataDir::Out, 20); }
PanelCommand GetScanMode(uint8_t page) { return Make({0xD5, 0, page, 0, 0x14, 0}, DataDir::In, 20); }
PanelCommand SetWindow() { return Make({0x24, 0, 0, 0, 0, 0, 0, 0, 0x34, 0}, DataDir::Out, 52); }
PanelCommand GetWindow(uint8_t id) { return Make({0x25, 0, 0, 0, 0, id, 0, 0, 0x34, 0}, DataDir::In, 52); }
PanelCommand SleepCommand(uint8_t flag) { return Make({0xD9, 0, 0, 0, flag, 0}, DataDir::None, 0); }
PanelCommand Inquiry() { return Make({0x12, 0, 0, 0, 0x24, 0}, DataDir::In, 36); }
PanelCommand InquiryVendorPage() { return Make({0x12, 0x01, 0xF0, 0, 0x1E, 0}, DataDir::In, 30); }

ScanModePage ResendScanMode(const ScanModePage& stored, uint8_t page, bool manualFeed) {
  ScanModePage p = stored;
  std::fill_n(p.begin(), 4, 0);
  p[4] = page;
  // Counts the bytes that follow: 4 of header + 2 + 14 = 20, the whole page.
  p[5] = 14;
  // The other bits of byte 10 survive: a stored 0x41 becomes 0xC1 with manual feed and stays 0x41
  // without.
  if (page == kPageFeed) p[10] = uint8_t(manualFeed ? (p[10] | kManualFeedBit) : (p[10] & ~kManualFeedBit));
  return p;
}

ScanModePage FeedPage(uint8_t byte10) {
  ScanModePage p{};
  p[4] = kPageFeed;
  p[5] = 14;
  p[10] = byte10;
  return p;
}

ScanModePage ImagePage(uint8_t edgeEmphasis, uint8_t dropOut, uint8_t emphasisColour) {
  ScanModePage p{};
  p[4] = kPageImage;
  p[5] = 14;
  p[7] = edgeEmphasis;
  p[11] = dropOut;
  p[12] = emphasisColour;
  return p;
}

WindowBlock SetWindowFromSettings(const WindowSpec& w) {
  WindowBlock b{};
  // The 52-byte block less its 8-byte header; offsets from d count from the end of that header.
  Be16(&b[6], 44);
  uint8_t* d = &b[8];
  // Keeps a zero resolution from dividing by zero in units.
  const int64_t res = w.xres ? w.xres : 1;
  // The product is 64 bits wide so that large pixel counts do not overflow. 64 pixels at 300 dpi
  // with unit 1200 give 64 * 1200 / 300 = 256.
  auto units = [&](int32_t pixels) { return int64_t(pixels) * w.unit / res; };
  // Centres the page on the paper path: a page of 256 units with left 0 starts at (12096 - 256) /
  // 2 = 5920. A page wider than the path would start below zero, hence the lower bound.
  const int64_t x = std::max<int64_t>(0, units(w.left) + (kPaperPathUnits - units(w.pageWidth)) / 2);
  // Line art at 100 dpi with the vendor flag: the scanner reads at 300.
  const uint16_t resField = (w.composition == 5 && w.xres == 100 && w.vendorFlag) ? 300 : w.xres;
  // Only the two resolution fields become 300; res stays 100, so positions and sizes still
  // describe the area that was asked for.
  const uint16_t yField = (w.composition == 5 && w.xres == 100 && w.vendorFlag) ? 300 : w.yres;
  d[0] = w.id;
  Be16(&d[2], resField);
  Be16(&d[4], yField);
  Be32(&d[6], uint32_t(x));
  Be32(&d[10], uint32_t(units(w.top)));
  Be32(&d[14], uint32_t(units(w.width)));
  Be32(&d[18], uint32_t(units(w.length)));
  d[22] = w.brightness;
  d[23] = w.threshold;
  d[24] = w.contrast;
  d[25] = w.composition;
  d[26] = w.bits;
  Be16(&d[27], w.halftone);
  d[29] = w.rifPad;
  d[32] = w.compression;
  d[33] = w.compressionArg;
  // Counted from the block, not from d: this is d[34], the byte after compressionArg.
  b[42] = w.vendorFlag ? 8 : 0;
  return b;
}

WindowSpec CountScanWindow() {
  WindowSpec w;
  w.id = 0;
  w.xres = 300;
  w.yres = 150;
  w.unit = 1200;
  w.width = 64;
  // Measured at xres, not yres: 128 * 1200 / 300 = 512 units, which is 64 lines at 150 dpi.
  w.length = 128;
  w.pageWidth = 64;
  w.brightness = 128;
  w.threshold = 128;
  w.contrast = 4;
  w.composition = 0;
  w.bits = 1;
  return w;
}

WindowBlock StoredWindow(const WindowBlock& read) {
  WindowBlock b = read;
  // Bytes 6 and 7, the descriptor length, are kept as read.
  std::fill_n(b.begin(), 6, 0);
  return b;
}

void MarkReadBuffer(uint8_t* data, uint32_t length) {
  // Also keeps length - 256 from wrapping around. A length of 1200 gives the limit 944 and marks
  // at 256 and 768.
  if (data == nullptr || length < 256) return;
  for (uint32_t at = 256; at < length - 256; at += 512) data[at] = 'j';
}

uint32_t BackOffsetFromServiceData(const uint8_t* d) {
  const uint32_t read = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
  return std::min<uint32_t>(read, kMaxBackOffset);
}

namespace {

// A name that begins with another row's name must come first: with the C row above the CII row, a
// CII device would match the C row.
constexpr ModelRow kModels[] = {
    {"ZERIN", "VZ-5280CII", "ZERIN VZ-5280CII", 1, 1},
    {"ZERIN", "VZ-5280C", "ZERIN VZ-5280C", 1, 0},
    {"ZERIN", "KORVAN", "ZERIN KORVAN", 1, 0},
    {"ZERIN", "VZ-5260", "ZERIN VZ-5260", 0, 0},
};

// A text shorter than the prefix simply does not match, as substr stops at its end.
bool Begins(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

const ModelRow* FindModelByDeviceName(std::string_view name) {
  for (const ModelRow& row : kModels)
    if (Begins(name, row.fullName)) return &row;
  return nullptr;
}

const ModelRow* FindModelByInquiry(std::string_view vendor, std::string_view product) {
  for (const ModelRow& row : kModels)
    if (Begins(vendor, row.vendor) && Begins(product, row.product)) return &row;
  return nullptr;
}

bool IsNewModelName(std::string_view name) { return Begins(name, "ZERIN VZ-5280CII"); }

const char* BridgeModelName(int index) {
  static constexpr const char* kNames[] = {"ZERIN VZ-5280CII SCSI",    "ZERIN VZ-5280C SCSI",     "ZERIN VZ-5260 SCSI",
                                           "ZERIN VZ-5280CII USB",     "ZERIN VZ-5280CII",        "ZERIN VZ-5280C",
                                           "ZERIN VZ-5260/5280C SCSI", "ZERIN VZ-5260/5280C USB", "ZERIN VZ-5260"};
  // The bound 9 is the number of names above; change both together.
  return index >= 0 && index < 9 ? kNames[index] : nullptr;
}

std::string InquiryText(const uint8_t* bytes, size_t n) {
  std::string s(reinterpret_cast<const char*>(bytes), n);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < '!') s.pop_back();
  return s;
}

std::string TrayTip(const std::string& n, bool simulation, const ScannerInfo* s, const std::string& noScanners) {
  if (simulation) return n + " - Simulation mode";
  if (s == nullptr) return n + " - " + noScanners;
  // The kinds 17, 33 and 34 are 0x11, 0x21 and 0x22, so bits 4 to 7 tell the two families apart.
  const uint32_t nibble = (s->kind >> 4) & 0x0F;
  if (nibble == 1) {
    // Adapter 0 is left out: target 5 shows as "SCSI 5", and on adapter 1 as "SCSI 1-5".
    if (s->haId != 0) return n + " - SCSI " + std::to_string(s->haId) + "-" + std::to_string(s->target);
    return n + " - SCSI " + std::to_string(s->target);
  }
  if (nibble == 2) {
    const size_t slash = s->internalName.find_last_of('\\');
    if (slash != std::string::npos) return n + " - STI - " + s->internalName.substr(slash + 1);
    return n + " - STI";
  }
  return n;
}

}  // namespace vz::panel
