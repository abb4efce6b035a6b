// A real filter chain under Wine: the image-processing drivers loaded by
// name through the default-driver library, the end of the chain found by
// walking the next links, a G4 page sent through a zone.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging/g4codec.h"
#include "platform/imaging/rotate.h"
#include "platform/isisrt.h"

namespace {

struct Collected {
  std::vector<std::pair<uint16_t, intptr_t>> longs;
  std::vector<uint8_t> data;
  int zones = 0;
};
// Global because the runtime calls Collector as a plain function; the test empties it before
// building the chain.
Collected g_collected;
// Only its address matters: it serves as a driver handle that is not zero.
int g_instance = 0;

// The end of the chain: keeps what reaches it.
int32_t Collector(uintptr_t, uint32_t message, uintptr_t lParam1, void* lParam2) {
  switch (message) {
    case PIX_DRV_NDRIVER:
      static_cast<SDKDriverLink*>(lParam2)->hDriver = reinterpret_cast<uintptr_t>(&g_instance);
      return 0;
    case PIX_DRV_NZONE: ++g_collected.zones; return 0;
    case PIX_TAG_SET_LONG:
      g_collected.longs.emplace_back(uint16_t(lParam1), reinterpret_cast<intptr_t>(lParam2));
      return 0;
    case PIX_DRV_DATA: {
      const auto* p = static_cast<const uint8_t*>(lParam2);
      // The byte count is the low 16 bits of lParam1, so the upper bits must be masked off.
      g_collected.data.insert(g_collected.data.end(), p, p + (lParam1 & 0xFFFF));
      return 0;
    }
    default: return PixDefaultMessage(0, message, lParam1, lParam2);
  }
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(std::string(VZ_PLATFORM_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t Send(const SDKDriverLink& l, uint32_t m, uintptr_t a, void* b) { return l.pEntry(l.hDriver, m, a, b); }

// Gives the first value recorded for the tag, or -1 when it never arrived.
intptr_t LongOut(uint16_t tag) {
  for (auto& [t, v] : g_collected.longs)
    if (t == tag) return v;
  return -1;
}

TEST(PixChain, G4PageDecodedAndRotatedByDriversOpenedByName) {
  g_collected = {};
  int32_t error = 0;
  const uintptr_t end = PixMakeDriver(&Collector, &error);
  ASSERT_NE(end, 0u);
  ASSERT_EQ(PixStartDriver(end, 0), 0);
  const uintptr_t chain = PixOpenChain("G42RUN|RUN2RAS|PIXROT,1", &error);
  ASSERT_NE(chain, 0u) << error;

  // Append the collector: follow the next links to the last driver.
  SDKDriverLink last = *reinterpret_cast<const SDKDriverLink*>(chain);
  int members = 1;
  for (;;) {
    // A zero hDriver in the answer marks the end of the chain, so last keeps the final driver. The
    // count starts at 1 because the walk begins on the first one.
    SDKDriverLink next{};
    ASSERT_EQ(Send(last, PIX_DRV_GETNEXT, 0, &next), 0);
    if (!next.hDriver) break;
    last = next;
    ++members;
  }
  EXPECT_EQ(members, 3);
  ASSERT_EQ(Send(last, PIX_DRV_SETNEXT, end, nullptr), 0);

  const uintptr_t zone = PixStartZone(chain, &error);
  ASSERT_NE(zone, 0u);
  SDKDriverLink entry{};
  ASSERT_EQ(PixZoneEntry(zone, &entry), 0);
  // The value travels in the pointer argument itself and is not an address; Collector casts it
  // back the same way.
  auto tag = [&](uint16_t t, intptr_t v) { Send(entry, PIX_TAG_SET_LONG, t, reinterpret_cast<void*>(v)); };
  tag(256, 2600);
  tag(257, 48);
  tag(258, 1);
  tag(277, 1);
  tag(259, 4);
  tag(274, 2);
  std::vector<uint8_t> g4 = ReadFile("g4page.g4");
  ASSERT_EQ(g4.size(), 397u);
  // The 397 bytes go in as pieces of 128, 128, 128 and 13, so the decoder has to carry its state
  // from one piece to the next.
  for (std::size_t at = 0; at < g4.size(); at += 128)
    ASSERT_EQ(PixZoneData(zone, g4.data() + at, uint16_t(std::min<std::size_t>(128, g4.size() - at))), 0);
  ASSERT_EQ(PixEndZone(zone), 0);

  // Unlink the collector, close the chain, then the collector.
  ASSERT_EQ(Send(last, PIX_DRV_SETNEXT, 0, nullptr), 0);
  EXPECT_EQ(PixCloseDriver(chain), 0);
  EXPECT_EQ(PixCloseDriver(end), 0);

  EXPECT_EQ(g_collected.zones, 1);
  EXPECT_EQ(LongOut(259), 1);
  // The page went in 2600 wide and 48 high; after a quarter turn the two values have changed
  // places.
  EXPECT_EQ(LongOut(256), 48);
  EXPECT_EQ(LongOut(257), 2600);
  const auto pbm = ReadFile("g4page.pbm");
  vz::imaging::Raster page;
  page.width = 2600;
  page.height = 48;
  page.stride = 325;
  // A line of 2600 pixels is 325 bytes. Counting 325 * 48 bytes back from the end skips the file's
  // header without parsing it.
  page.bytes.assign(pbm.end() - 325 * 48, pbm.end());
  EXPECT_EQ(g_collected.data, vz::imaging::RotateClockwise(page, 1).bytes);
}

TEST(PixChain, AChainWithAMissingDriverIsRefusedWhole) {
  int32_t error = 0;
  // The first driver is one the test above opens, so the unknown second name alone must bring the
  // whole chain down.
  EXPECT_EQ(PixOpenChain("PIXROT,1|NOSUCHFILTER", &error), 0u);
  EXPECT_EQ(error, PIX_ERR_PARAM);
  EXPECT_EQ(PixOpenChain("", &error), 0u);
  EXPECT_EQ(error, PIX_ERR_PARAM);
}

}  // namespace
