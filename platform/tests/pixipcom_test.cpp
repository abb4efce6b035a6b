// The image-processing COM component as registered in the Wine prefix:
// chain objects, their settings text, the readers, the filter category and
// copies of filters, and PIXIP.PXN running a chain object over a zone.
#include <gtest/gtest.h>

#include <windows.h>

#include <comcat.h>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/isisrt.h"
#include "platform/pixipcom/ipixip.h"
#include "sdklib/sdkpixip.h"

namespace {

// Gives each test its own COM apartment. A test body must release its interface pointers before it
// returns, because TearDown then shuts COM down on the thread.
class ComTest : public ::testing::Test {
 protected:
  // SUCCEEDED also admits S_FALSE, the answer for a thread that already has COM initialised; that
  // case needs its CoUninitialize as well.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// Creates an in-process object and returns it with one reference that the caller must release. A
// failure is recorded without ending the test and yields null, so callers check the pointer before
// using it.
template <class T>
T* Make(REFCLSID clsid, REFIID iid) {
  T* object = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&object)), S_OK);
  return object;
}

// Copies the chain's settings text into a string and frees the COM allocation, so callers own
// nothing. A null text reads as an empty one.
std::string Settings(IPixipFilterList* chain) {
  LPSTR text = nullptr;
  EXPECT_EQ(chain->SaveSettings(&text), S_OK);
  std::string s = text ? text : "";
  CoTaskMemFree(text);
  return s;
}

// Builds a chain by position, looks entries up by interface, and sends the chain through its
// settings text into a second chain.
TEST_F(ComTest, ChainKeepsItsReadersAndTheirSettingsText) {
  HRESULT hr = E_FAIL;
  IPixipFilterList* chain = SDKMakeFilterList(nullptr, &hr);
  ASSERT_NE(chain, nullptr) << std::hex << hr;

  IBarcodeReader* bar = Make<IBarcodeReader>(CLSID_BarcodeReader, IID_IBarcodeReader);
  IPatchcodeReader* patch = Make<IPatchcodeReader>(CLSID_PatchcodeReader, IID_IPatchcodeReader);
  ASSERT_TRUE(bar && patch);
  // A chain's text holds one "{class}=settings" entry per line, so the line break and the
  // backslash here must survive being stored inside such an entry.
  bar->SetSettings("types=0x421\nsecond line \\ end");
  EXPECT_EQ(chain->Insert(1, patch), S_OK);
  EXPECT_EQ(chain->Insert(1, bar), S_OK);  // before the patch-code reader
  // Positions start at 1. With two entries in the chain, 4 would leave a gap after the end and is
  // refused, and the count below shows that nothing was added.
  EXPECT_EQ(chain->Insert(4, bar), E_INVALIDARG);
  LONG count = 0;
  chain->GetCount(&count);
  EXPECT_EQ(count, 2);

  LONG at = -1;
  // The patch-code reader went in first, but inserting the bar-code reader at 1 pushed it to 2.
  // The pointer found carries a reference of its own.
  IUnknown* found = FindFilterObject(chain, IID_IPatchcodeReader, &at);
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(at, 2);
  if (found) found->Release();
  // When no entry has the interface, the position is set to 0 and does not keep the 2 from the
  // search before.
  found = FindFilterObject(chain, IID_IPixipHelp, &at);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(at, 0);

  // The settings text makes the same chain again.
  const std::string text = Settings(chain);
  IPixipFilterList* copy = SDKMakeFilterList(text.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Settings(copy), text);
  // The cast relies on the search returning the requested interface's own pointer, merely typed as
  // IUnknown.
  IBarcodeReader* copied = reinterpret_cast<IBarcodeReader*>(FindFilterObject(copy, IID_IBarcodeReader, &at));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(at, 1);
  ULONG mask = 0;
  EXPECT_EQ(copied->GetTypeMask(&mask), S_OK);
  EXPECT_EQ(mask, 0x421u);
  LPSTR barSettings = nullptr;
  copied->GetSettings(&barSettings);
  EXPECT_STREQ(barSettings, "types=0x421\nsecond line \\ end");
  CoTaskMemFree(barSettings);
  copied->Release();

  // Removal by position; an unknown class in a text is skipped.
  EXPECT_EQ(copy->Remove(1), S_OK);
  // Removing entry 1 moved the patch-code reader down to 1, so 2 is now past the end.
  EXPECT_EQ(copy->Remove(2), E_INVALIDARG);
  // S_FALSE still counts as success. The count of 0 that follows shows that loading replaces the
  // old entries, since the patch-code reader was still in the chain before the call.
  EXPECT_EQ(copy->LoadSettings("{00000000-0000-0000-0000-000000000001}=x\n"), S_FALSE);
  copy->GetCount(&count);
  EXPECT_EQ(count, 0);

  // Nobody answers the chain's dialog in an unattended run.
  _putenv("VZ_UNATTENDED=1");
  EXPECT_EQ(chain->ShowDialog(nullptr), S_FALSE);

  copy->Release();
  bar->Release();
  patch->Release();
  chain->Release();
}

