// A driver on the real framework whose device delivers known pages: duplex
// sheets of line art, grey or colour (PAGESCRIPT_MODE "lineart", "grey",
// "colour"), PAGESCRIPT_SHEETS sheets, lines padded to 4 bytes as the
// model's feature table says, colour as three line planes, each page in
// pieces of a few lines. PAGESCRIPT_FAIL=n
// ends the n-th side (1-based) with a read error, PAGESCRIPT_HANG=n makes
// its first read hang, as a device whose command never completes. The capture
// client's tests scan from it through PixMain.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkmsg.h"
#include "sdklib/sdkscantags.h"
#include "tags/featuretable.h"
#include "tags/tagmembers.h"
#include "tests/pagepattern.h"

namespace {

namespace tag = sdk::tag;
using namespace pagepattern;

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

class PageScriptDriver : public SDKBaseClassC {
 public:
  // The model's own tags and feature table, so that the driver starts as
  // the real one does; the scan reads its settings from m_tags below.
  SDKTagMembersC m_TagMembers{m_Tags};

  PageScriptDriver() {
    const char* mode = std::getenv("PAGESCRIPT_MODE");
    const std::string m = mode ? mode : "grey";
    m_samples = m == "colour" ? 3 : 1;
    m_bits = m == "lineart" ? 1 : 8;
    m_sidesLeft = 2 * EnvNumber("PAGESCRIPT_SHEETS", 2);
    m_failSide = EnvNumber("PAGESCRIPT_FAIL", 0);
    m_hangSide = EnvNumber("PAGESCRIPT_HANG", 0);
    m_tags = {{tag::kScanType, tag::kScanDuplexFront},
              {tag::kFeeder, tag::kFeederPresent},
              {tag::kNoPageTimeout, 250},
              {tag::kImageWidth, kWidth},
              {tag::kImageLength, kLength},
              {tag::kBitsPerSample, m_bits},
              {tag::kSamplesPerPixel, m_samples},
              {tag::kCompression, 1},
              {tag::kPhotometric, m_samples == 3 ? 2
                                  : m_bits == 1  ? 0
                                                 : 1},
              {tag::kPlanarConfiguration, tag::kPlanarLinePlanes},
              {tag::kXResolution, kDpi},
              {tag::kYResolution, kDpi}};
  }

  const SDKDefaultRow* GetDefaultTagTable() override { return GetVZ5280FeatureTable(); }
  bool ScanTagHas(uint16_t t) override { return m_tags.count(t) != 0; }
  int32_t ScanTagGet(uint16_t t, int32_t fallback) override {
    const auto it = m_tags.find(t);
    return it == m_tags.end() ? fallback : it->second;
  }
  void ScanTagGetRational(uint16_t t, int32_t* n, int32_t* d) override {
    *n = ScanTagGet(t, 0);
    *d = 1;
  }
  // The device's format is fixed: what the application side hands back does
  // not change what it sends.
  void ScanTagSet(uint16_t, int32_t, bool) override {}
  void ScanTagSetRational(uint16_t, int32_t, int32_t, bool) override {}
  void ScanTagSetAscii(uint16_t, const char*, bool) override {}

  int32_t ScanBatchStart(uint32_t) override { return m_sidesLeft > 0 ? 0 : PIX_ERR_NOPAGE; }
  bool ScanPageLoaded(uint32_t) override { return m_sidesLeft > 0; }
  int32_t ScanPageStart(uint32_t) override {
    if (m_sidesLeft <= 0) return PIX_ERR_NOPAGE;
    --m_sidesLeft;
    ++m_side;
    m_line = 0;
    return 0;
  }
  int32_t ScanForwardTags(uint32_t flags) override {
    const int32_t r = SDKBaseClassC::ScanForwardTags(flags);
    QueueScanMessage(std::make_unique<SDKMsgTagLongC>(TAG_LASTPAGE_SIDE, (m_side - 1) % 2));
    return r;
  }
  int32_t ScanReadFirstData(uint32_t, SDKMsgC**) override { return 0; }
  int32_t ScanReadData(uint32_t, SDKMsgC** msg) override {
    // A hung device: the read does not come back (for long).
    if (m_side == m_hangSide) std::this_thread::sleep_for(std::chrono::seconds(60));
    if (m_side == m_failSide && m_line > kLength / 2) return PIX_ERR_FEEDINGJAM;
    const uint32_t plane = ((kWidth * m_bits + 7) / 8 + 3) / 4 * 4;
    const uint32_t lineBytes = plane * m_samples;
    const uint32_t lines = std::min<uint32_t>(kPieceLines, kLength - m_line);
    SDKMsgDataPtr data = CreateDataMessage(lines * lineBytes);
    uint8_t* out = data->GetData();
    std::memset(out, 0xEE, lines * lineBytes);  // padding the client must not show
    const int side = m_side - 1;
    for (uint32_t l = 0; l < lines; ++l, ++m_line) {
      uint8_t* line = out + l * lineBytes;
      if (m_bits == 1) {
        std::memset(line, 0, (kWidth + 7) / 8);
        for (uint32_t x = 0; x < kWidth; ++x)
          if (Dark(x, m_line, side)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        continue;
      }
      for (int s = 0; s < m_samples; ++s)
        for (uint32_t x = 0; x < kWidth; ++x) line[s * plane + x] = Sample(x, m_line, side, m_samples == 3 ? s : 0);
    }
    *msg = data.release();
    return m_line >= kLength ? PIX_ERR_ENDZONE : 0;
  }

 private:
  static constexpr uint32_t kPieceLines = 7;
  std::map<uint16_t, int32_t> m_tags;
  int32_t m_samples = 1, m_bits = 8;
  int m_sidesLeft = 0, m_side = 0, m_failSide = 0, m_hangSide = 0;
  uint32_t m_line = 0;
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new PageScriptDriver; }
