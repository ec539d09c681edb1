/*
 * Starts a small shell script in place of the message program and checks that it runs without
 * arguments, and that a missing one raises nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "automation/SystemServices.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

TEST(MessageProgramTest, StartsTheProgramDetachedWithoutArguments) {
  TempDir dir;
  dir.Write("Message.exe", "#!/bin/sh\necho \"$#\" > \"" + dir.Path("started") + "\"\n");
  ::chmod(dir.Path("Message.exe").c_str(), 0755);
  DetachedMessageProgram(dir.Path("Message.exe")).Start();
  // Start does not wait for the program, so the test polls for its output, for at most about 5
  // seconds.
  for (int i = 0; i < 500 && dir.Read("started").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(dir.Read("started"), "0\n");
}

TEST(MessageProgramTest, AMissingProgramIsNotAnError) {
  TempDir dir;
  EXPECT_NO_THROW(DetachedMessageProgram(dir.Path("Message.exe")).Start());
}

}  // namespace
}  // namespace kvortel
