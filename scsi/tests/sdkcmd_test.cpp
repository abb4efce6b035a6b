/*
 * Checks how command blocks lay out their fields, read and write them, and print themselves. The
 * fields of a block are members that attach themselves to it as they are constructed, and
 * InitializeBlock then places them and writes their defaults. Most tests compare the resulting
 * bytes. The dump and warning tests compare trace lines, which reach them through a global sink,
 * so where the capture is declared relative to the block decides which lines are seen.
 */
#include "scsi/sdkcmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

struct Line {
  int32_t category;
  std::string text;
};
// Global because the sink is a plain function pointer, which cannot carry an object along.
// TraceCapture empties it for each use.
std::vector<Line> g_lines;
void Capture(int32_t category, const char* text) { g_lines.push_back({category, text}); }

// Installs the capturing sink for one test and restores the previous one.
class TraceCapture {
 public:
  // Clearing here drops lines left by an earlier capture, so a test can index from 0.
  TraceCapture() : m_previous(SetCmdTraceSink(&Capture)) { g_lines.clear(); }
  ~TraceCapture() { SetCmdTraceSink(m_previous); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& l : g_lines) out.push_back(l.text);
    return out;
  }

 private:
  CmdTraceSinkFn m_previous;
};

// The six-byte block with a three-bit field in byte 1.
class LunBlock : public SDKCmdC {
 public:
  // Declaration order is byte order. The bit field takes no byte of its own but shares the
  // container before it, so seven fields make six bytes.
  CmdByte opCode{*this, "ucOpCode", 0x12};
  CmdBitfield bits{*this};
  CmdBits lun{*this, "LUN", 0xE0, 0};
  CmdByte page{*this, "ucPageCode"};
  CmdByte reserved{*this, "ucReserved"};
  CmdByte length{*this, "ucAllocationLength", 36};
  CmdReserved control{*this, "reserved_507", 1};
  // Must run in the constructor body, when all the field members exist and have attached
  // themselves.
  LunBlock() { InitializeBlock("LunBlock"); }
};

std::vector<uint8_t> BytesOf(const SDKCmdC& block) {
  auto span = block.Bytes();
  return {span.begin(), span.end()};
}

TEST(SdkCmdLayout, FieldsLayOutInDeclarationOrderWithDefaults) {
  LunBlock block;
  EXPECT_EQ(block.GetSize(), 6u);
  EXPECT_STREQ(block.GetName(), "LunBlock");
  EXPECT_THAT(BytesOf(block), ElementsAre(0x12, 0x00, 0x00, 0x00, 0x24, 0x00));

  // Mask 0xE0 starts at bit 5, so the value 1 is stored as 0x20.
  EXPECT_EQ(block.lun.Set(1), 1u);
  EXPECT_THAT(BytesOf(block), ElementsAre(0x12, 0x20, 0x00, 0x00, 0x24, 0x00));
  EXPECT_EQ(block.lun.Get(), 1);
}

class Wide : public SDKCmdC {
 public:
  // Widths are 2, 3, 4 and 1 bytes, which add up to the 10 the test expects. The default 5 of the
  // field with mask 0x70 is stored as 0x50.
  CmdWord word{*this, "w"};
  CmdTriple triple{*this, "t"};
  CmdDword dword{*this, "d"};
  CmdBitfield container{*this};
  CmdBits low{*this, "low", 0x0F};
  CmdBits mid{*this, "mid", 0x70, 5};
  Wide() { InitializeBlock("Wide"); }
};

TEST(SdkCmdFields, MultiByteValuesAreBigEndianAndTruncatedToTheirWidth) {
  Wide block;
  EXPECT_EQ(block.GetSize(), 10u);
  EXPECT_EQ(block.word.Set(0x1234), 0x1234u);
  // Only the low three bytes fit, so 0x12 is dropped and 34 56 78 is stored.
  block.triple.Set(0x12345678);
  block.dword.Set(0xCAFEBABE);
  EXPECT_THAT(BytesOf(block), ElementsAre(0x12, 0x34, 0x34, 0x56, 0x78, 0xCA, 0xFE, 0xBA, 0xBE, 0x50));
  EXPECT_EQ(block.word.Get(), 0x1234);
  EXPECT_EQ(block.triple.Get(), 0x345678u);
  EXPECT_EQ(block.dword.Get(), 0xCAFEBABEu);

  block.word.Set(0x1ABCD);
  EXPECT_EQ(block.word.Get(), 0xABCD);
}

