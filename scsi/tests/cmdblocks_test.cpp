/*
 * Compares the bytes of the scan setup, read and send command blocks with literal wire images. A
 * block is built with its defaults, some fields are set by name, and the whole buffer or single
 * bytes are checked, so a field that moves or changes width shows up at once. The small functions
 * that turn settings into field values, such as transfer identifications and gamma targets, are
 * tested beside the blocks that carry them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scsi/devinfo.h"
#include "scsi/readsend.h"
#include "scsi/scancmds.h"

namespace vz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the block's bytes, so a later Set on the block does not alter the result.
Bytes Of(const SDKCmdC& block) { return Bytes(block.Bytes().begin(), block.Bytes().end()); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

TEST(ScanSetupBlocks, LayOutWithTheirDefaults) {
  // The table refers to the blocks rather than holding them, so they are named locals that outlive
  // it.
  struct Case {
    const SDKCmdC& block;
    const char* name;
    Bytes bytes;
  };
  const ModeSelectCDB modeSelect;
  const ModeSelectUnitsPage units;
  const DefineScanModeCDB dsm;
  const DefineScanMode36CDB dsm36;
  const DefineScanModeData page32;
  const DefineScanMode36Data page36;
  const SetWindowCDB setWindow;
  const SetWindowData window;
  const InquiryCDB inquiry;
  // The lengths in the CDBs have to agree with the data blocks: 0x0C is the 12 bytes of the units
  // page, 0x14 the 20 bytes of either scan mode page, and 0x34 the 52 bytes of the window. Inside
  // the window 0x2C counts the 44 bytes that follow its 8-byte header.
  const Case cases[] = {
      {modeSelect, "ModeSelectCDB", {0x15, 0x10, 0x00, 0x00, 0x0C, 0x00}},
      {units, "ModeSelectUnitsPage", {0, 0, 0, 0, 0x03, 0x06, 0, 0, 0x04, 0xB0, 0, 0}},
      {dsm, "DefineScanModeCDB", {0xD6, 0x10, 0x00, 0x00, 0x14, 0x00}},
      {dsm36, "DefineScanMode36CDB", {0xD6, 0x10, 0x00, 0x00, 0x14, 0x00}},
      {page32, "DefineScanModeData", Concat({0, 0, 0, 0, 0x32, 0x0E}, Zeros(14))},
      {page36, "DefineScanMode36Data", Concat({0, 0, 0, 0, 0x36, 0x0E}, Zeros(14))},
      {setWindow, "SetWindowCDB", {0x24, 0, 0, 0, 0, 0, 0x00, 0x00, 0x34, 0}},
      {window, "SetWindowData",
       Concat(Concat(Concat({0, 0, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0xC8, 0, 0xC8}, Zeros(8)),
                     {0, 0, 0x2F, 0x40, 0, 0, 0x43, 0x2C, 0x80, 0x80, 0x80, 0, 0x01}),
              Zeros(17))},
      {inquiry, "InquiryCDB", {0x12, 0, 0, 0, 0x24, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.block.GetName(), c.name);
    EXPECT_EQ(Of(c.block), c.bytes);
  }
  EXPECT_EQ(window.GetSize(), SetWindowData::kSize);
  EXPECT_EQ(page32.GetSize(), DefineScanModeData::kSize);
}

TEST(ScanSetupBlocks, FieldsLandOnTheirBytes) {
  ModeSelectUnitsPage units;
  units.PS.Set(1);
  // PS is the top bit of the byte that also holds page code 3, so setting it must give 0x80 | 0x03
  // and leave the code readable.
  EXPECT_EQ(units.GetBuffer()[4], 0x83);
  EXPECT_EQ(units.PageCode.Get(), 3);

  DefineScanModeData page32;
  page32.MF.Set(1);
  page32.BATCH.Set(0);
  // MF, AUTO_SIZE and BATCH share byte 10. MF alone is 0x80, and the other two together are 0x60
  // once MF has been cleared, which shows that a Set touches only its own bits.
  EXPECT_EQ(page32.GetBuffer()[10], 0x80);
  page32.MF.Set(0);
  page32.AUTO_SIZE.Set(1);
  page32.BATCH.Set(1);
  EXPECT_EQ(page32.GetBuffer()[10], 0x60);
  page32.ScanSide.Set(2);
  page32.MaximumNumberOfDocumentsInBatchMode.Set(0x1234);
  page32.DetectJobSeparationSheet.Set(1);
  page32.Deskew.Set(1);
  EXPECT_EQ(page32.GetBuffer()[6], 2);
  EXPECT_EQ(page32.GetBuffer()[11], 0x80);
  // Two-byte fields are stored high byte first, so 0x1234 becomes 0x12 then 0x34.
  EXPECT_EQ(page32.GetBuffer()[12], 0x12);
  EXPECT_EQ(page32.GetBuffer()[13], 0x34);
  EXPECT_EQ(page32.GetBuffer()[14], 0x40);

  DefineScanMode36Data page36;
  page36.EdgeEmphasis.Set(2);
  page36.DropOutColor.Set(3);
  page36.EmphasisColor.Set(4);
  // Comparing the whole page also proves that the three settings leave their neighbours at zero.
  EXPECT_EQ(Of(page36), Concat({0, 0, 0, 0, 0x36, 0x0E, 0, 2, 0, 0, 0, 3, 4}, Zeros(7)));

  SetWindowData window;
  window.WindowIdentifier.Set(1);
  window.XAxisResolution.Set(300);
  window.YAxisResolution.Set(300);
  window.WindowWidth.Set(10200);
  window.WindowLength.Set(14040);
  window.GRC.Set(1);
  const Bytes w = Of(window);
  EXPECT_EQ(w[8], 0x01);
  // Resolutions take two bytes each, 300 being 0x012C. Width and length take four: 10200 is
  // 0x000027D8 and 14040 is 0x000036D8.
  EXPECT_EQ(Bytes(w.begin() + 10, w.begin() + 14), (Bytes{0x01, 0x2C, 0x01, 0x2C}));
  EXPECT_EQ(Bytes(w.begin() + 22, w.begin() + 26), (Bytes{0x00, 0x00, 0x27, 0xD8}));
  EXPECT_EQ(Bytes(w.begin() + 26, w.begin() + 30), (Bytes{0x00, 0x00, 0x36, 0xD8}));
  EXPECT_EQ(w[50], 0x08);
  // The command announces the same length whatever window goes with it.
  EXPECT_EQ(Of(SetWindowCDB()), (Bytes{0x24, 0, 0, 0, 0, 0, 0x00, 0x00, 0x34, 0}));
}

TEST(ScanSetupBlocks, WindowValueRules) {
  // The input numbers are not the wire values: 3 becomes 1 and 4 becomes 3, while a value without
  // a mapping, here 5, falls back to 0.
  EXPECT_EQ(WindowCompressionType(1), 0);
  EXPECT_EQ(WindowCompressionType(3), 1);
  EXPECT_EQ(WindowCompressionType(4), 3);
  EXPECT_EQ(WindowCompressionType(5), 0);
  struct Halftone {
    int brightness;
    std::uint8_t level;
  };
  // Brightness is reduced to levels 1 to 7, with the first step between 37 and 38. Values outside
  // the byte range take the nearest end level, so 0 gives 1 and 300 gives 7.
  for (const Halftone h : {Halftone{1, 1}, Halftone{37, 1}, Halftone{38, 2}, Halftone{128, 4}, Halftone{255, 7},
                           Halftone{0, 1}, Halftone{300, 7}})
    EXPECT_EQ(HalftoneLevel(h.brightness), h.level) << h.brightness;
  EXPECT_EQ(ClampWindowByte(256), 255);
  EXPECT_EQ(ClampWindowByte(-1), 0);
  EXPECT_EQ(ClampWindowByte(77), 77);
}

TEST(ReadSendBlocks, ReadBlocksShareOneLayout) {
  // The reference is to the common base, so the reserved field is reached the same way for every
  // block. That field's name is all that tells the two ReadCDB objects apart.
  struct Case {
    const Read10CDB& block;
    const char* name;
    const char* reservedName;
  };
  const ReadCDB read;
  const ReadCDB read2("reserved_1229");
  const ExecReadImageSizeCDB size;
  const CheckPaperCDB paper;
  const ReadContrastCDB contrast;
  const ReadBrightnessCDB brightness;
  const ReadSliceCDB slice;
  const GetServiceDataCDB service("reserved_1453");
  for (const Case& c :
       {Case{read, "ReadCDB", "reserved_1199"}, Case{read2, "ReadCDB", "reserved_1229"},
        Case{size, "ExecReadImageSizeCDB", "reserved_1847"}, Case{paper, "CheckPaperCDB", "reserved_359"},
        Case{contrast, "ReadContrastCDB", "reserved_303"}, Case{brightness, "ReadBrightnessCDB", "reserved_369"},
        Case{slice, "ReadSliceCDB", "reserved_392"}, Case{service, "GetServiceDataCDB", "reserved_1453"}}) {
    EXPECT_STREQ(c.block.GetName(), c.name);
    EXPECT_STREQ(c.block.reserved.GetName(), c.reservedName);
    EXPECT_EQ(Of(c.block), (Bytes{0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << c.name;
  }
}

TEST(ReadSendBlocks, TransferIdentificationsOnTheWire) {
  ReadSliceCDB slice;
  slice.DataTypeCode.Set(kReadSliceTable);
  slice.TransferIdentification.Set(SliceTransferId(1));
  slice.TransferLength.Set(kTableLength);
  // The type code sits in byte 2, the identification in bytes 4-5 and the length in bytes 6-8.
  // Slice 1 therefore gives 0x0400, and a table length of 256 is 00 01 00.
  EXPECT_EQ(Of(slice), (Bytes{0x28, 0x00, 0x8D, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00}));

  ExecReadImageSizeCDB size;
  size.DataTypeCode.Set(kReadImageSize);
  size.TransferLength.Set(kImageSizeDataSize);
  EXPECT_EQ(Of(size), (Bytes{0x28, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}));

  // A second argument of 0 adds 0x4000 to the contrast identification, as the first two cases
  // show.
  EXPECT_EQ(ContrastTransferId(3, 1, 2), 0x0202);
  EXPECT_EQ(ContrastTransferId(3, 0, 2), 0x4202);
  EXPECT_EQ(ContrastTransferId(1, 1, 0), 0x0000);
  EXPECT_EQ(BrightnessTransferId(5), 0x0500);
  EXPECT_EQ(SliceTransferId(0), 0x0000);
  // Gamma identifications have 0x8000 set. A first argument of 0 adds 0x4000 and the second counts
  // in the high byte: 0x8000 + 0x4000 + 0x0100 = 0xC100.
  EXPECT_EQ(GammaTransferId(1, 0), 0x8000);
  EXPECT_EQ(GammaTransferId(0, 1), 0xC100);
}

TEST(ReadSendBlocks, GammaSelectionAndValues) {
  struct Case {
    long gammaColor;
    int bFront, nColor;
  };
  // A value outside 0-11 selects colour 0 of the back side.
  for (const Case c : {Case{0, 1, 0}, Case{5, 1, 5}, Case{6, 0, 0}, Case{7, 0, 1}, Case{11, 0, 5}, Case{12, 0, 0},
                       Case{-1, 0, 0}, Case{1000, 0, 0}}) {
    // Numbers 0-5 are front colours and 6-11 are back colours counted from 0 again, so 7 is colour
    // 1 of the back.
    const GammaTarget t = GammaTargetOf(c.gammaColor);
    EXPECT_EQ(t.bFront, c.bFront) << c.gammaColor;
    EXPECT_EQ(t.nColor, c.nColor) << c.gammaColor;
  }
  EXPECT_EQ(GammaByte(256), 255);
  EXPECT_EQ(GammaByte(-3), 0);
  EXPECT_EQ(GammaByte(128), 128);

  ExecSendGammaCDB cdb;
  EXPECT_EQ(Of(cdb), (Bytes{0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  cdb.VendorUnique.Set(3);
  cdb.Link.Set(1);
  // VendorUnique fills the top two bits of the control byte and Link the lowest, so 3 and 1
  // combine to 0xC0 | 0x01.
  EXPECT_EQ(cdb.GetBuffer()[9], 0xC1);
  ExecSendGammaData data;
  EXPECT_EQ(data.GetSize(), 256u);
  EXPECT_EQ(Of(data), Zeros(256));
}

}  // namespace
}  // namespace vz
