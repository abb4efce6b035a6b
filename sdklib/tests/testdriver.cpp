/*
 * Makes the framework's driver through the test's factory if set, otherwise a TestDriver.
 */
#include "sdklib/tests/testdriver.h"

SDKDriverBaseC* CreateDriverObject() {
  if (TestDriver::factory) return TestDriver::factory();
  return new TestDriver;
}
