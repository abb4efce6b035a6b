// What the panel program holds of the settings this process sent it, so that
// a field the panel holds already is not sent again. Portable.
#pragma once

#include <bitset>
#include <cstdint>
#include <mutex>
#include <optional>

#include "panellink/drvsetting.h"

// A driver sends its settings again and again unchanged (at every batch
// start, and at every side where a page's tags are applied), and each
// message holds the sending thread until the panel has taken it, while the
// panel stores what it has and changes nothing.
//
// A field is left out only when this process sent the panel the same value
// before, the panel's stored block still holds it, and that stored block is
// exactly as it was when this process's last exchange with the same panel
// ended. The panel saves its block whenever anything changes it, so an
// operator's change, another driver's registration or a panel started
// afresh breaks that match and every carried field is sent again.
// Thread-safe; exchanges that overlap leave nothing trusted.
class PanelSettingAcks {
 public:
  using Words = std::bitset<kSettingWords>;

  struct Exchange {
    uint64_t number = 0;
    uintptr_t panel = 0;
    int modelFlag = 0;
    DrvSettingWords values{};
    Words carried;   // words the incoming masks carry
    Words panelHas;  // carried words to leave out
  };

  // Starts an exchange with the panel window `panel` (0: no panel runs),
  // `stored` the stored block of `modelFlag` as read now (nullopt when the
  // registry holds none).
  Exchange Begin(uintptr_t panel, int modelFlag, const std::optional<DRVSETTING>& stored, const DRVSETTING& incoming);

  // Ends it: `delivered` when every field sent reached the panel, `stored`
  // the stored block as the panel left it.
  void End(const Exchange& exchange, bool delivered, const std::optional<DRVSETTING>& stored);

  // A driver registered: the panel starts from its defaults.
  void Forget();

 private:
  std::mutex lock_;
  uint64_t begun_ = 0;
  bool trusted_ = false;
  uintptr_t panel_ = 0;
  int modelFlag_ = 0;
  DrvSettingWords stored_{};
  DrvSettingWords sent_{};
  Words held_;  // words whose sent value the stored block holds
};