TEST(SdkCmdFields, SetBitsTouchesOnlyItsMask) {
  Wide block;
  // The default of "mid" (5) was ORed in after the container was cleared.
  EXPECT_EQ(block.container.Get(), 0x50);
  // Writing the container replaces the bits of both fields. From 0xA0 the low field then fills
  // bits 0-3 to give 0xAF, and the middle field reads (0xA0 & 0x70) >> 4 = 2.
  block.container.Set(0xA0);
  block.low.Set(0xFF);
  EXPECT_EQ(block.container.Get(), 0xAF);
  EXPECT_EQ(block.low.Get(), 0x0F);
  EXPECT_EQ(block.mid.Get(), 0x2);

  block.mid.Set(0x7);  // value 7 into bits 4-6; bit 7 and the low nibble stay
  EXPECT_EQ(block.container.Get(), 0xFF);
  // 9 shifted by four is 0x90; masked with 0x70 it leaves 0x10, and together with the untouched
  // 0x8F this gives 0x9F.
  block.mid.Set(0x9);  // only the bits that fit the mask land
  EXPECT_EQ(block.container.Get(), 0x9F);
}

// For an unbroken run of bits the entry is the position of the lowest one, so 0x70 gives 4. The
// value 99 marks masks that cannot be used: zero, or set bits with a gap between them, such as
// 0xA0.
TEST(SdkCmdFields, MaskShiftTableFollowsTheContiguousRunRule) {
  struct Case {
    uint8_t mask;
    uint8_t shift;
  };
  const Case cases[] = {{0x0F, 0},  {0x20, 5},  {0x70, 4},  {0xE0, 5},  {0x80, 7}, {0xFF, 0}, {0x01, 0},
                        {0x00, 99}, {0x05, 99}, {0x81, 99}, {0xA0, 99}, {0xFE, 1}, {0x7E, 1}};
  for (const auto& c : cases) EXPECT_EQ(MaskShiftTable[c.mask], c.shift) << "mask " << int(c.mask);
}

class GappedMask : public SDKCmdC {
 public:
  CmdBitfield container{*this};
  // Mask 0x05 has a gap at bit 1, which the next field uses. Its default of 1 must not reach the
  // container.
  CmdBits gapped{*this, "gapped", 0x05, 1};
  CmdBits good{*this, "good", 0x02, 1};
  GappedMask() { InitializeBlock("GappedMask"); }
};

TEST(SdkCmdFields, RejectedMaskWarnsReadsZeroAndWritesNothing) {
  // Installed before the block is built, because the warning is issued during construction.
  TraceCapture trace;
  GappedMask block;
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].category, 0);
  EXPECT_EQ(g_lines[0].text, "WARNING: Problem initializing CMD GappedMask");

  // The rejected mask is stored as 0, which is why reads give 0 and writes change nothing. With
  // 0x05 still in place, Set(0) below would turn 0xFF into 0xFA.
  EXPECT_EQ(block.gapped.GetMask(), 0);
  EXPECT_EQ(block.container.Get(), 0x02);  // only the good field's default
  block.container.Set(0xFF);
  EXPECT_EQ(block.gapped.Get(), 0);
  block.gapped.Set(0);
  EXPECT_EQ(block.container.Get(), 0xFF);

  // Initialize itself reports the rejection with 99.
  EXPECT_EQ(block.Initialize("again"), 99);
}

class LeadingBit : public SDKCmdC {
 public:
  // No container precedes this field, so there is no byte it could share. It is rejected like a
  // bad mask, and the byte after it becomes offset 0.
  CmdBits orphan{*this, "orphan", 0x01, 1};
  CmdByte b{*this, "b", 7};
  LeadingBit() { InitializeBlock("LeadingBit"); }
};

TEST(SdkCmdFields, BitFieldWithoutContainerIsRejectedNotPlacedBeforeTheBuffer) {
  LeadingBit block;
  EXPECT_EQ(block.orphan.GetMask(), 0);
  EXPECT_EQ(block.orphan.Get(), 0);
  EXPECT_THAT(BytesOf(block), ElementsAre(7));
}

