// Text: the 255-character cut, 1-based positions, the number rule.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

TEST(Text, CutsSilentlyAt255) {
  // Only the first 255 of the 300 characters are kept, and appending a string or a single
  // character to a full Text then changes nothing and reports nothing.
  const std::string long_chars(300, 'x');
  Text text(long_chars);
  EXPECT_EQ(text.Length(), 255);
  text += "more";
  text += 'y';
  EXPECT_EQ(text.Length(), 255);
  EXPECT_EQ(text.At(255), 'x');

  // One place is free, so an append is cut in the middle: 'b' becomes character 255 and 'c' is
  // dropped.
  Text almost_full(std::string(254, 'a'));
  almost_full += "bc";
  EXPECT_EQ(almost_full.Length(), 255);
  EXPECT_EQ(almost_full.At(255), 'b');
}

TEST(Text, PositionsCountFromOne) {
  const Text text("abc");
  EXPECT_EQ(text.At(1), 'a');
  EXPECT_EQ(text.At(3), 'c');
  // Reading just outside the text, at 0 or at length plus one, gives NUL instead of failing.
  EXPECT_EQ(text.At(0), '\0');
  EXPECT_EQ(text.At(4), '\0');
}

TEST(Text, KeepsCodePage437Bytes) {
  // The literal is split because C is a hex digit: in one piece the escape would run on as \xF8C.
  const Text text(
      "23.5\xF8"
      "C");
  EXPECT_EQ(text.Length(), 6);
  // Where char is signed this byte reads as -8, so without the cast it would not equal 0xF8.
  EXPECT_EQ(static_cast<unsigned char>(text.At(5)), 0xF8);
}

TEST(Text, Pos) {
  // The banner takes positions 1 to 6 and the CR 7, so the match starts at 8.
  EXPECT_EQ(Pos("cmd:", "banner\rcmd:"), 8);
  EXPECT_EQ(Pos("P", "abc/def012P047"), 11);
  // Since positions start at 1, 0 is free to mean not found; an empty pattern counts as not found
  // too, unlike in std::string::find.
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("abcd", "abc"), 0);
}

TEST(Text, CopyTakesWhatLiesInside) {
  const Text text("06:00 10");
  EXPECT_EQ(Copy(text, 1, 2), Text("06"));
  // The text has 8 characters, so only two of the five asked for exist from position 7.
  EXPECT_EQ(Copy(text, 7, 5), Text("10"));
  EXPECT_EQ(Copy(text, 9, 1), Text());
  EXPECT_EQ(Copy(text, 0, 2), Text("06"));  // a range before the start starts at the first character
  EXPECT_EQ(Copy(text, 2, 0), Text());
}

TEST(Text, DeleteAndInsert) {
  Text line("1 06:00 10 12:30 20");
  // Takes out positions 3 to 10, "06:00 10", and leaves the blanks on both sides of it, hence the
  // two in a row.
  Delete(line, 3, 8);
  EXPECT_EQ(line, Text("1  12:30 20"));
  // Unlike Copy, Delete does not move a start of 0 up to the first character.
  Delete(line, 0, 3);  // outside: nothing
  Delete(line, 12, 1);
  EXPECT_EQ(line, Text("1  12:30 20"));
  Delete(line, 9, 100);
  EXPECT_EQ(line, Text("1  12:30"));

  Text fields("abc/def012P047");
  Insert("r000", fields, 11);
  EXPECT_EQ(fields, Text("abc/def012r000P047"));
  // Insert pulls a position outside the text to the nearer end: 0 goes to the front, 99 to the
  // back.
  Insert("<", fields, 0);
  Insert(">", fields, 99);
  EXPECT_EQ(fields, Text("<abc/def012r000P047>"));

  Text full(std::string(255, 'a'));
  // Inserting into a full Text pushes its last character out, not the new one.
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
  // A rejected text must also leave the value at 0.
  EXPECT_EQ(parsed.value, valid ? value : 0) << '[' << text << ']';
}

// Leading blanks, one sign and a $ for hex are taken, but nothing may follow the digits, not even
// a blank. Hex may fill all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is already too
// large.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumberRule,
    testing::Values(NumberCase{"9600", true, 9600}, NumberCase{"  240", true, 240}, NumberCase{"+5", true, 5},
                    NumberCase{"-12", true, -12}, NumberCase{"$2F8", true, 0x2F8}, NumberCase{"$2f8", true, 0x2F8},
                    NumberCase{"-$10", true, -16}, NumberCase{"$FFFFFFFF", true, -1},
                    NumberCase{"2147483647", true, 2147483647}, NumberCase{"-2147483648", true, INT32_MIN},
                    NumberCase{"9600 ", false, 0}, NumberCase{"", false, 0}, NumberCase{"   ", false, 0},
                    NumberCase{"+", false, 0}, NumberCase{"$", false, 0}, NumberCase{"760 x", false, 0},
                    NumberCase{"12a", false, 0}, NumberCase{"- 5", false, 0}, NumberCase{"$G", false, 0},
                    NumberCase{"1.5", false, 0}, NumberCase{"2147483648", false, 0}, NumberCase{"$100000000", false, 0},
                    NumberCase{"99999999999999999999", false, 0}),
    [](const auto& info) { return CaseName(info.index, info.param.text); });