// What a chain editor uses: the filter category, display names, copies
// with their settings, and the chain's entries as variants.
TEST_F(ComTest, FiltersAreFoundByCategoryAndCopyThemselves) {
  ICatInformation* categories = Make<ICatInformation>(CLSID_StdComponentCategoriesMgr, IID_ICatInformation);
  ASSERT_NE(categories, nullptr);
  CATID category = CATID_PixipFilters;
  IEnumCLSID* classes = nullptr;
  // The category is given twice: as the one a class must implement, and as the only one it may
  // require of its host.
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &category, 1, &category, &classes), S_OK);
  // A set makes the comparison independent of the order in which classes are enumerated.
  std::set<std::wstring> names;
  CLSID clsid{};
  ULONG got = 0;
  while (classes->Next(1, &clsid, &got) == S_OK && got == 1) {
    IPixipFilter* filter = Make<IPixipFilter>(clsid, IID_IPixipFilter);
    if (!filter) continue;
    // The name is borrowed from the filter: it is copied into the set before the release and not
    // freed here.
    LPCWSTR name = nullptr;
    EXPECT_EQ(filter->GetDisplayName(&name), S_OK);
    if (name) names.insert(name);
    filter->Release();
  }
  classes->Release();
  categories->Release();
  // The match is exact, so another filter registered in the category has to be added here.
  EXPECT_EQ(names, (std::set<std::wstring>{L"Bar-code reader", L"Inversion", L"Patch-code reader"}));

  // A copy is a new object of the same class with the same settings.
  IBarcodeReader* bar = Make<IBarcodeReader>(CLSID_BarcodeReader, IID_IBarcodeReader);
  ASSERT_NE(bar, nullptr);
  bar->SetSettings("types=3");
  IPixipFilter* copy = nullptr;
  ASSERT_EQ(bar->Clone(&copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(static_cast<IPixipFilter*>(bar), copy);
  IBarcodeReader* copiedReader = nullptr;
  // Clone hands out the general filter interface, so the type mask needs a query for the reader's
  // own.
  ASSERT_EQ(copy->QueryInterface(IID_IBarcodeReader, reinterpret_cast<void**>(&copiedReader)), S_OK);
  ULONG mask = 0;
  copiedReader->GetTypeMask(&mask);
  EXPECT_EQ(mask, 3u);
  copiedReader->Release();
  // Changing the original after the copy was made would show up in the copy if the two shared
  // their settings.
  bar->SetSettings("types=1");
  LPSTR settings = nullptr;
  copy->GetSettings(&settings);
  EXPECT_STREQ(settings, "types=3") << "the copy has settings of its own";
  CoTaskMemFree(settings);
  EXPECT_EQ(copy->Clone(nullptr), E_POINTER);

  // The chain as a dual interface: entries as VT_UNKNOWN variants, removal
  // of all entries, no members by name.
  HRESULT hr = E_FAIL;
  IPixipFilterList* chain = SDKMakeFilterList(nullptr, &hr);
  ASSERT_NE(chain, nullptr) << std::hex << hr;
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(chain->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  // Starting from 9 makes a call that leaves the count unwritten fail the check.
  UINT infos = 9;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&infos), S_OK);
  EXPECT_EQ(infos, 0u);
  dispatch->Release();
  EXPECT_EQ(chain->Insert(1, copy), S_OK);
  EXPECT_EQ(chain->Insert(2, bar), S_OK);
  VARIANT entry;
  VariantInit(&entry);
  ASSERT_EQ(chain->Item(1, &entry), S_OK);
  ASSERT_EQ(V_VT(&entry), VT_UNKNOWN);
  IPixipFilter* first = nullptr;
  // A VT_UNKNOWN variant holds a plain IUnknown, so the filter interface is queried before the
  // pointers are compared. Equality shows that the chain keeps the inserted object itself and not
  // a clone.
  ASSERT_EQ(V_UNKNOWN(&entry)->QueryInterface(IID_IPixipFilter, reinterpret_cast<void**>(&first)), S_OK);
  EXPECT_EQ(first, copy);
  first->Release();
  VariantClear(&entry);
  // With two entries the valid positions are 1 and 2; 0, 3 and -1 lie just outside or below them.
  // The variant stays empty, so there is nothing to clear after a refusal.
  for (LONG bad : {0L, 3L, -1L}) {
    EXPECT_EQ(chain->Item(bad, &entry), E_INVALIDARG) << bad;
    EXPECT_EQ(V_VT(&entry), VT_EMPTY);
  }
  EXPECT_EQ(chain->Item(1, nullptr), E_POINTER);
  EXPECT_EQ(chain->RemoveAll(), S_OK);
  LONG count = -1;
  chain->GetCount(&count);
  EXPECT_EQ(count, 0);
  // Release returns the references that remain. The chain is still alive here, so 0 proves that
  // RemoveAll gave up its references and that the variant and the queries left none behind.
  EXPECT_EQ(copy->Release(), 0u) << "the chain let go of its entries";
  EXPECT_EQ(bar->Release(), 0u);
  chain->Release();
}

