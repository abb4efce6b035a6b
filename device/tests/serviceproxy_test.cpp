// Serving one SCSI request block from another process's memory: what the
// device is given, what goes back into the sender, and every block that
// must not run.
#include "device/serviceproxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "isis/sdkisis.h"

namespace vz {
namespace {

// The sender's memory: separate regions, each readable and writable only
// within its bounds.
class FakeMemory : public ProxyMemory {
 public:
  void Map(uint64_t base, std::vector<uint8_t> bytes) { regions[base] = std::move(bytes); }
  bool Read(uint64_t address, void* out, size_t size) override {
    std::vector<uint8_t>* r = Find(address, size);
    if (!r) return false;
    std::memcpy(out, r->data() + (address - base), size);
    return true;
  }
  bool Write(uint64_t address, const void* data, size_t size) override {
    std::vector<uint8_t>* r = Find(address, size);
    if (!r || readOnly.count(base)) return false;
    std::memcpy(r->data() + (address - base), data, size);
    return true;
  }
  std::vector<uint8_t>& At(uint64_t b) { return regions.at(b); }
  std::map<uint64_t, std::vector<uint8_t>> regions;
  std::map<uint64_t, bool> readOnly;

 private:
  std::vector<uint8_t>* Find(uint64_t address, size_t size) {
    for (auto& [b, bytes] : regions)
      if (address >= b && address - b + size <= bytes.size()) {
        base = b;
        return &bytes;
      }
    return nullptr;
  }
  uint64_t base = 0;
};

// Records what it was asked and answers with a chosen code; a read fills
// the buffer with `fill` up to `filled` bytes.
class FakeDevice : public ProxyDevice {
 public:
  int32_t Command(const uint8_t* cdb) override { return Take("command", cdb, nullptr, 0); }
  int32_t Read(const uint8_t* cdb, uint8_t* buffer, uint32_t length) override {
    std::memset(buffer, fill, std::min(filled, length));
    return Take("read", cdb, nullptr, length);
  }
  int32_t Write(const uint8_t* cdb, const uint8_t* buffer, uint32_t length) override {
    return Take("write", cdb, buffer, length);
  }
  void SenseOfLastFailure(uint8_t (&sense)[kProxySenseBytes]) override {
    for (size_t i = 0; i < kProxySenseBytes; ++i) sense[i] = static_cast<uint8_t>(0xA0 + i);
  }

  std::string call;
  std::vector<uint8_t> cdbSeen, dataSeen;
  int32_t answer = 0;
  uint8_t fill = 0x5A;
  uint32_t filled = ~0u;

