// The APRS-IS client lines: the login, a packet, and what a server's answer to the login says.
#include "devices/tnc2/aprs_is.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tnc2::LoginAnswer;

TEST(AprsIsLines, LoginAndPacketLines) {
  // The passcode -1 goes out as it is, like any other number.
  EXPECT_EQ(tnc2::LoginLine("CW0001", -1, "meteobcn", "1.0.0"), "user CW0001 pass -1 vers meteobcn 1.0.0\r\n");
  EXPECT_EQ(tnc2::LoginLine("N0CALL-13", 12345, "meteobcn", "1.0.0"),
            "user N0CALL-13 pass 12345 vers meteobcn 1.0.0\r\n");
  // WIDE2-1 is in the packet's path but not in the expected line, where TCPIP* takes its place.
  // APRS has SSID 0 and is written without a suffix.
  const tnc2::Packet packet{{"N0CALL", 13}, {"APRS", 0}, {{{"WIDE2", 1}, false}}, "!4530.00N/00910.00E_"};
  EXPECT_EQ(tnc2::PacketLine(packet), "N0CALL-13>APRS,TCPIP*:!4530.00N/00910.00E_\r\n")
      << "the radio path has no meaning on APRS-IS";
}

TEST(AprsIsLines, AnswersToTheLogin) {
  struct Case {
    const char* line;
    LoginAnswer answer;
  };
  // "unverified" contains "verified", so a plain search would mix them up. A callsign without a
  // known verdict counts as refused, no callsign as no answer, and the same words inside a packet
  // do not count.
  const Case cases[] = {
      {"# logresp N0CALL verified, server T2TEST", LoginAnswer::Verified},
      {"# logresp CW0001 unverified, server CWOP-1", LoginAnswer::Unverified},
      {"# logresp N0CALL unverified", LoginAnswer::Unverified},
      {"# logresp N0CALL invalid, server T2TEST", LoginAnswer::Refused},
      {"# logresp N0CALL", LoginAnswer::Refused},
      {"# logresp", LoginAnswer::NotAnAnswer},
      {"# aprsc 2.1.19-g730c5c0", LoginAnswer::NotAnAnswer},
      {"# 24 Dec 2026 09:00:00 GMT T2TEST 127.0.0.1:14580", LoginAnswer::NotAnAnswer},
      {"N0CALL>APRS,TCPIP*:# logresp N0CALL verified", LoginAnswer::NotAnAnswer},
      {"", LoginAnswer::NotAnAnswer},
  };
  for (const Case& c : cases) {
    // Names the line in a failure, since all rows share one expectation.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tnc2::ReadLoginAnswer(c.line), c.answer);
  }
}

}  // namespace
