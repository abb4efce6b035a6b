// The filter chain's configuration as an application reaches it: the filter
// tags set through PixMain on a driver whose model offers custom filters,
// the chain objects of the image-processing component registered in the
// prefix, and the chain dialog answered through the prompt function.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "isis/sdkisis.h"
#include "isis/sdkprompt.h"
#include "isis/tagnumbers.h"
#include "platform/pixipcom/ipixip.h"
#include "scsi/sdkscannerdev.h"
#include "sdklib/sdkdrvr.h"
#include "tags/featuretable.h"
#include "tags/tagmembers.h"

namespace {

// The driver's model table with custom filters offered (key 13100 bit 0).
std::vector<SDKDefaultRow> FilterModelTable() {
  std::vector<SDKDefaultRow> rows;
  for (const SDKDefaultRow* r = GetVZ5280FeatureTable();; ++r) {
    rows.push_back(r->lKey == 13100 ? SDKDefaultRow{13100, 1} : *r);
    if (r->lKey == sdkdefv::kEnd) return rows;
  }
}

// The shipped driver's layers for such a model.
class FilterModelDriver : public SDKBaseClassC, public SDKScannerDeviceC {
 public:
  const SDKDefaultRow* GetDefaultTagTable() override {
    static const std::vector<SDKDefaultRow> rows = FilterModelTable();
    return rows.data();
  }
  bool MatchSTI(const void* entry) override { return SDKScannerDeviceC::MatchSTI(entry); }
  uint32_t GetAspiVersion() override { return SDKScannerDeviceC::GetAspiVersion(); }

  SDKTagMembersC m_TagMembers{m_Tags};
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new FilterModelDriver; }

namespace {

using sdktagno::kBitsPerSample;
using sdktagno::kFilterConfigureDlg;
using sdktagno::kFilterEnabled;
using sdktagno::kFilterParameters;
using sdktagno::kSamplesPerPixel;

// Chain texts of the component: one "{class}=settings" line per filter.
const std::string kInvert = "{EDC4FC98-A64B-4B37-B84C-A43AC19185FC}";
const std::string kBarcode = "{603804C6-0181-11D2-84A3-006097933B36}";
const std::string kPatchcode = "{CDB28ED4-98B4-40EA-BBED-D711EAA7B5B7}";

// A chain object whose storing back fails; everything else answers as an
// empty chain.
class FailingChain final : public IPixipFilterList {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPixipFilterList)) return E_NOINTERFACE;
    *out = static_cast<IPixipFilterList*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long n = --m_refs;
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Insert(LONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Item(LONG, VARIANT*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE Remove(LONG) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE RemoveAll() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetItem(LONG, IUnknown**) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE LoadSettings(LPCSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SaveSettings(LPSTR*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE ShowDialog(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage*) override { return S_FALSE; }

 private:
  long m_refs = 1;
};

// Stands in for the component's chain class in this process: makes a
// failing chain, or answers that the class cannot be made.
class ChainFactory final : public IClassFactory {
 public:
  explicit ChainFactory(HRESULT createAnswer) : m_answer(createAnswer) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
    *out = nullptr;
    if (FAILED(m_answer)) return m_answer;
    auto* chain = new FailingChain;
    const HRESULT r = chain->QueryInterface(iid, out);
    chain->Release();
    return r;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  HRESULT m_answer;
};

class FilterConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      prompts.push_back(r);
      return answer;
    });
    // Configured for the simulated connection: the driver serves two models,
    // and this driver cannot ask a Still Image scanner which one it is.
    WritePrivateProfileStringA(Section().c_str(), "Model", "Zerin VZ-5280CII", "SETSCAN.INI");
    WritePrivateProfileStringA(Section().c_str(), "Connection", "None", "SETSCAN.INI");
    SDKDriverLink link{&PixMain, 0, 0, 0};
    ASSERT_EQ(PixMain(0, PIX_DRV_NDRIVER, 0, &link), 0);
    handle = link.hDriver;
    ASSERT_EQ(PixMain(handle, PIX_DRV_SDRIVER, 0, nullptr), 0);
    // Custom filters work on black and white images only.
    ASSERT_EQ(SetLong(kBitsPerSample, 1), 0);
    ASSERT_EQ(SetLong(kSamplesPerPixel, 1), 0);
  }
  void TearDown() override {
    if (handle) PixMain(handle, PIX_DRV_EDRIVER, 0, nullptr);
    SDKSetPromptHandler(nullptr);
    WritePrivateProfileStringA(Section().c_str(), nullptr, nullptr, "SETSCAN.INI");
    CoUninitialize();
  }

