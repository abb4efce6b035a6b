// PIXIP.PXN: the image-processing driver that runs the filter chain of the
// COM component over each zone. The driver gives it the chain object with
// TAG_IPIXIPFILTERLIST; without one, zones pass unchanged.
#include <windows.h>

#include <atomic>
#include <vector>

#include "platform/isisfilter/filterdriver.h"
#include "platform/pixipcom/ipixip.h"

namespace {

using vz::isisfilter::FilterDriver;
using namespace vz::isisfilter;

std::atomic<uint32_t> g_interfaceVersion{0};

class PixipDriver final : public FilterDriver {
 public:
  ~PixipDriver() override { SetList(nullptr); }

 protected:
  void OnZoneStart() override {
    m_width = 0;
    m_bits = 1;
    m_samples = 1;
    m_data.clear();
  }
  bool OnTagLong(uint16_t tag, intptr_t value) override {
    if (tag == TAG_IPIXIPFILTERLIST) {
      SetList(reinterpret_cast<IUnknown*>(value));
      return true;
    }
    if (tag == TAG_IMAGEWIDTH) m_width = int32_t(value);
    if (tag == TAG_BITSPERSAMPLE) m_bits = int32_t(value);
    if (tag == TAG_SAMPLESPERPIXEL) m_samples = int32_t(value);
    return false;
  }
  int32_t OnData(const uint8_t* data, std::size_t count) override {
    if (!m_list) return SendData(data, count);
    m_data.insert(m_data.end(), data, data + count);
    return 0;
  }
  int32_t OnZoneEnd() override {
    if (!m_list || m_data.empty()) return 0;
    const uint32_t stride = uint32_t((int64_t(m_width) * m_bits * m_samples + 7) / 8);
    if (stride == 0) return PIX_ERR_PARAM;
    PixipPage page{m_width, int32_t(m_data.size() / stride), m_bits * m_samples, stride, m_data.data()};
    if (FAILED(m_list->ProcessPage(&page))) return PIX_ERR_SOFTWARE;
    const int32_t r = SendData(m_data.data(), m_data.size());
    m_data.clear();
    return r;
  }

 private:
  void SetList(IUnknown* unknown) {
    if (m_list) m_list->Release();
    m_list = nullptr;
    if (unknown) unknown->QueryInterface(IID_IPixipFilterList, reinterpret_cast<void**>(&m_list));
  }
  IPixipFilterList* m_list = nullptr;
  int32_t m_width = 0, m_bits = 1, m_samples = 1;
  std::vector<uint8_t> m_data;
};

}  // namespace

extern "C" __declspec(dllexport) int32_t
    PixMain(uintptr_t hDriver, uint32_t message, uintptr_t lParam1, void* lParam2) {
  return FilterPixMain<PixipDriver>(hDriver, message, lParam1, lParam2);
}

// Told the caller's interface version when the driver loads the module
// (0x300) and 0 before it frees it.
extern "C" __declspec(dllexport) int32_t PixMain2(uint32_t version) {
  g_interfaceVersion = version;
  return 0;
}
