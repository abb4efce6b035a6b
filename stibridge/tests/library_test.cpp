// Loading a side's system library: the presence test shows no box; a load
// that fails says so once, through the prompt function.
#include "stibridge/library.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "isis/sdkprompt.h"

namespace {

TEST(BridgeLibrary, PresenceTestShowsNoBoxAndAFailedLoadOneBox) {
  std::vector<std::string> boxes;
  const SDKPromptHandler previous = SDKSetPromptHandler([&](const SDKPromptRequest& r) {
    boxes.push_back(r.text);
    return SDK_ANSWER_OK;
  });
  EXPECT_FALSE(CLibrary::IsPresent("VZNOSUCHLIB.DLL"));
  EXPECT_TRUE(CLibrary::IsPresent(CLibrary::SystemPath("STI.DLL").c_str()));
  EXPECT_TRUE(boxes.empty());

  CLibrary missing;
  EXPECT_EQ(missing.Load("VZNOSUCHLIB.DLL"), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Can not Load VZNOSUCHLIB.DLL.(", 0), 0u) << boxes[0];

  CLibrary sti;
  ASSERT_NE(sti.Load(CLibrary::SystemPath("STI.DLL").c_str()), nullptr);
  EXPECT_NE(sti.GetProc("StiCreateInstanceW"), nullptr);
  sti.Free();
  EXPECT_EQ(sti.GetProc("StiCreateInstanceW"), nullptr);
  EXPECT_EQ(boxes.size(), 1u);
  SDKSetPromptHandler(previous);
}

}  // namespace
