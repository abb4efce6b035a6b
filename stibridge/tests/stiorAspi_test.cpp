// The combined device: which side it probes and which one carries commands.
#include "stibridge/stiorAspi.h"

#include <gtest/gtest.h>

#include <memory>

#include "stibridge/bridgeblocks.h"
#include "stibridge/tests/fakeside.h"

namespace {

const char* PanelNames(int32_t kind, int32_t index) {
  static const char* const sti[] = {"ZERIN VZ-5280CII USB", nullptr};
  static const char* const scsi[] = {"ZERIN VZ-5280C", nullptr};
  if (index < 0 || index > 1) return nullptr;
  return kind == MODELNAME_STI ? sti[index] : scsi[index];
}

struct Combined {
  FakeSide* sti;
  FakeSide* aspi;
  std::unique_ptr<CSTIorAspi> device;
  Combined(bool stiFinds, bool aspiFinds, bool atLoad = false, bool stiPresent = true) {
    auto s = std::make_unique<FakeSide>();
    auto a = std::make_unique<FakeSide>();
    s->finds = stiFinds;
    s->present = stiPresent;
    s->name = "sti";
    a->finds = aspiFinds;
    a->kind = ASPI32_KIND_SCSI;
    a->name = "aspi";
    sti = s.get();
    aspi = a.get();
    device = std::make_unique<CSTIorAspi>(std::move(s), std::move(a), atLoad);
  }
  // Which side an INQUIRY reaches.
  std::string Route() {
    const size_t before = sti->calls.size();
    InquiryCDB cdb;
    InquiryData data;
    device->ExecRead(cdb, data);
    return sti->calls.size() != before ? "sti" : "aspi";
  }
};

TEST(CombinedDevice, ProbesBothSidesAndPrefersStillImage) {
  struct Case {
    bool sti, aspi;
    int found;
    const char* route;
  } const cases[] = {
      {true, true, 1, "sti"}, {true, false, 1, "sti"}, {false, true, 1, "aspi"}, {false, false, 0, "aspi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("sti ") + (c.sti ? "finds" : "-") + ", aspi " + (c.aspi ? "finds" : "-"));
    Combined d(c.sti, c.aspi);
    EXPECT_EQ(d.device->Probe(&PanelNames), c.found);
    // Both sides are probed with the caller's names, even when the first found the scanner.
    EXPECT_EQ(d.sti->probedWith, std::vector<std::string>{"ZERIN VZ-5280CII USB"});
    EXPECT_EQ(d.aspi->probedWith, std::vector<std::string>{"ZERIN VZ-5280C"});
    EXPECT_EQ(d.Route(), c.route);
    EXPECT_EQ(d.device->GetDeviceName(), std::string(c.route));
  }
  // A side whose library is missing is not probed.
  Combined noSti(true, true, false, false);
  EXPECT_EQ(noSti.device->Probe(&PanelNames), 1);
  EXPECT_EQ(noSti.sti->probes, 0);
  EXPECT_EQ(noSti.Route(), "aspi");
}

TEST(CombinedDevice, SwitchTargetRoutesByKindAndNullReturnsToTheProbe) {
  Combined d(true, true);
  ASSERT_EQ(d.device->Probe(&PanelNames), 1);
  ASPI32DEVICEINFO info{};
  info.dwSize = sizeof info;
  info.dwKind = ASPI32_KIND_SCSI;
  info.nHaId = 1;
  info.nTargetId = 3;
  d.device->SwitchTarget(&info);
  EXPECT_EQ(d.Route(), "aspi");
  EXPECT_EQ(d.device->GetKind(), uint32_t(ASPI32_KIND_SCSI));
  EXPECT_EQ(d.device->GetHaId(), 1);
  EXPECT_EQ(d.device->GetTargetId(), 3);

  info.dwKind = ASPI32_KIND_STI;
  d.device->SwitchTarget(&info);
  EXPECT_EQ(d.Route(), "sti");
  EXPECT_EQ(d.device->GetHaId(), -1);

  d.device->SwitchTarget(&info);  // kind 33 again, then back to ASPI and null
  info.dwKind = ASPI32_KIND_SCSI;
  d.device->SwitchTarget(&info);
  d.device->SwitchTarget(nullptr);
  EXPECT_TRUE(d.aspi->dropped);
  EXPECT_EQ(d.Route(), "sti");

  // Without a Still Image scanner the probe's choice is ASPI.
  Combined a(false, true);
  ASSERT_EQ(a.device->Probe(&PanelNames), 1);
  info.dwKind = ASPI32_KIND_STI_LARGE;
  a.device->SwitchTarget(&info);
  EXPECT_EQ(a.Route(), "sti");
  a.device->SwitchTarget(nullptr);
  EXPECT_EQ(a.Route(), "aspi");
  // Close closes the side in use only.
  a.device->Close();
  EXPECT_EQ(a.aspi->closes, 1);
  EXPECT_EQ(a.sti->closes, 0);
}

TEST(CombinedDevice, StartedAtLoadProbesStillImageFirstWithItsOwnNames) {
  Combined found(true, true, true);
  EXPECT_EQ(found.device->Probe(nullptr), 1);
  EXPECT_EQ(found.sti->probedWith, std::vector<std::string>{"ZERIN VZ-5280C"});
  EXPECT_EQ(found.aspi->probes, 0);
  EXPECT_EQ(found.Route(), "sti");

  // Only when Still Image finds nothing is the ASPI side probed, with the
  // same list, which has no SCSI names.
  Combined fallback(false, true, true);
  EXPECT_EQ(fallback.device->Probe(&PanelNames), 1);
  EXPECT_EQ(fallback.aspi->probedWith, std::vector<std::string>{""});
  EXPECT_EQ(fallback.Route(), "aspi");

  EXPECT_STREQ(AtLoadModelName(MODELNAME_STI, 5), "ZERIN VZ-5280CII SCSI");
  EXPECT_EQ(AtLoadModelName(MODELNAME_STI, 6), nullptr);
  EXPECT_EQ(AtLoadModelName(MODELNAME_STI, -1), nullptr);
  EXPECT_EQ(AtLoadModelName(MODELNAME_SCSI, 0), nullptr);
  EXPECT_STREQ(found.device->GetOwnModelName(MODELNAME_STI, 4), "ZERIN VZ-5280CII USB");
  EXPECT_EQ(Combined(true, true).device->GetOwnModelName(MODELNAME_STI, 0), nullptr);
}

}  // namespace