// Collects the bytes that reach the end of the driver chain, in order of arrival.
std::vector<uint8_t> g_out;
int g_endInstance = 0;
// Acts as the last driver of the chain: it hands out a handle when asked for a new driver, appends
// incoming data to g_out and answers 0 to everything else.
int32_t End(uintptr_t, uint32_t message, uintptr_t lParam1, void* lParam2) {
  if (message == PIX_DRV_NDRIVER) {
    // The driver keeps no state per instance, so the address of a static serves as a non-zero
    // handle.
    static_cast<SDKDriverLink*>(lParam2)->hDriver = reinterpret_cast<uintptr_t>(&g_endInstance);
  } else if (message == PIX_DRV_DATA) {
    const auto* p = static_cast<const uint8_t*>(lParam2);
    // The byte count is in the low 16 bits of lParam1; the upper bits are masked off.
    g_out.insert(g_out.end(), p, p + (lParam1 & 0xFFFF));
  }
  return 0;
}

TEST_F(ComTest, PixipRunsTheChainObjectOverEachZone) {
  int32_t error = 0;
  const uintptr_t chain = PixOpenChain("PIXIP", &error);
  ASSERT_NE(chain, 0u) << error;
  const uintptr_t end = PixMakeDriver(&End, &error);
  ASSERT_EQ(PixStartDriver(end, 0), 0);
  // The chain handle is read as the link of its first driver, so messages can be sent to PIXIP
  // directly.
  const auto& first = *reinterpret_cast<const SDKDriverLink*>(chain);
  first.pEntry(first.hDriver, PIX_DRV_SETNEXT, end, nullptr);

  // A patch-code reader finds nothing; the inversion filter inverts the page.
  IPixipFilterList* list =
      SDKMakeFilterList("{CDB28ED4-98B4-40EA-BBED-D711EAA7B5B7}=\n{EDC4FC98-A64B-4B37-B84C-A43AC19185FC}=\n");
  ASSERT_NE(list, nullptr);
  // The pointer to the chain object travels as the tag's value. The test keeps its own reference
  // and checks at the end that it is the last one.
  first.pEntry(first.hDriver, PIX_TAG_SET_LONG, 0x140F, list);

  g_out.clear();
  const uintptr_t zone = PixStartZone(chain, &error);
  SDKDriverLink entry{};
  PixZoneEntry(zone, &entry);
  // The number 16 itself is passed in the pointer parameter; it is not an address.
  entry.pEntry(entry.hDriver, PIX_TAG_SET_LONG, 256, reinterpret_cast<void*>(intptr_t{16}));
  uint8_t page[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(PixZoneData(zone, page, sizeof page), 0);
  EXPECT_TRUE(g_out.empty()) << "held until the zone ends";
  EXPECT_EQ(PixEndZone(zone), 0);
  // Each byte comes out as its complement, for example 0x01 as 0xFE and 0x08 as 0xF7.
  EXPECT_EQ(g_out, (std::vector<uint8_t>{0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7}));

  // The end driver is unlinked first, because it was made separately and is closed by its own call
  // below.
  first.pEntry(first.hDriver, PIX_DRV_SETNEXT, 0, nullptr);
  PixCloseDriver(chain);  // PIXIP lets go of the chain object
  PixCloseDriver(end);
  EXPECT_EQ(list->Release(), 0u);
}

}  // namespace
