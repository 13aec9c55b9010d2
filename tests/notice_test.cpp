// Lasting problems: each current until its end, the latest in front; a full table gives way.
#include "platform/host/notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Subject(std::size_t n) { return "COM" + std::to_string(n) + " (/dev/ttyUSB" + std::to_string(n) + ")"; }
std::string Message(std::size_t n) { return Subject(n) + ": cannot open"; }

TEST(LastingProblems, AFullTableDropsTheOldest) {
  const std::size_t raised = LastingProblemsKept + 1;
  for (std::size_t n = 1; n <= raised; ++n) PlatformProblem(Subject(n), Message(n));
  EXPECT_FALSE(PlatformProblemLasts(Message(1)));
  for (std::size_t n = 2; n <= raised; ++n) EXPECT_TRUE(PlatformProblemLasts(Message(n))) << n;
  EXPECT_EQ(LatestPlatformProblem(), Message(raised));
  for (std::size_t n = 1; n <= raised; ++n) EndPlatformProblem(Subject(n));
  EXPECT_EQ(LatestPlatformProblem(), "");
}

}  // namespace
