// The scanner's answers to the adjustment tool: the vendor service command
// (0xFE from firmware 3.00 on, 0xFF before, with the fields where each form
// puts them), memory read and write, and the flash commands of the boot
// loader.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "simscanner/bytes.h"
#include "simscanner/scanner.h"
#include "simscanner/service_side.h"

namespace vzsim {
namespace {

using namespace sensekey;

// Answers the adjustment tool's commands against one ServiceState, shared by all the handlers here
// and reached through withService, which brackets each call with begin() and end(). Vendor
// requests are first matched to the command form the active revision speaks, then dispatched on a
// service number. Paper movement has no thread of its own: switching outputs records start times,
// and later commands work out from the elapsed time where the sheet must be by now. Entering the
// boot loader changes the active revision, opens the flash commands and alters the INQUIRY answer
// until the firmware is restarted.
enum class Form { Early, V300, V311 };

const char* revisionOf(const Command& c, const ServiceState& s) {
  return s.bootLoader ? c.scenario.service.loaderRevision.c_str() : c.scenario.firmware.c_str();
}

// The revision is compared as text on its first four characters: "1.05" gives Early, "3.05" gives
// V300, and "DE12" gives V311 because 'D' sorts after '3'. In the boot loader the loader's
// revision decides, so the accepted opcode and field layout can change after service 101.
Form formOf(const Command& c, const ServiceState& s) {
  const char* r = revisionOf(c, s);
  if (std::strncmp(r, "3.11", 4) >= 0) return Form::V311;
  return std::strncmp(r, "3.00", 4) >= 0 ? Form::V300 : Form::Early;
}

uint64_t nowMillis() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void invalidField(Command& c) { c.fail(kIllegalRequest, asc::kInvalidFieldInCdb); }

// --- the port word and the paper it moves ------------------------------------

namespace portbit {
constexpr uint32_t kSpeeds = 0x1F, kPickupClutch = 0x20, kRegistClutch = 0x40, kFeederUp = 0x2000, kFeederDown = 0x4000,
                   kPickupSensor = 0x10000, kStartSensor = 0x20000, kRegistSensor = 0x40000, kDoorSensor = 0x100000,
                   kFeederSensor = 0x20000000;
// Bits the host may drive: 0 to 15, 30 and 31. The bits between are left for portWord to fill with
// sensors and switches, so a written value can't fake a sensor.
constexpr uint32_t kDriven = 0xC000FFFF;
}  // namespace portbit

// Paper stages kept in ServiceState::paper, bit 0x80 the raised feeder.
constexpr uint8_t kRaised = 0x80, kStageMask = 0x03, kAtRegist = 2, kAtStart = 3;

bool sheetsLeft(const Command& c) { return c.state.nextSheet < c.scenario.sheets.size(); }

// Start time of an output: kept while it stays on, so setting it again doesn't restart the wait,
// and 0 once it is off.
uint64_t since(uint64_t was, bool on, uint64_t now) { return on ? (was ? was : now) : 0; }

// Moves the paper on by what the outputs have done since they were set.
void advancePaper(Command& c, ServiceState& s, uint64_t now) {
  // With portMillis 200, an output on since 1000 takes effect for a call at 1200 or later.
  // Lowering is applied after raising, so it wins if both have lasted.
  const uint64_t d = c.scenario.service.portMillis;
  auto lasted = [&](uint64_t t) { return t != 0 && now - t >= d; };
  if (lasted(s.feederUpSince) && sheetsLeft(c)) s.paper |= kRaised;
  if (lasted(s.feederDownSince)) s.paper &= uint8_t(~kRaised);
  uint8_t stage = s.paper & kStageMask;
  if (stage == 0 && (s.paper & kRaised) && !c.scenario.service.noFeed && sheetsLeft(c) && lasted(s.pickupSince))
    stage = kAtRegist;
  // Tests the stage just updated above, so one late call can take a sheet from the feeder to the
  // start sensor if both clutches have been on long enough.
  if (stage == kAtRegist && lasted(s.registSince)) stage = kAtStart;
  s.paper = uint8_t((s.paper & ~kStageMask) | stage);
}

void setOutputs(Command& c, ServiceState& s, uint32_t outputs, bool registSwitchedOn) {
  const uint64_t now = nowMillis();
  // Must run before the outputs change, so that the time already elapsed is credited to the old
  // settings.
  advancePaper(c, s, now);
  const bool regist = outputs & portbit::kRegistClutch;
  // The regist clutch switched on under a sheet at the start sensor, with the
  // motor running, carries the sheet out of the scanner.
  if ((s.paper & kStageMask) == kAtStart && registSwitchedOn && (outputs & portbit::kSpeeds)) {
    // Stage 0 means no sheet in the path. Advancing nextSheet uses the sheet up, and the total
    // count is the one services 32 and 33 read and write.
    s.paper &= uint8_t(~kStageMask);
    ++c.state.nextSheet;
    ++c.state.totalCount;
  }
  s.outputs = outputs & portbit::kDriven;
  const bool running = s.outputs & portbit::kSpeeds;
  s.feederUpSince = since(s.feederUpSince, s.outputs & portbit::kFeederUp, now);
  s.feederDownSince = since(s.feederDownSince, s.outputs & portbit::kFeederDown, now);
  // The clutch timers need a running motor: with all speed bits clear they drop to 0, and the full
  // wait starts again when the motor does.
  s.pickupSince = since(s.pickupSince, running && (s.outputs & portbit::kPickupClutch), now);
  s.registSince = since(s.registSince, running && regist, now);
}

uint32_t portWord(Command& c, ServiceState& s) {
  advancePaper(c, s, nowMillis());
  uint32_t w = s.outputs;
  if ((s.paper & kRaised) && sheetsLeft(c)) w |= portbit::kPickupSensor;
  // This sensor stays covered while the sheet is at the start sensor too, hence >= here and == for
  // the next one.
  if ((s.paper & kStageMask) >= kAtRegist) w |= portbit::kRegistSensor;
  if ((s.paper & kStageMask) == kAtStart) w |= portbit::kStartSensor;
  w |= portbit::kDoorSensor;
  // Three bits of SCSI target go to bits 22 to 24 and four DIP switches to bits 25 to 28; target 4
  // alone gives 0x01000000.
  w |= uint32_t(c.scenario.scsiTarget & 7) << 22;
  w |= (c.scenario.service.dip & 0xF) << 25;
  if (sheetsLeft(c)) w |= portbit::kFeederSensor;
  return w;
}

// --- memory and flash ---------------------------------------------------------

void memoryRead(Command& c, ServiceState& s, uint32_t address, uint32_t size) {
  if (size > c.data.size()) return c.fail(kIllegalRequest, asc::kInvalidFieldInCdb);
  std::span<uint8_t> out = c.data.first(size);
  // The sum is taken in 64 bits so an address near 0xFFFFFFFF can't wrap back into range. A block
  // must lie wholly in RAM or wholly in the white window; one that straddles an edge is refused.
  if (uint64_t(address) + size <= kRamBytes) {
    std::memcpy(out.data(), s.ram + address, size);
  } else if (address >= kWhiteBase && uint64_t(address) + size <= uint64_t(kWhiteBase) + kWhiteSpan) {
    // Until service 21 has run, the white window is generated as run 0; afterwards each run number
    // selects its own data.
    const uint32_t run = s.whiteReady ? s.whiteRun : 0;
    for (uint32_t i = 0; i < size; ++i) out[i] = whiteByte(c.scenario, run, address - kWhiteBase + i);
  } else {
    return invalidField(c);
  }
  c.result.transferred = size;
}

void memoryWrite(Command& c, ServiceState& s, uint32_t address, uint32_t size) {
  // Only RAM can be written; the white window is read-only. The range is checked before the
  // parameter data is fetched.
  if (uint64_t(address) + size > kRamBytes) return invalidField(c);
  auto p = c.parameters(size);
  if (c.result.status != status::kGood) return;
  std::memcpy(s.ram + address, p.data(), size);
}

uint32_t flashSize(const Command& c) { return c.scenario.isModelCII() ? kFlashBytes : kFlashBytes / 2; }

// True only if address is exactly the first byte of a sector, with its length in size. In the last
// 64 KB, big + 0x8000 starts an 8 KB sector, while big + 0x9000 starts none and fails, as does
// anything past the top. Use size only when the result is true.
bool sectorStart(const Command& c, uint32_t address, uint32_t* size) {
  const uint32_t top = flashSize(c);
  const uint32_t big = top - 0x10000;  // the last 64 KB: 32, 8, 8 and 16 KB sectors
  if (address < big) {
    *size = 0x10000;
    return address % 0x10000 == 0;
  }
  const uint32_t starts[4] = {big, big + 0x8000, big + 0xA000, big + 0xC000};
  const uint32_t sizes[4] = {0x8000, 0x2000, 0x2000, 0x4000};
  for (int i = 0; i < 4; ++i)
    if (address == starts[i]) {
      *size = sizes[i];
      return true;
    }
  return false;
}

void flashCommand(Command& c, ServiceState& s) {
  // Only the boot loader programs the flash.
  if (!s.bootLoader) return c.fail(kIllegalRequest, asc::kSequenceError);
  const uint8_t op = c.cdb[0];
  const uint32_t address = be32(c.cdb, 2);
  if (op == 0x2C) {
    uint32_t size = 0;
    if (!sectorStart(c, address, &size)) return invalidField(c);
    // Erased flash reads 0xFF, the state from which programming can produce any value.
    std::memset(s.flash + address, 0xFF, size);
    return;
  }
  const uint32_t size = be16(c.cdb, 7);
  if (uint64_t(address) + size > flashSize(c)) return invalidField(c);
  if (op == 0x2E) {
    if (size > c.data.size()) return invalidField(c);
    std::memcpy(c.data.data(), s.flash + address, size);
    c.result.transferred = size;
    return;
  }
  // Only 0x2D gets here. Programming 0x0F over an erased byte gives 0x0F; over 0xF0 it gives 0x00.
  auto p = c.parameters(size);
  if (c.result.status != status::kGood) return;
  // Programming can only clear bits: a block not erased first keeps its ones cleared.
  for (uint32_t i = 0; i < size; ++i) s.flash[address + i] &= p[i];
}

// --- the vendor service command --------------------------------------------

struct Fields {
  uint32_t type = 0, size = 0;
};

Fields typedFields(const Command& c, Form f) {
  switch (f) {
    case Form::V311: return {be16(c.cdb, 4), be16(c.cdb, 7)};
    case Form::V300: return {c.cdb[6], be16(c.cdb, 7)};
    default: return {c.cdb[7], be16(c.cdb, 8)};
  }
}

// Finds the table stored under a code, so writing the same code again reuses its slot. A new slot
// is taken only when make is set; -1 means not found, or no slot free.
int shadingSlot(ServiceState& s, uint8_t code, bool make) {
  for (uint32_t i = 0; i < kShadingSlots; ++i)
    if (s.shadingUsed[i] && s.shadingCode[i] == code) return int(i);
  if (!make) return -1;
  for (uint32_t i = 0; i < kShadingSlots; ++i)
    if (!s.shadingUsed[i]) {
      s.shadingUsed[i] = 1;
      s.shadingCode[i] = code;
      return int(i);
    }
  return -1;
}

// Nothing runs in the background: the result is fixed now and held back by busyLeft. With
// busyPolls 2, the next two service 0 polls answer 1 and the third answers the result.
void startAdjustment(Command& c, ServiceState& s, uint8_t result) {
  s.busyLeft = c.scenario.service.busyPolls;
  s.adjustStatus = result;
}

void vendor(Command& c, ServiceState& s) {
  const Form form = formOf(c, s);
  const bool early = c.cdb[0] == 0xFF;
  // Early revisions accept only 0xFF and later ones only 0xFE; the wrong one is refused as an
  // unknown opcode.
  if (early != (form == Form::Early)) return c.fail(kIllegalRequest, asc::kInvalidOpcode);
  const uint8_t service = c.cdb[2];
  // The boot loader restarts the firmware and switches into itself; nothing more.
  if (s.bootLoader && service != 101 && service != 199) return c.fail(kIllegalRequest, asc::kInvalidOpcode);
  // The early form's memory commands share the byte of the service number.
  if (early && (service == 102 || service == 100)) {
    const uint32_t address = be32(c.cdb, 4), size = be16(c.cdb, 8);
    return service == 102 ? memoryRead(c, s, address, size) : memoryWrite(c, s, address, size);
  }
  switch (service) {
    case 0: {
      const Fields f = typedFields(c, form);
      if (f.type != 0 || f.size != 1) return invalidField(c);
      uint8_t status = s.adjustStatus;
      if (s.busyLeft > 0) {
        --s.busyLeft;
        status = 1;
      }
      return c.reply(std::span(&status, 1), 1);
    }
    case 3:
    case 4: {
      // The shading services use the V300 layout even for early firmware, unlike the other typed
      // services. The V311 type is 16 bits wide, so values above 0xFF are refused; otherwise the
      // cast to a byte would make 0x101 address table 1.
      const Fields f = typedFields(c, form == Form::V311 ? Form::V311 : Form::V300);
      if (f.size != kShadingBytes || (form == Form::V311 && f.type > 0xFF)) return invalidField(c);
      if (service == 4) {
        auto p = c.parameters(kShadingBytes);
        if (c.result.status != status::kGood) return;
        // The slot is taken after the data has arrived, so a failed transfer doesn't use one up.
        const int slot = shadingSlot(s, uint8_t(f.type), true);
        if (slot < 0) return c.fail(kHardware, 0x8002);
        std::memcpy(s.shading[slot], p.data(), kShadingBytes);
        return;
      }
      uint8_t table[kShadingBytes];
      const int slot = shadingSlot(s, uint8_t(f.type), false);
      if (slot >= 0)
        std::memcpy(table, s.shading[slot], kShadingBytes);
      else
        for (uint32_t i = 0; i < kShadingBytes; i += 2) table[i] = 1, table[i + 1] = 0;  // 256: no correction
      return c.reply(table, kShadingBytes);
    }
    case 16:
    case 17:  // colour balance and light need the adjustment sheet at the start sensor
      advancePaper(c, s, nowMillis());
      // Result 0 if a sheet has reached the start sensor, otherwise 2, which the tool sees only
      // once the busy polls are used up.
      return startAdjustment(c, s, (s.paper & kStageMask) == kAtStart ? 0 : 2);
    case 18: return startAdjustment(c, s, 0);
    case 21: {
      const uint32_t type = typedFields(c, form).type;
      if (type > 1) return invalidField(c);
      s.whiteReady = 1;
      // A new run number makes later reads of the white window return a fresh run's data.
      ++s.whiteRun;
      return startAdjustment(c, s, 0);
    }
    case 32:
    case 33: {
      if (be16(c.cdb, 7) != 120) return invalidField(c);
      if (service == 33) {
        auto p = c.parameters(120);
        if (c.result.status != status::kGood) return;
        // Bytes 0 to 3 are ignored on writing and zero on reading. Four big-endian counters fill
        // bytes 4 to 19, and the remaining 100 bytes are stored and returned unchanged.
        c.state.totalCount = be32(p, 4);
        c.state.frontLampTime = be32(p, 8);
        c.state.backLampTime = be32(p, 12);
        c.state.jamCount = be32(p, 16);
        std::memcpy(s.counterBytes, p.data() + 20, 100);
        return;
      }
      uint8_t d[120] = {};
      putBe32(d, 4, c.state.totalCount);
      putBe32(d, 8, c.state.frontLampTime);
      putBe32(d, 12, c.state.backLampTime);
      putBe32(d, 16, c.state.jamCount);
      std::memcpy(d + 20, s.counterBytes, 100);
      return c.reply(d, 120);
    }
    case 64:
    case 65:
    case 66:
    case 67: {
      if ((early ? be16(c.cdb, 8) : be16(c.cdb, 7)) != 4) return invalidField(c);
      if (service == 65) {
        uint8_t w[4];
        putBe32(w, 0, portWord(c, s));
        return c.reply(w, 4);
      }
      auto p = c.parameters(4);
      if (c.result.status != status::kGood) return;
      const uint32_t v = be32(p, 0);
      // Service 64 replaces the outputs, 66 sets bits and 67 clears them: from 0x25, 66 with 0x40
      // gives 0x65, and 67 with 0x20 then gives 0x45. Only 66 naming the regist clutch counts as
      // switching it on, so only it can carry a sheet out.
      const uint32_t outputs = service == 64 ? v : service == 66 ? (s.outputs | v) : (s.outputs & ~v);
      return setOutputs(c, s, outputs, service == 66 && (v & portbit::kRegistClutch));
    }
    case 101:
      s.bootLoader = 1;
      s.outputs = 0;
      return;
    case 199:
      s.bootLoader = 0;
      s.outputs = 0;
      // Drops any sheet position in the path but remembers a raised feeder.
      s.paper &= kRaised;
      return;
    default: return invalidField(c);
  }
}

template <class Fn>
CommandHandler withService(Fn fn) {
  // An early return inside fn leaves only fn, so end() still follows.
  return [fn](Command& c) {
    ServiceSide& side = c.scanner.service();
    ServiceState& s = side.begin();
    fn(c, s);
    side.end();
  };
}

}  // namespace

void installServiceCommands(CommandTable& t) {
  t.set(0xFE, withService(vendor));
  t.set(0xFF, withService(vendor));
  t.set(0x3B, withService([](Command& c, ServiceState& s) {
          if (formOf(c, s) == Form::Early) return c.fail(kIllegalRequest, asc::kInvalidOpcode);
          memoryRead(c, s, be32(c.cdb, 2), be16(c.cdb, 7));
        }));
  t.set(0x3C, withService([](Command& c, ServiceState& s) {
          if (formOf(c, s) == Form::Early) return c.fail(kIllegalRequest, asc::kInvalidOpcode);
          memoryWrite(c, s, be32(c.cdb, 2), be16(c.cdb, 7));
        }));
  for (uint8_t op : {0x2C, 0x2D, 0x2E}) t.set(op, withService(flashCommand));
  // In its boot loader the scanner names itself by the boot loader's identity.
  CommandHandler inquiry = t.find(0x12);
  // The wrapper calls the handler saved above, so the ordinary INQUIRY must be in the table before
  // this function runs. Vital product data pages (bit 0 of byte 1) and failed inquiries pass
  // through unchanged.
  t.set(0x12, [inquiry](Command& c) {
    inquiry(c);
    if ((c.cdb[1] & 1) || c.result.status != status::kGood) return;
    ServiceSide& side = c.scanner.service();
    const ServiceState& s = side.begin();
    const bool boot = s.bootLoader;
    side.end();
    if (!boot) return;
    char id[20];
    std::memset(id, ' ', 16);
    const char* product = bootLoaderProduct(c.scenario);
    std::memcpy(id, product, std::strlen(product));
    std::memcpy(id + 16, c.scenario.service.loaderRevision.data(), 4);
    // Standard INQUIRY data holds the product in bytes 16 to 31 and the revision in 32 to 35. A
    // short reply is patched only as far as it goes: with 20 bytes transferred, just 16 to 19
    // change.
    for (uint32_t i = 16; i < 36 && i < c.result.transferred; ++i) c.data[i] = uint8_t(id[i - 16]);
  });
}

}  // namespace vzsim
