/*
 * Pins the text type and the number conversions by checks of exact results. Text holds at most 255
 * characters, counts positions from 1 and drops what does not fit; Pos, Copy, Delete and Insert
 * follow the same counting. TextToNumber turns text into a 32-bit value with a valid flag, and
 * IntToText, ZeroPad, IntInWidth and FixedInWidth go the other way. The parameterised tests run
 * once per table row, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/format.h"
#include "common/text.h"
#include "tests/support/case_names.h"

TEST(Text, CutsSilentlyAt255) {
  const std::string long_chars(300, 'x');
  Text text(long_chars);
  EXPECT_EQ(text.Length(), 255);
  text += "more";
  text += 'y';
  EXPECT_EQ(text.Length(), 255);
  EXPECT_EQ(text.At(255), 'x');

  // One place is left after 254 characters, so an append is taken in part: 'b' lands at 255 and
  // 'c' is lost.
  Text almost_full(std::string(254, 'a'));
  almost_full += "bc";
  EXPECT_EQ(almost_full.Length(), 255);
  EXPECT_EQ(almost_full.At(255), 'b');
}

TEST(Text, PositionsCountFromOne) {
  const Text text("abc");
  EXPECT_EQ(text.At(1), 'a');
  EXPECT_EQ(text.At(3), 'c');
  // Positions outside the text give a NUL instead of failing, on both sides: 0 and length + 1.
  EXPECT_EQ(text.At(0), '\0');
  EXPECT_EQ(text.At(4), '\0');
}

TEST(Text, KeepsCodePage437Bytes) {
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the C would
  // join the escape.
  const Text text("23.5\xF8" "C");
  EXPECT_EQ(text.Length(), 6);
  EXPECT_EQ(static_cast<unsigned char>(text.At(5)), 0xF8);
}

TEST(Text, Pos) {
  // "banner" and the CR fill 7 positions, so the match starts at 8. 0 means no match, which an
  // empty search text also gives.
  EXPECT_EQ(Pos("cmd:", "banner\rcmd:"), 8);
  EXPECT_EQ(Pos("P", "275/010g020t074P047b10132h55"), 16);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("abcd", "abc"), 0);
}

TEST(Text, CopyTakesWhatLiesInside) {
  const Text text("06:00 10");
  EXPECT_EQ(Copy(text, 1, 2), Text("06"));
  EXPECT_EQ(Copy(text, 7, 5), Text("10"));
  EXPECT_EQ(Copy(text, 9, 1), Text());
  EXPECT_EQ(Copy(text, 0, 2), Text("06"));  // a range before the start starts at the first character
  EXPECT_EQ(Copy(text, 2, 0), Text());
}

TEST(Text, DeleteAndInsert) {
  Text line("1 06:00 10 12:30 20");
  Delete(line, 3, 8);
  EXPECT_EQ(line, Text("1  12:30 20"));
  Delete(line, 0, 3);  // outside: nothing
  Delete(line, 12, 1);
  EXPECT_EQ(line, Text("1  12:30 20"));
  Delete(line, 9, 100);
  EXPECT_EQ(line, Text("1  12:30"));

  Text report("275/010g020P047");
  Insert("r000", report, 12);
  EXPECT_EQ(report, Text("275/010g020r000P047"));
  // Unlike Delete, Insert pulls a position outside the text to the nearer end: 0 to the front, 99
  // to the back.
  Insert("<", report, 0);
  Insert(">", report, 99);
  EXPECT_EQ(report, Text("<275/010g020r000P047>"));

  Text full(std::string(255, 'a'));
  // At full length the new character goes in and the last one falls off.
  Insert("b", full, 1);
  EXPECT_EQ(full.Length(), 255);
  EXPECT_EQ(full.At(1), 'b');
}

TEST(Text, IntToText) {
  EXPECT_EQ(IntToText(0), Text("0"));
  EXPECT_EQ(IntToText(-32768), Text("-32768"));
  EXPECT_EQ(IntToText(1013), Text("1013"));
}

struct NumberCase {
  const char* text;
  bool valid;
  std::int32_t value;
};

class TextToNumberRule : public testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberRule, ReadsOrRejects) {
  const auto [text, valid, value] = GetParam();
  const ParsedNumber parsed = TextToNumber(text);
  EXPECT_EQ(parsed.valid, valid) << '[' << text << ']';
  // A rejected text must give 0, whatever value the row holds.
  EXPECT_EQ(parsed.value, valid ? value : 0) << '[' << text << ']';
}

// Blanks may lead but not trail, and a sign comes before the $. Hex is taken as a 32-bit pattern,
// so $FFFFFFFF is -1; decimal must fit the signed range, so 2147483648 is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumberRule,
    testing::Values(NumberCase{"9600", true, 9600}, NumberCase{"  240", true, 240},
                    NumberCase{"+5", true, 5}, NumberCase{"-12", true, -12},
                    NumberCase{"$2F8", true, 0x2F8}, NumberCase{"$2f8", true, 0x2F8},
                    NumberCase{"-$10", true, -16}, NumberCase{"$FFFFFFFF", true, -1},
                    NumberCase{"2147483647", true, 2147483647},
                    NumberCase{"-2147483648", true, INT32_MIN},
                    NumberCase{"9600 ", false, 0}, NumberCase{"", false, 0}, NumberCase{"   ", false, 0},
                    NumberCase{"+", false, 0}, NumberCase{"$", false, 0}, NumberCase{"760 x", false, 0},
                    NumberCase{"12a", false, 0}, NumberCase{"- 5", false, 0}, NumberCase{"$G", false, 0},
                    NumberCase{"1.5", false, 0}, NumberCase{"2147483648", false, 0},
                    NumberCase{"$100000000", false, 0}, NumberCase{"99999999999999999999", false, 0}),
    [](const auto& info) { return CaseName(info.index, info.param.text); });

// -5 is two characters long, so width 3 adds one zero, and it stands before the minus.
TEST(ZeroPad, PadsInFrontOfTheSign) {
  EXPECT_EQ(ZeroPad(5, 2), Text("05"));
  EXPECT_EQ(ZeroPad(-5, 3), Text("0-5"));
  EXPECT_EQ(ZeroPad(-13, 3), Text("-13"));
  EXPECT_EQ(ZeroPad(1000, 3), Text("1000"));  // never cut
  EXPECT_EQ(ZeroPad(7, 0), Text("7"));
}

TEST(IntInWidth, RightAlignsAndWidens) {
  EXPECT_EQ(IntInWidth(5, 2), Text(" 5"));
  EXPECT_EQ(IntInWidth(-12, 2), Text("-12"));
  EXPECT_EQ(IntInWidth(42, 0), Text("42"));
}

struct FixedCase {
  Decimal value;
  int width;
  int decimals;
  const char* expected;
};

class FixedPoint : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedPoint, RoundsHalfAwayAndWidens) {
  const auto& c = GetParam();
  EXPECT_EQ(FixedInWidth(c.value, c.width, c.decimals).Str(), c.expected);
}

// -0.25 goes to -0.3, but -0.04 goes to 0.0 without a sign. The width is a minimum: 127.0 takes
// five places in a width of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPoint,
    testing::Values(FixedCase{{235, 1}, 4, 1, "23.5"}, FixedCase{{53, 1}, 4, 1, " 5.3"},
                    FixedCase{{10135, 1}, 4, 0, "1014"}, FixedCase{{10132, 1}, 4, 0, "1013"},
                    FixedCase{{-10135, 1}, 4, 0, "-1014"}, FixedCase{{1270, 1}, 4, 1, "127.0"},
                    FixedCase{{0, 0}, 4, 1, " 0.0"}, FixedCase{{25, 2}, 4, 1, " 0.3"},
                    FixedCase{{-25, 2}, 4, 1, "-0.3"}, FixedCase{{-4, 2}, 4, 1, " 0.0"},
                    FixedCase{{762, 3}, 4, 1, " 0.8"}, FixedCase{{5, 0}, 4, 2, "5.00"},
                    // A reading of 447 tenths of m/s in km/h: 447 * 0.223693 * 1.60934 = 160.919...
                    FixedCase{{447LL * 223693 * 160934, 11}, 4, 1, "160.9"}),
    [](const auto& info) { return CaseName(info.index, info.param.expected); });

TEST(RoundHalfAway, ExactHalvesGoAwayFromZero) {
  EXPECT_EQ(RoundHalfAway({25, 1}), 3);
  EXPECT_EQ(RoundHalfAway({-25, 1}), -3);
  EXPECT_EQ(RoundHalfAway({24, 1}), 2);
  // 2.5 C in F: 2.5 * 1.8 + 32 = 36.5 exactly, which binary floating point may miss.
  EXPECT_EQ(RoundHalfAway({25 * 18 + 3200, 2}), 37);
  // -450 + 3200 is 2750 hundredths, 27.5, which goes up to 28.
  EXPECT_EQ(RoundHalfAway({-(25 * 18) + 3200, 2}), 28);
}