  // The driver's section of SETSCAN.INI, named after this program.
  static std::string Section() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string section = module;
    section = section.substr(section.find_last_of("\\/:") + 1);
    return section.substr(0, section.find_last_of('.'));
  }

  int32_t SetLong(uint16_t tag, int32_t value) {
    return PixMain(handle, PIX_TAG_SET_LONG, tag, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
  }
  int32_t GetLong(uint16_t tag) {
    int32_t value = -12345;
    EXPECT_EQ(PixMain(handle, PIX_TAG_GET_LONG, tag, &value), 0) << tag;
    return value;
  }
  int32_t SetText(uint16_t tag, const std::string& text) {
    return PixMain(handle, PIX_TAG_SET_ASCII, tag, const_cast<char*>(text.c_str()));
  }
  std::string GetText(uint16_t tag) {
    std::vector<char> buffer(4096, '\0');
    EXPECT_EQ(PixMain(handle, PIX_TAG_GET_ASCII, tag | (uintptr_t(buffer.size()) << 16), buffer.data()), 0);
    return buffer.data();
  }
  // The filter tags as the application left them: a chain text, filters off.
  void Prepare(const std::string& parameters) {
    ASSERT_EQ(SetText(kFilterParameters, parameters), 0);
    ASSERT_EQ(SetLong(kFilterEnabled, 0), 0);
    ASSERT_EQ(GetText(kFilterParameters), parameters);
    ASSERT_EQ(GetLong(kFilterEnabled), 0);
    prompts.clear();
  }

  uintptr_t handle = 0;
  int32_t answer = SDK_ANSWER_OK;
  std::vector<SDKPromptRequest> prompts;
};

TEST_F(FilterConfiguration, TheDialogSeesTheChainWithoutReadersAndWhatIsKeptIsStored) {
  struct Case {
    const char* name;
    std::string parameters;
    uint16_t trigger;   // the tag set to 1
    std::string shown;  // the chain the dialog is asked about
    std::string stored;
    int32_t enabled;
  };
  const Case cases[] = {
      // Longer than a text buffer: the filter at the end comes through too.
      {"filter after readers", kBarcode + "=types=5\n" + kPatchcode + "=sheet\n" + kInvert + "=edge\\\\soft\n",
       kFilterConfigureDlg, "Image-processing filters: 1\n" + kInvert, kInvert + "=edge\\\\soft\n", 1},
      {"readers only", kPatchcode + "=sheet\n" + kBarcode + "=types=2047\n", kFilterConfigureDlg,
       "Image-processing filters: 0", "", 0},
      // A short settings text: switching the filters on runs the
      // configuration instead of storing 1.
      {"switched on with a filter", kInvert + "=\n", kFilterEnabled, "Image-processing filters: 1\n" + kInvert,
       kInvert + "=\n", 1},
      {"switched on with nothing", "", kFilterEnabled, "Image-processing filters: 0", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.parameters);
    ASSERT_EQ(SetLong(c.trigger, 1), 0);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, c.shown);
    EXPECT_EQ(prompts[0].style & SDK_PROMPT_BUTTON_MASK, SDK_PROMPT_OKCANCEL);
    EXPECT_EQ(GetText(kFilterParameters), c.stored);
    EXPECT_EQ(GetLong(kFilterEnabled), c.enabled);
    EXPECT_EQ(GetLong(kFilterConfigureDlg), 0);
  }
}

TEST_F(FilterConfiguration, AnUnattendedProcessKeepsTheChainWithoutAWindow) {
  SDKSetPromptHandler(nullptr);
  SDKSetPromptUnattended(true);
  Prepare(kInvert + "=\n" + kBarcode + "=types=1\n");
  EXPECT_EQ(SetLong(kFilterConfigureDlg, 1), 0);
  EXPECT_EQ(GetText(kFilterParameters), kInvert + "=\n");
  EXPECT_EQ(GetLong(kFilterEnabled), 1);
}

TEST_F(FilterConfiguration, CancelAndFailuresLeaveTheTagsAsTheyWere) {
  struct Case {
    const char* name;
    int32_t answer;
    bool replaceChainClass;
    HRESULT createAnswer;
    int32_t result;  // what the application gets
    size_t prompts;
  };
  const Case cases[] = {
      {"dialog cancelled", SDK_ANSWER_CANCEL, false, S_OK, 0, 1},
      {"component missing", SDK_ANSWER_OK, true, REGDB_E_CLASSNOTREG, int32_t(REGDB_E_CLASSNOTREG), 0},
      {"storing the chain fails", SDK_ANSWER_OK, true, S_OK, int32_t(STG_E_ACCESSDENIED), 1},
  };
  const std::string parameters = kBarcode + "=types=3\n" + kInvert + "=\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(parameters);
    answer = c.answer;
    ChainFactory factory(c.createAnswer);
    DWORD cookie = 0;
    if (c.replaceChainClass) {
      ASSERT_EQ(
          CoRegisterClassObject(CLSID_PixipFilterList, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
          S_OK);
    }
    EXPECT_EQ(SetLong(kFilterConfigureDlg, 1), c.result);
    if (cookie) CoRevokeClassObject(cookie);
    EXPECT_EQ(prompts.size(), c.prompts);
    EXPECT_EQ(GetText(kFilterParameters), parameters);
    EXPECT_EQ(GetLong(kFilterEnabled), 0);
  }
}

}  // namespace
