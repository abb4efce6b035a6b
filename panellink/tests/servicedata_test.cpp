// The service-data read: its command bytes and its numbers.
#include "panellink/servicedata.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(ServiceDataTest, ReadCommandBytes) {
  EXPECT_EQ(ServiceDataCdb(0), (std::array<uint8_t, 10>{0x28, 0x00, 0x8C, 0, 0, 0, 0x00, 0x00, 0x80, 0}));
  EXPECT_EQ(ServiceDataCdb(1)[1], 0x20);
  EXPECT_EQ(ServiceDataCdb(7)[1], 0xE0);
  EXPECT_EQ(ServiceDataCdb(9)[1], 0x20);  // only three bits of unit
}

TEST(ServiceDataTest, NumbersAreUnsignedBigEndian) {
  const uint8_t data[] = {0x00, 0x00, 0x00, 0xC8, 0x80, 0x00, 0x00, 0x01, 0x12,
                          0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA};
  EXPECT_EQ(DecodeServiceData(data), (std::array<uint32_t, 4>{200, 2147483649u, 0x12345678, 0xFFFFFFFF}));
  // Fewer than 16 bytes: what is missing reads as zero.
  EXPECT_EQ(DecodeServiceData(std::span(data, 6)), (std::array<uint32_t, 4>{200, 0x80000000, 0, 0}));
}

}  // namespace
