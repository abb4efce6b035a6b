// Feeding, scan-ahead and application tags.
#pragma once

#include "isis/tagnumbers.h"
#include "sdklib/sdktags.h"
#include "tags/sdkcataloghost.h"
#include "tags/sdktaglevels.h"

// Feeder and MaxPages follow the capability data of their own driver.
class SDKTagFeederC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_FEEDER; }
  bool IsPersistent() override { return false; }
  // Read from the capability data each time the choice is built, so nothing here needs updating
  // when that data changes.
  void GetChoice(SDKChoicePtrC& h) override { SetLongValue(h, SDKCatalogHostC::Of(this).Caps().feederCapability); }
};

class SDKTagScanTypeC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANTYPE; }
  bool IsPersistent() override { return true; }
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

class SDKTagTwainScanModeC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_TWAIN_SCANMODE; }
  void GetChoice(SDKChoicePtrC& holder) override;
  std::string GetChoiceText(long index, unsigned long mask) override;
};

class SDKTagNopageTimeoutC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_NOPAGE_TIMEOUT; }
  bool IsPersistent() override { return true; }
  // Accepts 100 to 32000 in steps of 1, starting from 250.
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 100, 32000, 1, 250); }
};

class SDKTagMaxPagesC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_MAXPAGES; }
  bool IsPersistent() override { return false; }
  // The limit is the only value offered here, whereas ScanAheadMaxPages below uses the same limit
  // as the top of a range.
  void GetChoice(SDKChoicePtrC& h) override { SetLongValue(h, SDKCatalogHostC::Of(this).Caps().pageLimit); }
};

class SDKTagScanAheadC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANAHEAD; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongList(h, {0, 1}, 0); }
  // Storing 0 also asks the host to stop scanning, so this is more than a plain store.
  void SetLong(long index, long value) override;
};

class SDKTagScanAheadMaxPagesC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANAHEAD_MAXPAGES; }
  bool IsPersistent() override { return false; }
  // The range starts at 0, which is also the default; with a page limit of 500 it runs from 0 to
  // 500.
  void GetChoice(SDKChoicePtrC& h) override { SetLongRange(h, 0, SDKCatalogHostC::Of(this).Caps().pageLimit, 1, 0); }
};

class SDKTagScanAheadPagesC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_SCANAHEAD_PAGES; }
  bool IsPersistent() override { return false; }
  // A live count from the host: the index is ignored and no stored value is consulted, so two
  // reads in a row may differ.
  long GetLong(long) override { return SDKCatalogHostC::Of(this).PagesScannedAhead(); }
};

// MoreSettings and ExtendedDialog: whether the driver module holds the
// dialog template.
class SDKTagDialogPresentC : public SDKTagLongC {
 public:
  // Only the pointer to the dialog name is kept, so the text must outlive the tag. The string
  // literals passed by the derived classes do.
  SDKTagDialogPresentC(uint16_t number, const char* dialog) : m_number(number), m_dialog(dialog) {}
  uint16_t GetTagNumber() override { return m_number; }
  bool IsPersistent() override { return false; }
  // Looks up the template once and keeps the result. Until this has run, the choice holds 0 even
  // if the template exists.
  void Initialize() override;
  void GetChoice(SDKChoicePtrC& h) override { SetLongValue(h, m_present); }

 private:
  uint16_t m_number;
  const char* m_dialog;
  long m_present = 0;
};

class SDKTagMoreSettingsC : public SDKTagDialogPresentC {
 public:
  SDKTagMoreSettingsC() : SDKTagDialogPresentC(TAG_MORE_SETTINGS, "MOREDIALOG") {}
};
class SDKTagExtendedDialogC : public SDKTagDialogPresentC {
 public:
  SDKTagExtendedDialogC() : SDKTagDialogPresentC(TAG_EXTENDED_DIALOG, "EXTENDEDDIALOG") {}
};

// The application's yield procedure, an address: kept pointer-wide.
class SDKTagYieldProcC : public SDKTagLongC, public SDKAddressTagI {
 public:
  uint16_t GetTagNumber() override { return TAG_YIELDPROC; }
  bool IsPersistent() override { return false; }
  // Gives only the low 32 bits, read as a signed number: an address of 0x180000000 reads as
  // -2147483648. Use GetAddress when the whole address is needed.
  long GetLong(long) override { return static_cast<long>(static_cast<int32_t>(m_address)); }
  // The step through uint32_t prevents sign extension: -1 becomes 0xFFFFFFFF, not an address with
  // all upper bits set on a 64-bit build.
  void SetLong(long index, long value) override { SetAddress(static_cast<uintptr_t>(static_cast<uint32_t>(value))); }
  // Keeps the address and hands it to the host in the same call, so the two stay equal. Writes
  // through SetLong arrive here as well.
  void SetAddress(uintptr_t address) override;
  // Its default is its current value: a defaults pass keeps the whole address.
  void SetDefault() override {}
  uintptr_t GetAddress() const { return m_address; }

 private:
  uintptr_t m_address = 0;
};

class SDKTagBufsizeC : public SDKTagLongC {
 public:
  uint16_t GetTagNumber() override { return TAG_BUFSIZE; }
  bool IsPersistent() override { return false; }
  void GetChoice(SDKChoicePtrC& h) override { SetLongValue(h, 8192); }
};

// ---- device levels -----------------------------------------------------------------

class CScanTypeTag : public SDKDeviceTagT<CScanTypeTag, SDKTagScanTypeC> {
 public:
  // Unavailable only when the application switches have been read and TwainScanModeEx reads 2. If
  // that tag is not found, the scan type stays available.
  bool IsAvailable() override;
  // The duplex update treats 3 like 0, as duplex off.
  long GetDisabledValue() override { return 3; }
  // May return without storing and without an error, when blank skipping reads from the buffer or
  // the page loop is running. A caller that depends on the new value must read it back.
  void SetLong(long index, long value) override;
  // Touches duplex only if the stored value changed: 4 turns it on, 0 and 3 turn it off, and other
  // values leave it as it is.
  void RestoreValue() override;

 private:
  SDKTagLinkC m_modeEx{"TwainScanModeEx"};
};

class CTwainScanModeTag : public SDKDeviceTagT<CTwainScanModeTag, SDKTagTwainScanModeC> {
 public:
  // Stores first and then has the host update TwainScanModeEx, so that the update can see the new
  // mode.
  void SetLong(long index, long value) override;
  void RestoreValue() override;
};

class CScanAheadTag : public SDKDeviceTagT<CScanAheadTag, SDKTagScanAheadC> {
 public:
  bool IsPersistent() override { return SDKCatalogHostC::Of(this).AreAppSwitchesRead(); }
  // A request for 1 becomes 0 when the host has scan-ahead disabled. It then takes the same path
  // as a written 0, including the stop request.
  void SetLong(long index, long value) override;
  void RestoreValue() override;
};

class CNopageTimeoutTag : public SDKDeviceTagT<CNopageTimeoutTag, SDKTagNopageTimeoutC> {
 public:
  long GetTwainInfo() override { return 0x18019; }
};
