/*
 * Finds the scanners that can be chosen and keeps the chosen one as a text made of model and
 * connection, mirrored in the host's settings. Until ResetDeviceList is called, the choice is just
 * the stored text. After that, the first request for choices, or the first new text set, makes
 * BuildDeviceList walk the host's connections and cache what it finds. TryAddConnection puts a
 * model that answers into the offered list and one that cannot be used now into the busy list;
 * SetAscii takes texts from both.
 */
#include "tags/sdktagsel.h"

#include <algorithm>

#include "tags/deviceselect.h"
#include "tags/sdkcataloghost.h"

namespace {

constexpr long kKeyInquiryLength = 12000;
constexpr long kKeyInquiryData = 12001;
constexpr long kKeyInquiryMask = 12002;
constexpr long kFirstModel = 150;

}  // namespace

void SDKTagConfigurationsC::GetChoice(SDKChoicePtrC& h) {
  // One entry, localised once per process.
  static std::once_flag once;
  static std::shared_ptr<const std::vector<SDKChoiceTextEntry>> entries;
  // The label keeps the translation in force at the first call. If building it throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once, [this] {
    entries = std::make_shared<const std::vector<SDKChoiceTextEntry>>(
        1, SDKChoiceTextEntry(Translate("Select Device").c_str()));
  });
  h.Set(std::make_unique<SDKOwnedAsciiListC>(entries, entries->front()));
}

void SDKTagConfig_1C::Initialize() {
  SDKTagAsciiC::Initialize();
  m_bListBuilt = false;
  // With this set, GetChoice answers from the stored text and does not probe any hardware.
  m_bCurrentOnly = true;
}

void SDKTagConfig_1C::SetDefaultOne() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // The value comes from the settings themselves: stored, nothing written back.
  std::string text = JoinDeviceText(host.ReadSetting("Model", "", 128), host.ReadSetting("Connection", "", 80));
  SetStoredAscii(text.c_str());
}

// The found flag tells a listed text whose value is 0, such as the "No Devices Found" entry, from
// a text that is not listed.
long SDKTagConfig_1C::ModelOf(const std::string& text, bool* found) {
  for (const auto& e : *m_devices)
    if (e.text == text) {
      if (found) *found = true;
      return e.value;
    }
  if (found) *found = false;
  return 0;
}

void SDKTagConfig_1C::SetAscii(const char* text) {
  const std::string t = text ? text : "";
  // Setting the current text again ends here, so it starts no probing and passes even when the
  // device is not listed.
  if (t == GetStoredAscii()) return;
  if (!m_bListBuilt) BuildDeviceList();
  bool listed = false;
  ModelOf(t, &listed);
  // A device that another program holds right now may still be configured.
  listed = listed || std::find(m_busyDevices.begin(), m_busyDevices.end(), t) != m_busyDevices.end();
  // The refusal comes before the store and the settings writes, so both keep the previous device.
  if (!listed) sdktagerr::Raise(sdktagerr::kParam);
  SetStoredAscii(t.c_str());
  if (auto parts = SplitDeviceText(t)) {
    SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
    host.WriteSetting("Model", parts->model.c_str());
    host.WriteSetting("Connection", parts->connection.c_str());
  }
}

void SDKTagConfig_1C::GetChoice(SDKChoicePtrC& h) {
  if (m_bCurrentOnly) {
    h.Set(std::make_unique<SDKChoiceAsciiCurrentC>(this, GetStoredAscii(), 1));
    return;
  }
  if (!m_bListBuilt) BuildDeviceList();
  auto devices = m_devices;
  h.Set(std::make_unique<SDKOwnedAsciiListC>(devices, devices->front()));
}

std::string SDKTagConfig_1C::GetChoiceText(long index, unsigned long) {
  SDKChoicePtrC c;
  GetChoice(c);
  return Translate(c->GetAscii(index).c_str());
}