class Strings : public SDKCmdC {
 public:
  static constexpr uint8_t kInit[3] = {'a', 'b', 'c'};
  CmdReserved text{*this, "szText", 3, kInit};
  CmdBytes zeros{*this, "zeros", 2};
  CmdReserved empty{*this, "empty", 0};
  Strings() { InitializeBlock("Strings"); }
};

TEST(SdkCmdLayout, ByteRunsTakeTheirInitialBytesOrZeros) {
  Strings block;
  EXPECT_THAT(BytesOf(block), ElementsAre('a', 'b', 'c', 0, 0));
  // The data pointer leads into the block's own buffer, right behind the three bytes of the text.
  // The zero-width run at the end adds nothing to the size.
  EXPECT_EQ(block.zeros.GetData(), block.GetBuffer() + 3);
}

// ---------------------------------------------------------------- dump

class Letter : public SDKCmdC {
 public:
  CmdByte letter{*this, "ucLetter", 0x41};
  Letter() { InitializeBlock("Letter"); }
};

TEST(SdkCmdDump, ByteFieldLine) {
  Letter block;
  // Installed after the block is built, so only lines of the dump are captured.
  TraceCapture trace;
  block.Dump(TRACE_SCSI_CMD);
  // offset in 3 columns, label, name in 25, value in 10, one byte of four, its character
  const std::string field = std::string("0   byte  ") + "ucLetter" + std::string(17, ' ') + " " + "65" +
                            std::string(8, ' ') + " " + "41 " + std::string(9, ' ') + "A";
  EXPECT_THAT(trace.Texts(), ElementsAre("Dump of \"Letter\" (1 bytes):",
                                         "Off Size  Name                      Decimal    Bytes       Ascii",
                                         "--- ----- ------------------------- ---------- ----------- -----", field,
                                         "--- ----- ------------------------- ---------- ----------- -----"));
  for (const auto& l : g_lines) EXPECT_EQ(l.category, TRACE_SCSI_CMD);
}

class Mixed : public SDKCmdC {
 public:
  CmdBitfield container{*this};
  CmdBits sense{*this, "SenseKey", 0x0F, 3};
  CmdReserved six{*this, "szSix", 6};
  CmdWord word{*this, "w", 0x0102};
  CmdReserved none{*this, "none", 0};
  // The text is copied after InitializeBlock, which gives the run its place in the buffer and
  // would otherwise overwrite it with zeros.
  Mixed() {
    InitializeBlock("Mixed");
    // Covers the character column: 0x00 and 0x80 are shown as dots, while 0x7F is printed as it
    // is.
    static const uint8_t kText[6] = {'H', 'i', 0x00, 0x7F, 'x', 0x80};
    std::copy(kText, kText + 6, six.Data());
  }
};

TEST(SdkCmdDump, ContainerBitsContinuationAndEmptyRuns) {
  Mixed block;
  TraceCapture trace;
  block.Dump(TRACE_SCSI_DATA);
  // Width of all columns before the bytes: 3 + 5 + 25 + 10, plus a blank after each of the four.
  const std::string pad47(47, ' ');
  const std::vector<std::string> all = trace.Texts();
  // Guards the iterator arithmetic below, which cuts off the title, two heading lines and the
  // closing rule.
  ASSERT_GE(all.size(), 4u);
  const std::vector<std::string> fields(all.begin() + 3, all.end() - 1);
  EXPECT_THAT(fields, ElementsAre(
                          // container at offset 0 with empty name and value columns, then its byte
                          "0   btfld " + std::string(25, ' ') + " " + std::string(10, ' ') + " " + "03 " +
                              std::string(9, ' ') + ".",
                          // bit line names the container's offset and shows no bytes
                          "0   bit   SenseKey                  3          ",
                          // six bytes: four on the field's line, two on a continuation line
                          "1   6     szSix                                48 69 00 7f Hi.\x7f",
                          pad47 + "78 80       x.", "7   word  w                         258        01 02       ..",
                          // a zero-width run shows one empty group
                          "9   0     none                                 " + std::string(12, ' ')));
  EXPECT_EQ(all.front(), "Dump of \"Mixed\" (9 bytes):");
}

}  // namespace
