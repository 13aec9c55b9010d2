/*
 * Feeds text held in memory to the helpers of the TNC simulator and checks what they give back,
 * with no terminal or file involved. The line checker and the option parser explain a refusal in
 * words. The heard-file reader goes on past a malformed line but stops at an overlong one, keeping
 * the packets read before it. The tests share no objects, but the log test changes the time zone
 * of the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/tncsim/monitor.h"
#include "tools/tncsim/options.h"

namespace {

TEST(MonitorLine, Problems) {
  struct Case {
    const char* line;
    bool well_formed;
  };
  // A star may follow a digipeater but not the source or the destination, and the text after the
  // colon may not be missing.
  for (const Case& c :
       {Case{"IK2XYZ-9>APRS,WIDE2-1:=4530.00N/00912.00E>", true}, Case{"IK2XYZ>APRS,IR2UFV*,WIDE2*:>status", true},
        Case{"IK2XYZ>APRS", false}, Case{"IK2XYZ APRS:text", false}, Case{"IK2XYZ*>APRS:text", false},
        Case{"IK2XYZ>APRS*:text", false}, Case{"IK2XYZ>APRS,:text", false}, Case{"IK2XYZ>APRS:", false},
        Case{">APRS:text", false}}) {
    EXPECT_EQ(tncsim::MonitorLineProblem(c.line).empty(), c.well_formed) << c.line;
  }
}

TEST(MonitorLine, HeardFileSkipsCommentsAndNamesBadLines) {
  std::istringstream file("# heard around Milan\r\nIK2XYZ>APRS:one\r\n\nbroken line\nIK2ABC>APRS:two\n");
  const tncsim::HeardPackets heard = tncsim::ReadHeardPackets(file);
  EXPECT_EQ(heard.packets, (std::vector<std::string>{"IK2XYZ>APRS:one", "IK2ABC>APRS:two"}));
  ASSERT_EQ(heard.errors.size(), 1u);
  EXPECT_EQ(heard.errors[0].rfind("line 4: ", 0), 0u) << heard.errors[0];
}

TEST(MonitorLine, OverlongLineEndsTheHeardFile) {
  // The header is 12 characters long, so this line has exactly the greatest length allowed; the
  // added y makes the second one too long by one.
  const std::string longest = "IK2XYZ>APRS:" + std::string(tncsim::MaxMonitorLine - 12, 'x');
  std::istringstream file(longest + "\n" + longest + "y\nIK2ABC>APRS:never read\n");
  const tncsim::HeardPackets heard = tncsim::ReadHeardPackets(file);
  EXPECT_EQ(heard.packets, std::vector<std::string>{longest});
  ASSERT_EQ(heard.errors.size(), 1u);
  EXPECT_EQ(heard.errors[0].rfind("line 2: longer than " + std::to_string(tncsim::MaxMonitorLine), 0), 0u)
      << heard.errors[0];
}

TEST(MonitorLine, LogLineCarriesLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  // One day plus 3723 s, which is 1 h, 2 min and 3 s. The zone is fixed above, as the result would
  // otherwise depend on the host.
  EXPECT_EQ(tncsim::LogLine(86400 + 3723, "N0CALL>APRS:x"), "1970-01-02 01:02:03 N0CALL>APRS:x");
}

TEST(TncsimOptions, Defaults) {
  std::string error;
  const auto options = tncsim::ParseOptions({}, error);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->device.empty());
  EXPECT_EQ(options->play_interval_s, 20);
}

TEST(TncsimOptions, BadValuesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* names;
  };
  for (const Case& c :
       {Case{{"--baud", "9601"}, "--baud 9601"}, Case{{"--baud"}, "--baud needs a value"},
        Case{{"--play-interval", "0"}, "--play-interval 0"}, Case{{"--play-interval", "5s"}, "--play-interval 5s"},
        Case{{"--verbose"}, "--verbose"}, Case{{"--log", ""}, "--log needs a value"}}) {
    // A fresh text for each case, so a message left from the case before cannot satisfy the
    // search.
    std::string error;
    EXPECT_FALSE(tncsim::ParseOptions(c.args, error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
  std::string error;
  const auto options = tncsim::ParseOptions({"--device", "/dev/ttyUSB1", "--baud", "1200", "--trace"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->device, "/dev/ttyUSB1");
  EXPECT_EQ(options->baud, 1200);
  EXPECT_TRUE(options->trace);
}

}  // namespace
