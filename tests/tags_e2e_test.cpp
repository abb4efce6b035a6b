// Tags as an application meets them through PixMain: get, set, choices, and a
// round trip through a tag file in an INI file of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "isis/sdkisis.h"
#include "tests/driverdll.h"

namespace {

// Tag numbers fill the low 16 bits of lParam1; the high 16 bits carry an index or a buffer size
// where a request needs one.
constexpr uint16_t kScanType = 0x514;
constexpr uint16_t kXResolution = 0x11A;
constexpr uint16_t kPageSize = 0x50E;

class TagsThroughPixMain : public DriverDllTest {
 protected:
  void SetUp() override {
    DriverDllTest::SetUp();
    // A failed ASSERT in a called function returns only from that function, so each step that
    // later ones depend on is checked here.
    if (HasFatalFailure()) return;
    StartInstance();
    if (HasFatalFailure()) return;
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    iniFile = std::string(dir) + "vz_tags_e2e.ini";
    // A file left by an interrupted run would let old keys pass for saved ones.
    DeleteFileA(iniFile.c_str());
  }
  void TearDown() override {
    DriverDllTest::TearDown();
    DeleteFileA(iniFile.c_str());
  }

  int32_t SetLong(uint16_t tag, int32_t v) {
    // The value itself travels in the pointer argument, not its address; going through intptr_t
    // keeps the sign of a negative value.
    return entry(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(static_cast<intptr_t>(v)));
  }
  int32_t GetLong(uint16_t tag) {
    // A get that answers 0 without writing shows up as this unlikely value.
    int32_t v = -12345;
    EXPECT_EQ(entry(handle, PIX_TAG_GET_LONG, tag, &v), 0);
    return v;
  }
  std::pair<int32_t, int32_t> GetRational(uint16_t tag) {
    int32_t r[2] = {0, 0};
    EXPECT_EQ(entry(handle, PIX_TAG_GET_RATIONAL, tag, r), 0);
    return {r[0], r[1]};
  }
  // True when the tag's choice offers the value (or accepts any value).
  bool Offers(uint16_t tag, int32_t value) {
    uint32_t flags = 0;
    uint16_t count = 0;
    EXPECT_EQ(entry(handle, PIX_CHOICE_GET_FLAGS, tag, &flags), 0);
    EXPECT_EQ(entry(handle, PIX_CHOICE_GET_COUNT, tag, &count), 0);
    for (uint16_t i = 0; i < count; ++i) {
      int32_t v = 0;
      // The choice index goes above the tag: entry 2 of tag 0x514 is asked for as 0x20514.
      EXPECT_EQ(entry(handle, PIX_CHOICE_GET_LONG, tag | (static_cast<uint32_t>(i) << 16), &v), 0);
      if (v == value) return true;
    }
    return false;
  }
  std::string IniValue(const char* key) {
    char buf[256] = {};
    // The default text tells a key that was never written from one saved empty.
    GetPrivateProfileStringA("E2E", key, "<none>", buf, sizeof buf, iniFile.c_str());
    return buf;
  }

  std::string iniFile;
};

TEST_F(TagsThroughPixMain, SetGetChoiceSaveAndRestore) {
  ASSERT_EQ(SetLong(kScanType, 4), 0);
  EXPECT_EQ(GetLong(kScanType), 4);
  EXPECT_TRUE(Offers(kScanType, 4));
  // The driver hands the fraction back reduced: 600/2 is read as 300/1 and saved as plain 300.
  int32_t resolution[2] = {600, 2};
  ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, kXResolution, resolution), 0);
  EXPECT_EQ(GetRational(kXResolution), (std::pair<int32_t, int32_t>{300, 1}));
  ASSERT_EQ(entry(handle, PIX_TAG_SET_ASCII, kPageSize, const_cast<char*>("Legal - 8.5 x 14 in")), 0);
  char page[128] = {};
  // The high word tells the driver the buffer size: 128 gives 0x80050E.
  ASSERT_EQ(entry(handle, PIX_TAG_GET_ASCII, kPageSize | (sizeof page << 16), page), 0);
  // The restored text is later compared with the driver's own answer, not with the text that was
  // set.
  const std::string savedPage = page;

  ASSERT_EQ(entry(handle, PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("E2E"), const_cast<char*>(iniFile.c_str())),
            0);
  EXPECT_EQ(IniValue("ScanType"), "4");
  EXPECT_EQ(IniValue("XResolution"), "300");
  EXPECT_EQ(IniValue("Window"), "<none>");  // not persistent

  // All three tags move away from their saved values, so the checks after the restore can't pass
  // on values that were merely left alone.
  ASSERT_EQ(SetLong(kScanType, 3), 0);
  int32_t other[2] = {200, 1};
  ASSERT_EQ(entry(handle, PIX_TAG_SET_RATIONAL, kXResolution, other), 0);
  ASSERT_EQ(entry(handle, PIX_TAG_SET_ASCII, kPageSize, const_cast<char*>("A4 - 210 x 297 mm")), 0);
  EXPECT_EQ(GetLong(kScanType), 3);

  ASSERT_EQ(entry(handle, PIX_TAG_RESTORE_FILE, reinterpret_cast<uintptr_t>("E2E"), const_cast<char*>(iniFile.c_str())),
            0);
  EXPECT_EQ(GetLong(kScanType), 4);
  EXPECT_EQ(GetRational(kXResolution), (std::pair<int32_t, int32_t>{300, 1}));
  ASSERT_EQ(entry(handle, PIX_TAG_GET_ASCII, kPageSize | (sizeof page << 16), page), 0);
  EXPECT_EQ(std::string(page), savedPage);
}

