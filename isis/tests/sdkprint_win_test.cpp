// The Windows trace host: settings from SETSCAN.INI section "Scanner".
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "isis/sdkprint.h"
#include "isis/tests/tracecapture.h"

namespace {

TEST(TraceWindowsHostTest, MaskAndFileComeFromSetscanIni) {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  // A full path, so the log's place does not depend on how a relative name in the settings would
  // be resolved.
  const std::string path = std::string(folder) + "\\sdkprint_win_test.log";
  std::remove(path.c_str());
  // 40 is 32 + 8: SCAN_THRD and ISIS_MSG are on, SCAN_APP (16) is off.
  ASSERT_TRUE(WritePrivateProfileStringA("Scanner", "SDKDebug", "40", "SETSCAN.INI"));
  ASSERT_TRUE(WritePrivateProfileStringA("Scanner", "SDKDebugFile", path.c_str(), "SETSCAN.INI"));
  // The settings are read at the next trace call, so they must be written before it.
  SDKDebugSetHost(SDKDebugDefaultHost());
  SDKDebugPrint(SDK_DEBUG_SCAN_THRD, "scan %d", 1);
  SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "isis");
  SDKDebugPrint(SDK_DEBUG_SCAN_APP, "not switched on");
  TraceCapture::Install(0);  // closes the file
  // A null value deletes the key, so later reads get the defaults again.
  WritePrivateProfileStringA("Scanner", "SDKDebug", nullptr, "SETSCAN.INI");
  WritePrivateProfileStringA("Scanner", "SDKDebugFile", nullptr, "SETSCAN.INI");

  // Binary mode keeps the CR LF pairs that the searches expect.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  char thread[16];
  // The id is in hex, left-aligned in five places: 0x1a4 gives "t1a4" and padding.
  std::snprintf(thread, sizeof thread, " t%-5lx ", GetCurrentThreadId());
  EXPECT_NE(text.find(std::string(thread) + "SCAN_THRD scan 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ISIS_MSG  isis\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not switched on"), std::string::npos) << text;
  in.close();
  std::remove(path.c_str());
}

}  // namespace
