// The stand-in image-processing drivers chained as a filter chain would run
// them, ending in a recording driver.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/imaging/g4codec.h"
#include "platform/imaging/rotate.h"
#include "platform/isisfilter/drivers.h"

namespace vz::isisfilter {
namespace {

// What reached the end of the chain, kept by kind and in order of arrival. Any message that is not
// a long, a rational or data lands in levels, so comparing levels as a whole also shows that
// nothing unexpected was sent.
struct Received {
  std::vector<std::pair<uint16_t, intptr_t>> longs;
  std::vector<std::pair<uint16_t, std::pair<int32_t, int32_t>>> rationals;
  std::vector<uint8_t> data;
  std::vector<uint32_t> levels;  // stack, page and zone messages in order
};
// Recorder has no object of its own to write to, so the current chain is found through this
// pointer. Only one Chain may exist at a time.
Received* g_received = nullptr;

// Stands at the end of the chain as an ordinary driver entry. It answers 0 to everything, so any
// error a test sees comes from a driver before it.
int32_t Recorder(uintptr_t, uint32_t message, uintptr_t lParam1, void* lParam2) {
  switch (message) {
    case PIX_TAG_SET_LONG:
      // For a long tag the value travels in the pointer argument itself; nothing is dereferenced.
      g_received->longs.emplace_back(uint16_t(lParam1), reinterpret_cast<intptr_t>(lParam2));
      break;
    case PIX_TAG_SET_RATIONAL: {
      const auto* v = static_cast<const int32_t*>(lParam2);
      g_received->rationals.push_back({uint16_t(lParam1), {v[0], v[1]}});
      break;
    }
    case PIX_DRV_DATA: {
      const auto* p = static_cast<const uint8_t*>(lParam2);
      // Only the low 16 bits of lParam1 are the byte count. The bytes are copied at once because
      // the buffer belongs to the sender.
      g_received->data.insert(g_received->data.end(), p, p + (lParam1 & 0xFFFF));
      break;
    }
    default: g_received->levels.push_back(message);
  }
  return 0;
}

// Drivers opened, started and linked in order, the recorder last.
class Chain {
 public:
  Chain() { g_received = &received; }
  ~Chain() {
    for (auto& link : links) link.pEntry(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr);
    // Cleared after the drivers are closed, so that a message sent on while closing would still
    // find its record.
    g_received = nullptr;
  }
  // Opens a driver, starts it and makes it the successor of the one added before. The open call
  // fills in hDriver, which every later call to that driver needs. A failed ASSERT leaves only
  // this method, not the test that called it.
  void Add(SDKEntryProc entry, uintptr_t parameter = 0) {
    SDKDriverLink link{entry, 0, 0, 0};
    ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, parameter, &link), 0);
    ASSERT_NE(link.hDriver, 0u);
    ASSERT_EQ(entry(link.hDriver, PIX_DRV_SDRIVER, parameter, nullptr), 0);
    // link is a local here, so the address is good only for the duration of this call.
    if (!links.empty()) Send(links.back(), PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&link), nullptr);
    links.push_back(link);
  }
  // Puts the recorder behind the last driver. Call it once after the last Add and before any
  // message; with no driver added there is no last link. The recorder link is static, so it
  // outlives each chain.
  void End() {
    static SDKDriverLink recorder{&Recorder, 0, 1, 0};
    Send(links.back(), PIX_DRV_SETNEXT, reinterpret_cast<uintptr_t>(&recorder), nullptr);
  }
  int32_t ToFirst(uint32_t message, uintptr_t lParam1 = 0, void* lParam2 = nullptr) {
    return Send(links.front(), message, lParam1, lParam2);
  }
  int32_t Long(uint16_t tag, intptr_t value) { return ToFirst(PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(value)); }
  int32_t Rational(uint16_t tag, int32_t n, int32_t d) {
    int32_t v[2] = {n, d};
    return ToFirst(PIX_TAG_SET_RATIONAL, tag, v);
  }
  // Feeds the bytes in pieces and stops at the first negative answer. 250 bytes with a piece of
  // 100 go out as 100, 100 and 50. piece must be above 0, or the loop would not advance.
  int32_t Data(const std::vector<uint8_t>& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      if (int32_t r = ToFirst(PIX_DRV_DATA, n, const_cast<uint8_t*>(bytes.data() + at)); r < 0) return r;
    }
    return 0;
  }
  // Opens stack, page and zone from the outside in and stops at the first refusal. Page tags and
  // data come after it. Each message gets its own empty link structure for the driver to answer
  // in.
  int32_t StartZone() {
    for (uint32_t m : {PIX_DRV_NSTACK, PIX_DRV_NPAGE, PIX_DRV_NZONE}) {
      SDKDriverLink answer{};
      if (int32_t r = ToFirst(m, 0, &answer); r < 0) return r;
    }
    return 0;
  }
  // Closes from the inside out. All three messages are sent even after a failure, and the first
  // error is the one returned.
  int32_t EndZone() {
    int32_t result = 0;
    for (uint32_t m : {PIX_DRV_EZONE, PIX_DRV_EPAGE, PIX_DRV_ESTACK})
      if (int32_t r = ToFirst(m); r < 0 && result == 0) result = r;
    return result;
  }
  // The first value recorded for the tag, or -1 if it never reached the recorder; tests use -1 to
  // show that a tag was dropped.
  intptr_t LongOut(uint16_t tag) const {
    for (auto& [t, v] : received.longs)
      if (t == tag) return v;
    return -1;
  }

  Received received;

 private:
  static int32_t Send(const SDKDriverLink& l, uint32_t m, uintptr_t a, void* b) { return l.pEntry(l.hDriver, m, a, b); }
  std::vector<SDKDriverLink> links;
};

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(std::string(VZ_PLATFORM_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

imaging::Raster Page() {
  const auto pbm = ReadFile("g4page.pbm");
  imaging::Raster page;
  page.width = 2600;
  page.height = 48;
  page.stride = 325;
  // The last 325 * 48 bytes are the raster, so the header before them need not be parsed; 2600
  // pixels at one bit each make 325 bytes per line.
  page.bytes.assign(pbm.end() - 325 * 48, pbm.end());
  return page;
}

// The two resolutions differ on purpose of the check: after a quarter turn they have to arrive
// exchanged, which equal values could not show.
void SendPageTags(Chain& chain, int32_t compression, int32_t orientation) {
  chain.Long(TAG_IMAGEWIDTH, 2600);
  chain.Long(TAG_IMAGELENGTH, 48);
  chain.Long(TAG_BITSPERSAMPLE, 1);
  chain.Long(TAG_SAMPLESPERPIXEL, 1);
  chain.Long(TAG_COMPRESSION, compression);
  chain.Long(TAG_ORIENTATION, orientation);
  chain.Rational(TAG_XRESOLUTION, 300, 1);
  chain.Rational(TAG_YRESOLUTION, 200, 1);
}

TEST(FilterDrivers, G4PageDecodedByTheChainAndTurnedUpright) {
  Chain chain;  // "G42RUN|RUN2RAS|PIXROT,1"
  chain.Add(&FilterPixMain<G4ToRunsDriver>);
  chain.Add(&FilterPixMain<RunsToRasterDriver>);
  chain.Add(&FilterPixMain<RotateDriver>, 1);
  chain.End();
  ASSERT_EQ(chain.StartZone(), 0);
  // Orientation 2 comes out as one clockwise quarter turn; the next test sends 4 and gets three.
  SendPageTags(chain, COMPRESSION_G4, 2);
  // Pieces of 100 bytes split the code stream without regard to where codes or lines end, so the
  // decoder has to carry its state from one piece to the next.
  ASSERT_EQ(chain.Data(ReadFile("g4page.g4"), 100), 0);
  ASSERT_EQ(chain.EndZone(), 0);

  const Received& got = chain.received;
  EXPECT_EQ(got.levels, (std::vector<uint32_t>{PIX_DRV_NSTACK, PIX_DRV_NPAGE, PIX_DRV_NZONE, PIX_DRV_EZONE,
                                               PIX_DRV_EPAGE, PIX_DRV_ESTACK}));
  EXPECT_EQ(chain.LongOut(TAG_COMPRESSION), COMPRESSION_NONE);
  EXPECT_EQ(chain.LongOut(TAG_IMAGEWIDTH), 48);
  EXPECT_EQ(chain.LongOut(TAG_IMAGELENGTH), 2600);
  EXPECT_EQ(chain.LongOut(TAG_ORIENTATION), -1) << "the page leaves upright";
  ASSERT_EQ(got.rationals.size(), 2u);
  EXPECT_EQ(got.rationals[0], (std::pair<uint16_t, std::pair<int32_t, int32_t>>{TAG_XRESOLUTION, {200, 1}}));
  EXPECT_EQ(got.rationals[1], (std::pair<uint16_t, std::pair<int32_t, int32_t>>{TAG_YRESOLUTION, {300, 1}}));
  EXPECT_EQ(got.data, imaging::RotateClockwise(Page(), 1).bytes);
}

TEST(FilterDrivers, RotationOfACompressedPageStaysCompressed) {
  Chain chain;  // "PIXROT"
  chain.Add(&FilterPixMain<RotateDriver>);
  chain.End();
  ASSERT_EQ(chain.StartZone(), 0);
  SendPageTags(chain, COMPRESSION_G4, 4);
  ASSERT_EQ(chain.Data(ReadFile("g4page.g4"), 397), 0);
  ASSERT_EQ(chain.EndZone(), 0);

  EXPECT_EQ(chain.LongOut(TAG_COMPRESSION), COMPRESSION_G4);
  ASSERT_EQ(chain.LongOut(TAG_IMAGEWIDTH), 48);
  // The output is decoded with the new width of 48 and compared as pixels, so the exact coding and
  // padding of the turned page do not matter.
  const imaging::G4Result back = imaging::DecodeG4(chain.received.data, 48);
  EXPECT_EQ(back.status, imaging::G4Status::Ok);
  EXPECT_EQ(imaging::RasterFromRuns(back.image), imaging::RotateClockwise(Page(), 3).bytes);
}

TEST(FilterDrivers, DamagedDataFailsTheZoneEnd) {
  Chain chain;
  chain.Add(&FilterPixMain<G4ToRunsDriver>);
  chain.Add(&FilterPixMain<RunsToRasterDriver>);
  chain.End();
  ASSERT_EQ(chain.StartZone(), 0);
  SendPageTags(chain, COMPRESSION_G4, 1);
  // The result is left unchecked because the failure has to show at the zone end. The first 1 bit
  // codes a whole white line and the zeros after it are no valid code; even that one good line
  // must not reach the recorder.
  chain.Data({0x80, 0x00, 0x00, 0xFF}, 4);
  EXPECT_EQ(chain.EndZone(), PIX_ERR_PARAM);
  EXPECT_TRUE(chain.received.data.empty());
}

}  // namespace
}  // namespace vz::isisfilter