TEST_F(TagsThroughPixMain, AFailedSaveIsReportedAndMissingTagsRaise) {
  // The path runs through the INI file's name as if it were a folder, so the file can't be
  // created.
  const std::string bad = iniFile + "\\no\\such\\folder\\x.ini";
  const int32_t r =
      entry(handle, PIX_TAG_SAVE_FILE, reinterpret_cast<uintptr_t>("E2E"), const_cast<char*>(bad.c_str()));
  // The error code sits in the answer's high word; both sides are compared as unsigned 16-bit
  // values, where -4500, for example, is 0xEE6C.
  EXPECT_EQ(static_cast<uint32_t>(r) >> 16, static_cast<uint16_t>(PIX_ERR_INIWRITE));
  int32_t v = 0;
  EXPECT_EQ(static_cast<uint32_t>(entry(handle, PIX_TAG_GET_LONG, 0x7FFE, &v)) >> 16,
            static_cast<uint16_t>(PIX_ERR_NOTAG));
  // The visible tags are listed by tag 0.
  int32_t count = 0;
  ASSERT_EQ(entry(handle, PIX_TAG_GET_LENGTH, 0, &count), 0);
  EXPECT_GT(count, 0);
  int32_t first = 0;
  // With index 0 in the high word, tag 0 yields the first listed tag's number.
  ASSERT_EQ(entry(handle, PIX_TAG_GET_LONG, 0, &first), 0);
  EXPECT_EQ(first, 0x600);  // Configurations, the first member
}

// A profile reader that counts the keys asked for and answers from one
// fixed value.
int32_t CountingReader(const char*, const char*, const char* def, char* buffer, int32_t size, void* data) {
  ++*static_cast<int*>(data);
  // Answering with the caller's default acts like a profile without the key; the copy is cut to
  // size - 1 characters and terminated.
  lstrcpynA(buffer, def, size);
  return lstrlenA(buffer);
}

TEST_F(TagsThroughPixMain, ProfilesRestoreOnlyIntoAStartedDriver) {
  SDKDriverLink link{entry, 0, 0, 0};
  // This second instance is created but not started, beside the fixture's started one.
  ASSERT_EQ(entry(0, PIX_DRV_NDRIVER, 0, &link), 0);
  int reads = 0;
  // Not started: refused before anything is read.
  EXPECT_EQ(static_cast<uint32_t>(
                entry(link.hDriver, PIX_TAG_RESTORE_FILEEX, reinterpret_cast<uintptr_t>(&CountingReader), &reads)) >>
                16,
            static_cast<uint16_t>(PIX_ERR_NOTSTARTED));
  EXPECT_EQ(reads, 0);
  // The fixture's handle doesn't refer to this instance, so the test ends it itself.
  EXPECT_EQ(entry(link.hDriver, PIX_DRV_EDRIVER, 0, nullptr), 0);

  // The counter is still 0 here, so any reads counted come from this call.
  EXPECT_EQ(entry(handle, PIX_TAG_RESTORE_FILEEX, reinterpret_cast<uintptr_t>(&CountingReader), &reads), 0);
  EXPECT_GT(reads, 0);
}

}  // namespace