 private:
  int32_t Take(const char* what, const uint8_t* cdb, const uint8_t* data, uint32_t length) {
    call = what;
    cdbSeen.assign(cdb, cdb + kProxyMaxCdb);
    if (data) dataSeen.assign(data, data + length);
    return answer;
  }
};

constexpr uint64_t kBlock = 0x10000, kCdb = 0x20000, kData = 0x30000;

ScsiProxyRequest Request(uint32_t direction, uint32_t cdbLength, uint32_t dataLength) {
  ScsiProxyRequest r{};
  r.size = sizeof r;
  r.direction = direction;
  r.cdbLength = cdbLength;
  r.cdbAddress = kCdb;
  r.dataLength = dataLength;
  r.dataAddress = kData;
  r.status = 0;
  return r;
}

struct Sender {
  FakeMemory memory;
  explicit Sender(const ScsiProxyRequest& r, std::vector<uint8_t> cdb = {0x12, 0, 0, 0, 36, 0},
                  std::vector<uint8_t> data = std::vector<uint8_t>(36, 0xEE)) {
    std::vector<uint8_t> block(sizeof r);
    std::memcpy(block.data(), &r, sizeof r);
    memory.Map(kBlock, block);
    memory.Map(kCdb, std::move(cdb));
    memory.Map(kData, std::move(data));
  }
  ScsiProxyRequest Block() {
    ScsiProxyRequest r;
    std::memcpy(&r, memory.At(kBlock).data(), sizeof r);
    return r;
  }
};

TEST(ServiceProxy, DataInRunsAndTheDataAndBlockGoBack) {
  Sender s(Request(kProxyDataIn, 6, 36));
  FakeDevice device;
  ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
  EXPECT_EQ(device.call, "read");
  EXPECT_EQ(device.cdbSeen[0], 0x12);
  EXPECT_EQ(s.memory.At(kData), std::vector<uint8_t>(36, 0x5A));
  const ScsiProxyRequest back = s.Block();
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.sense[0], 0);
}

TEST(ServiceProxy, AFailedReadReportsItsCodeAndSenseAndReturnsWhatWasRead) {
  Sender s(Request(kProxyDataIn, 6, 36));
  FakeDevice device;
  device.answer = PIX_ERR_CHECKCONDITION;
  device.filled = 10;
  ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
  const ScsiProxyRequest back = s.Block();
  EXPECT_EQ(back.status, PIX_ERR_CHECKCONDITION);
  for (size_t i = 0; i < kProxySenseBytes; ++i) EXPECT_EQ(back.sense[i], 0xA0 + i);
  // The buffer is reserved zeroed: the ten bytes read, then zeros.
  std::vector<uint8_t> expected(36, 0);
  std::fill_n(expected.begin(), 10, 0x5A);
  EXPECT_EQ(s.memory.At(kData), expected);
}

TEST(ServiceProxy, AShortCommandIsNeverReadPastWhatTheSenderGave) {
  // READ(10) whose sender gave only six bytes, in a region of exactly six.
  Sender s(Request(kProxyDataIn, 6, 36), {0x28, 0, 0x11, 0x22, 0x33, 0x44});
  FakeDevice device;
  ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
  EXPECT_EQ(device.call, "read");
  EXPECT_EQ(device.cdbSeen, (std::vector<uint8_t>{0x28, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ServiceProxy, DataOutSendsTheSendersBytes) {
  Sender s(Request(kProxyDataOut, 10, 4), {0x2A, 0, 0, 0, 0, 0, 0, 0, 4, 0}, {1, 2, 3, 4});
  FakeDevice device;
  ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
  EXPECT_EQ(device.call, "write");
  EXPECT_EQ(device.dataSeen, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(s.Block().status, 0);
}

TEST(ServiceProxy, AnyOtherDirectionOrNoDataRunsWithoutData) {
  for (uint32_t direction : {0u, 0x18u, kProxyDataIn, kProxyDataOut}) {
    SCOPED_TRACE(direction);
    Sender s(Request(direction, 6, direction == kProxyDataIn || direction == kProxyDataOut ? 0 : 36),
             {0, 0, 0, 0, 0, 0});
    FakeDevice device;
    ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
    EXPECT_EQ(device.call, "command");
    EXPECT_EQ(s.memory.At(kData), std::vector<uint8_t>(36, 0xEE));
  }
}

// Blocks that must not reach the device: each reports an error status with
// zero sense and leaves the sender's data alone.
TEST(ServiceProxy, BlocksThatCannotRunNeverReportSuccess) {
  struct Case {
    const char* name;
    ScsiProxyRequest request;
    int32_t status;
  };
  auto with = [](ScsiProxyRequest r, auto change) {
    change(r);
    return r;
  };
  const Case cases[] = {
      {"no command bytes", Request(kProxyDataIn, 0, 36), PIX_ERR_PARAM},
      {"command longer than any group", Request(kProxyDataIn, 17, 36), PIX_ERR_PARAM},
      {"command beyond the sender's memory", Request(kProxyDataIn, 12, 36), PIX_ERR_PARAM},
      {"command at an unmapped address", with(Request(kProxyDataIn, 6, 36), [](auto& r) { r.cdbAddress = 0x99; }),
       PIX_ERR_PARAM},
      {"data out of unreadable memory", with(Request(kProxyDataOut, 6, 36), [](auto& r) { r.dataAddress = 0x99; }),
       PIX_ERR_PARAM},
      {"data-out longer than the buffer", Request(kProxyDataOut, 6, 37), PIX_ERR_PARAM},
      {"data-in beyond the bound", Request(kProxyDataIn, 6, kProxyMaxData + 1), PIX_ERR_MEMORY},
      {"data-out of 4 GiB", Request(kProxyDataOut, 6, 0xFFFFFFFFu), PIX_ERR_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sender s(c.request);
    FakeDevice device;
    ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
    EXPECT_EQ(device.call, "");
    const ScsiProxyRequest back = s.Block();
    EXPECT_EQ(back.status, c.status);
    EXPECT_EQ(back.sense[0], 0);
    EXPECT_EQ(s.memory.At(kData), std::vector<uint8_t>(36, 0xEE));
  }
}

TEST(ServiceProxy, ReadDataThatCannotReachTheSenderIsAFailure) {
  ScsiProxyRequest request = Request(kProxyDataIn, 6, 36);
  request.dataAddress = 0x99;
  Sender s(request);
  FakeDevice device;
  ASSERT_TRUE(ServeScsiProxyRequest(s.memory, device, kBlock));
  EXPECT_EQ(device.call, "read");
  EXPECT_EQ(s.Block().status, PIX_ERR_PARAM);
}

TEST(ServiceProxy, ABlockThatCannotBeReadOrWrittenBackIsNotServed) {
  FakeDevice device;
  Sender unmapped(Request(kProxyDataIn, 6, 36));
  EXPECT_FALSE(ServeScsiProxyRequest(unmapped.memory, device, 0x77));
  EXPECT_EQ(device.call, "");

  Sender readOnly(Request(kProxyDataIn, 6, 36));
  readOnly.memory.readOnly[kBlock] = true;
  EXPECT_FALSE(ServeScsiProxyRequest(readOnly.memory, device, kBlock));
}

}  // namespace
}  // namespace vz