bool SDKTagConfig_1C::TryAddConnection(const std::string& connection, const std::string& filter) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // Works on a copy, since a list already handed out by GetChoice shares the old vector. Starting
  // from the current entries makes kMaxDevices a limit over all connections together.
  auto devices = std::make_shared<std::vector<SDKChoiceTextEntry>>(*m_devices);
  const std::vector<std::string> models = host.ModelNames();
  const long saved = host.GetModelNumber();
  bool added = false;
  for (size_t i = 0; i < models.size() && devices->size() < kMaxDevices; ++i) {
    if (!filter.empty() && !EqualsNoCase(models[i], filter)) continue;
    // The number follows the position in ModelNames: the third name gets 150 + 2 = 152, so
    // reordering the names renumbers the models.
    const long model = kFirstModel + static_cast<long>(i);
    const long length = host.FindDefaultLong(model, kKeyInquiryLength, 36);
    const std::string id = host.FindDefaultText(model, kKeyInquiryData, "");
    const std::string mask = host.FindDefaultText(model, kKeyInquiryMask, "");
    host.SetModelNumber(model);
    bool usable = false;
    bool failed = false;  // the device is there but could not be used now
    try {
      if (host.MatchDevice(id, mask, length)) {
        if (host.IsSimulated()) {
          usable = true;
        } else {
          // A device that is busy or held by another program is left out;
          // an opened connection is closed again whatever the answer.
          const bool probe = connection != "SCSI";
          // Set before the open, so that a throw from OpenDevice, caught further out, leaves it
          // true and the device lands in the busy list. A plain refusal by AcceptDevice clears it,
          // and the device lands in neither list.
          failed = true;
          if (probe) host.OpenDevice(connection);
          try {
            usable = host.AcceptDevice(id);
            failed = false;  // it answered: a refusal means another device
          } catch (...) {
            usable = false;
          }
          if (probe) host.CloseDevice();
        }
      }
    } catch (...) {
      usable = false;
    }
    if (usable) {
      devices->emplace_back(JoinDeviceText(models[i], connection).c_str(), model, 0);
      added = true;
    } else if (failed) {
      m_busyDevices.push_back(JoinDeviceText(models[i], connection));
    }
  }
  // The loop switched the host to the models it tried; the one selected before has to be in force
  // again.
  host.SetModelNumber(saved);
  m_devices = std::move(devices);
  return added;
}

void SDKTagConfig_1C::BuildDeviceList() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  m_devices = std::make_shared<const std::vector<SDKChoiceTextEntry>>();
  m_busyDevices.clear();
  host.InitializeDeviceOnce();
  std::string filter;
  if (SDKTagBaseC* id = GetTagTable() ? GetTagTable()->FindTagByNameNE("ScannerID") : nullptr) {
    try {
      filter = id->GetAscii();
    } catch (...) {
      filter.clear();
    }
  }
  // Held devices are named too: they land in the busy list, not the choices.
  struct HeldListing {
    SDKCatalogHostC& host;
    explicit HeldListing(SDKCatalogHostC& h) : host(h) { host.SetListHeldDevices(true); }
    ~HeldListing() { host.SetListHeldDevices(false); }
  } listing(host);
  // Runs twice at most. When the ScannerID filter yields no usable device, even if busy ones were
  // noted, it is cleared and every connection is tried again for all models; with an empty filter
  // the loop ends.
  for (;;) {
    host.IterateBegin();
    std::string connection;
    while (host.IterateNext(connection)) TryAddConnection(connection, filter);
    if (!m_devices->empty() || filter.empty()) break;
    filter.clear();  // a scanner of another model is still offered
  }
  if (m_devices->empty())
    m_devices = std::make_shared<const std::vector<SDKChoiceTextEntry>>(
        1, SDKChoiceTextEntry(Translate("No Devices Found").c_str(), 0, 0));
  // Set last, so a build that throws partway is repeated at the next request.
  m_bListBuilt = true;
}
