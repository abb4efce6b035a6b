// Every dialog of the driver opened as an application or a person opens it,
// and its layout checked: every visible control inside the dialog, no two
// overlapping, every caption's text fitting its control. With
// VZ_SCREENS_DIR set, a picture of each dialog is written there as a BMP
// (scripts/screens runs this on a real display).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/dialogshot.h"
#include "tests/dialogtour.h"
#include "tests/driverdll.h"
#include "tests/layoutcheck.h"

namespace {

using namespace dialogtour;
using vztest::LayoutFaults;

// A picture of the dialog as the screen shows it, as a 24-bit BMP.
class DialogLayout : public DriverDllTest {
 protected:
  void SetUp() override {
    DriverDllTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstance();
  }
};

TEST_F(DialogLayout, EveryDialogFitsItsControls) {
  const char* shots = std::getenv("VZ_SCREENS_DIR");
  for (const Stop& stop : Stops()) {
    SCOPED_TRACE(stop.name);
    std::vector<std::string> faults;
    const bool seen = Visit(entry, handle, stop, [&](HWND dialog) {
      faults = LayoutFaults(dialog);
      if (shots) WriteShot(dialog, std::string(shots) + "\\" + stop.name + ".bmp");
    });
    EXPECT_TRUE(seen);
    for (const std::string& f : faults) ADD_FAILURE() << f;
  }
}

}  // namespace
