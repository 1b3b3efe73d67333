/*
 * Unit tests of the utilities: number <-> text, the formatter, character
 * classes, the stack-room estimate and the random source; then the parts
 * that need a live pool (value format letters, raising exceptions).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "jsutils.h"
#include "jsvar.h"
#include "jsparse.h"

// Always allocates the full buffer and passes len on separately, so a test can ask for a cut
// without a smaller array. Digits of -1 selects the automatic count.
static std::string ftoa(double v, int radix = 10, int digits = -1, size_t len = FTOA_MAX_LENGTH) {
  char buf[FTOA_MAX_LENGTH];
  ftoa_bounded_extra(v, buf, len, radix, digits);
  return buf;
}

// Arguments go through C varargs unchecked, and the formatter has letters that printf lacks, so
// the caller must pass the type each letter expects. Results beyond 255 characters are cut.
static std::string fmt(const char *f, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, f);
  kavoro_vsnprintf(buf, sizeof(buf), f, ap);
  va_end(ap);
  return buf;
}

// The automatic mode rounds to at most 11 fractional digits and drops trailing zeros. So 0.1 +
// 0.2, really 0.30000000000000004, prints as 0.3, and 1e-12 as 0. Negative zero loses its sign
// here.
TEST(Ftoa, AutomaticDigits) {
  struct { double v; const char *text; } cases[] = {
    {0.1, "0.1"},
    {1.0 / 3, "0.33333333333"},
    {2.0 / 3, "0.66666666667"},
    {-0.5, "-0.5"},
    {0, "0"},
    {-0.0, "0"},
    {123.456, "123.456"},
    {1234567.891, "1234567.891"},
    {0.1 + 0.2, "0.3"},
    {2.9999999999, "2.9999999999"},  /* near an integer but not one: all its digits */
    {2.9999999999999996, "3"},        /* beyond 11 fractional digits: rounded */
    {1e-7, "0.0000001"},
    {1.5e-8, "0.000000015"},
    {1e-12, "0"},
    {9007199254740992.0, "9007199254740992"},
    {1e21, "1000000000000000000000"},
    {-2147483648.0, "-2147483648"},
    {NAN, "NaN"},
    {INFINITY, "Infinity"},
    {-INFINITY, "-Infinity"},
  };
  for (auto &c : cases) EXPECT_EQ(ftoa(c.v), c.text) << c.v;
}

TEST(Ftoa, EveryIntegerDigitOfHugeValues) {
  std::string max = ftoa(1.7976931348623157e308);
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 17), "17976931348623157");
  EXPECT_EQ(stringToFloat(max.c_str()), 1.7976931348623157e308);
  std::string bin = ftoa(1.7976931348623157e308, 2);
  // The largest double is 2^1024 - 2^971: 53 one bits followed by 971 zeros, 1024 binary digits in
  // all. The buffer has to hold that many plus the terminator.
  EXPECT_EQ(bin, std::string(53, '1') + std::string(971, '0'));
  // The length adds up as sign, 309 integer digits, point and 20 requested digits, 331 characters.
  EXPECT_EQ(ftoa(-1.7976931348623157e308, 10, 20).size(), 1u + 309 + 1 + 20);
}

// Rounding looks at the exact binary value, so 1.005, stored slightly below, gives 1.00, while the
// exact half 1.25 goes up to 1.3. Halves move away from zero, as -1.5 to -2 shows. A carry may
// lengthen the integer part (99.99 to 100.0), and a small negative value keeps its sign as -0.00.
TEST(Ftoa, FixedDigitsRoundHalfUpWithCarry) {
  struct { double v; int digits; const char *text; } cases[] = {
    {0.56, 1, "0.6"},
    {0.55, 1, "0.6"},   /* the double is just above 0.55 */
    {1.25, 1, "1.3"},   /* an exact half rounds up */
    {1.005, 2, "1.00"}, /* the double is just below 1.005 */
    {99.99, 1, "100.0"},
    {0.96, 1, "1.0"},
    {9.5, 0, "10"},
    {2.7, 0, "3"},
    {-1.5, 0, "-2"},
    {3.14159, 2, "3.14"},
    {1, 20, "1.00000000000000000000"},
    {0.000001, 3, "0.000"},
    {-0.0001, 2, "-0.00"},
    {123, 0, "123"},
    {1e21, 2, "1000000000000000000000.00"},
    {NAN, 2, "NaN"},
  };
  for (auto &c : cases) EXPECT_EQ(ftoa(c.v, 10, c.digits), c.text) << c.v << " " << c.digits;
}

// The limit of 11 fractional digits holds in every radix tested. 0.1 in binary starts
// 0.00011001100 with a 1 as the next digit, so the last place rounds up to 0.00011001101.
TEST(Ftoa, OtherRadices) {
  struct { double v; int radix; const char *text; } cases[] = {
    {255, 16, "ff"},
    {-255, 16, "-ff"},
    {35, 36, "z"},
    {0.5, 2, "0.1"},
    {255.5, 16, "ff.8"},
    {0.1, 2, "0.00011001101"},
    {1e21, 16, "3635c9adc5dea00000"},
    {1152921504606846976.0, 2, "1000000000000000000000000000000000000000000000000000000000000"},
    {1.0 / 3, 3, "0.1"},
  };
  for (auto &c : cases) EXPECT_EQ(ftoa(c.v, c.radix), c.text) << c.v << " radix " << c.radix;
}

// The size includes the terminator: 4 leaves room for 3 characters, 10 for the minus sign and 8
// digits, and 1 for an empty string. The excess is cut off without rounding.
TEST(Ftoa, CutAtBufferSize) {
  EXPECT_EQ(ftoa(123456.5, 10, -1, 4), "123");
  EXPECT_EQ(ftoa(-1e300, 10, -1, 10), "-10000000");
  EXPECT_EQ(ftoa(1.5, 10, -1, 1), "");
}

TEST(Itostr, BasesAndSigns) {
  char buf[40];
  // Written as a subtraction because 2147483648 does not fit an int. Negating this value
  // overflows, so it is the case a simple sign flip would get wrong.
  itostr(-2147483647 - 1, buf, 10);
  EXPECT_STREQ(buf, "-2147483648");
  // With the signed argument false, -1 is read as the 32-bit pattern, eight f digits or 32 ones in
  // binary; the buffer of 40 has room for the latter.
  itostr_extra(-1, buf, false, 16);
  EXPECT_STREQ(buf, "ffffffff");
  itostr_extra(-1, buf, false, 2);
  EXPECT_STREQ(buf, "11111111111111111111111111111111");
  itostr(5, buf, 2);
  EXPECT_STREQ(buf, "101");
  itostr(0, buf, 10);
  EXPECT_STREQ(buf, "0");
  itostr(-35, buf, 36);
  EXPECT_STREQ(buf, "-z");
}

// Radix 0 means detect it from the prefix. A leading zero selects octal only if the digits allow
// it, so 012 is 10 but 09 is 9. Trailing text just ends the number; it is an error only when no
// digit was read, and then the value is 0.
TEST(StringToInt, RadixPrefixesAndErrors) {
  struct { const char *text; long long value; bool error; } cases[] = {
    {"  -0x1A", -26, false},
    {"012", 10, false}, /* legacy octal */
    {"09", 9, false},
    {"0b101", 5, false},
    {"0o17", 15, false},
    {"+42", 42, false},
    {"123abc", 123, false},
    {"0", 0, false},
    {"abc", 0, true},
    {"-", 0, true},
    {"", 0, true},
  };
  for (auto &c : cases) {
    // Reset for each row, so a flag raised by an earlier text cannot carry over.
    bool hasError = false;
    EXPECT_EQ(stringToIntWithRadix(c.text, 0, &hasError, nullptr), c.value) << c.text;
    EXPECT_EQ(hasError, c.error) << c.text;
  }
  const char *end = nullptr;
  stringToIntWithRadix("  123abc", 0, nullptr, &end);
  // The end pointer stops at the first character not used, after skipped spaces and digits. The
  // call also shows that a null error pointer is accepted.
  EXPECT_STREQ(end, "abc");
}

// The integer result keeps the low 64 bits while the float output follows the true value. The text
// is 1e23 - 1, whose nearest double is 1e23, and -2^64 wraps to 0 although its float stays exact.
TEST(StringToInt, OverflowWrapsAndFloatValueStaysRight) {
  JsVarFloat f = 0;
  long long v = stringToIntWithFlags("99999999999999999999999", 0, 0, nullptr, nullptr, &f);
  EXPECT_EQ(f, 1e23);
  EXPECT_EQ((unsigned long long)v, 200376420520689663ull); /* modulo 2^64 */
  EXPECT_EQ(stringToIntWithFlags("-18446744073709551616", 0, 0, nullptr, nullptr, &f), 0);
  EXPECT_EQ(f, -18446744073709551616.0);
  stringToIntWithFlags("ffffffffffffffffff", 16, 0, nullptr, nullptr, &f);
  // Eighteen f digits are 2^72 - 1, which rounds to the double 2^72; the literal rounds the same
  // way.
  EXPECT_EQ(f, 4722366482869645213695.0);
  stringToIntWithFlags("9007199254740993", 0, 0, nullptr, nullptr, &f);
  EXPECT_EQ(f, 9007199254740992.0);
}

// This flag turns off only the bare leading zero as an octal mark, so 012 is twelve while 0x1F is
// still 31.
TEST(StringToInt, RunTimeTextHasNoLegacyOctal) {
  struct { const char *text; long long value; } cases[] = {
    {"012", 12}, {"-012", -12}, {"  08", 8}, {"0x1F", 31}, {"0", 0}, {"00", 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(stringToIntWithFlags(c.text, 0, JSU_INT_NO_LEGACY_OCTAL, nullptr, nullptr, nullptr), c.value)
        << c.text;
}

// A force of 0 detects the radix; otherwise a prefix is accepted only if it agrees. In radix 16
// the b of 0b11 is a digit, so only the zero is consumed. In radix 10 the x cannot be read, and
// the result is 0 without an error, whereas radix 37 is an error. A null rest means the position
// is not checked.
TEST(GetRadix, PrefixAgainstForcedRadix) {
  struct { const char *text; int force; int radix; const char *rest; bool error; } cases[] = {
    {"0x1A", 16, 16, "1A", false},
    {"0x1A", 10, 0, nullptr, false},
    {"0x1A", 36, 36, "x1A", false}, /* x is a digit there: it stays to be read */
    {"0x1A", 0, 16, "1A", false},
    {"0b11", 2, 2, "11", false},
    {"0b11", 16, 16, "b11", false},
    {"017", 0, 8, "17", false},
    {"019", 0, 10, "19", false},
    {"0.5", 0, 10, ".5", false},
    {"017", 10, 10, "17", false},
    {"17", 0, 10, "17", false},
    {"17", 37, 0, nullptr, true},
  };
  for (auto &c : cases) {
    // getRadix moves the pointer past what it consumed, so it works on a copy and the row's text
    // stays whole for the messages.
    const char *p = c.text;
    bool hasError = false;
    EXPECT_EQ(getRadix(&p, c.force, &hasError), c.radix) << c.text << " " << c.force;
    if (c.rest) {
      EXPECT_STREQ(p, c.rest) << c.text << " " << c.force;
    }
    EXPECT_EQ(hasError, c.error) << c.text;
  }
}

// The comparison is exact, with no tolerance. 9007199254740993 lies halfway between two doubles
// and goes to the even one, ...992, but a single 1 far behind the point tips it up to ...994, so
// distant digits must not be dropped. The rows also cover subnormal results and exponents too
// large for an int.
TEST(StringToFloat, CorrectlyRoundedAndBounded) {
  struct { const char *text; double value; } cases[] = {
    {"1.5e3", 1500},
    {"-.5", -0.5},
    {"0.1", 0.1},
    {"0.3", 0.3},
    {"12abc", 12},
    {"010", 10}, /* text is never legacy octal */
    {"0x10", 16},
    {"  +7.25", 7.25},
    {"1.e2", 100},
    {"1e", 1},
    {"2.2250738585072011e-308", 2.2250738585072011e-308},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
    {"1e-320", 1e-320},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"1e400", INFINITY},
    {"1e-400", 0},
    {"1e99999999999999999999", INFINITY},
    {"0.000000000000000000000000000000000000001e39", 1},
    {"9007199254740993", 9007199254740992.0},
    {"9007199254740993.0000000000000000000001", 9007199254740994.0},
  };
  for (auto &c : cases) EXPECT_EQ(stringToFloat(c.text), c.value) << c.text;
  // Needs its own check, because -0 and 0 compare equal.
  EXPECT_TRUE(std::signbit(stringToFloat("-0")));
  // Text without a digit in its mantissa gives NaN, unlike the integer parser, which returns 0 and
  // sets an error flag.
  for (const char *bad : {".", "", "-", "e5", ".e5", "abc"}) EXPECT_TRUE(std::isnan(stringToFloat(bad))) << bad;
  // Hundreds of digits must neither overflow nor lose precision: 900 threes are still exactly the
  // double 1/3, and 401 integer digits become Infinity while 301 give 1e300.
  std::string longDigits = "0." + std::string(900, '3');
  EXPECT_EQ(stringToFloat(longDigits.c_str()), 1.0 / 3);
  std::string longInt = "1" + std::string(400, '0');
  EXPECT_EQ(stringToFloat(longInt.c_str()), INFINITY);
  longInt = "1" + std::string(300, '0');
  EXPECT_EQ(stringToFloat(longInt.c_str()), 1e300);
}

TEST(StringToFloat, AgreesWithHostParserOnRandomText) {
  // A fixed seed keeps the sequence the same on every run, so a failing text can be reproduced.
  uint64_t state = 88172645463325252ull;
  auto next = [&]() { state ^= state << 13; state ^= state >> 7; state ^= state << 17; return state; };
  for (int i = 0; i < 3000; i++) {
    char text[80];
    // Yields 0 to 19 integer digits, 1 to 25 fractional ones (the loop below adds one) and
    // exponents from -350 to 349. There is thus at least one digit, and the longest text, about 50
    // characters, fits the buffer. The exponents reach both overflow and underflow.
    int intDigits = (int)(next() % 20), fracDigits = (int)(next() % 25), exp = (int)(next() % 700) - 350;
    int n = 0;
    for (int d = 0; d < intDigits; d++) text[n++] = (char)('0' + next() % 10);
    text[n++] = '.';
    for (int d = 0; d < fracDigits + 1; d++) text[n++] = (char)('0' + next() % 10);
    n += snprintf(text + n, sizeof(text) - n, "e%d", exp);
    EXPECT_EQ(stringToFloat(text), strtod(text, nullptr)) << text;
  }
}

// An exponent mark without digits is still consumed, so 1e+ leaves nothing behind. A second
// decimal point ends the number.
TEST(StringToFloat, EndPosition) {
  struct { const char *text; const char *rest; } cases[] = {
    {"1.5e3x", "x"}, {"12abc", "abc"}, {"1e+", ""}, {"-.5.5", ".5"}, {"0x1Fg", "g"},
  };
  for (auto &c : cases) {
    const char *end = nullptr;
    stringToFloatWithRadix(c.text, 0, &end);
    EXPECT_STREQ(end, c.rest) << c.text;
  }
}

TEST(NumberText, RoundTripsThroughBothDirections) {
  const double values[] = {0.1, 0.7, 1.1, 123.25, 1e-5, 5e-5, 1234.5678, 3.0e15, 8.5e20, 0.30000000000000004};
  for (double v : values) {
    std::string text = ftoa(v);
    double back = stringToFloat(text.c_str());
    // The values that need no more than 11 fractional digits come back bit for bit. The last one
    // needs 17, is printed as 0.3 and so returns as 0.3.
    EXPECT_EQ(back, v == 0.30000000000000004 ? 0.3 : v) << text;
  }
}

// The 64-bit conversion clamps at its limits, while the 32-bit one wraps modulo 2^32: 2^32 + 5
// gives 5, and 1e300, a multiple of 2^32, gives 0. Both cut the fraction towards zero and map NaN
// to 0.
TEST(Conversions, FloatToIntegerIsDefinedEverywhere) {
  EXPECT_EQ(jsuFloatToInt64(NAN), 0);
  EXPECT_EQ(jsuFloatToInt64(INFINITY), INT64_MAX);
  EXPECT_EQ(jsuFloatToInt64(-1e300), INT64_MIN);
  EXPECT_EQ(jsuFloatToInt64(-2.9), -2);
  EXPECT_EQ(jsuFloatToInt32(4294967296.0 + 5), 5);
  EXPECT_EQ(jsuFloatToInt32(2147483648.0), -2147483647 - 1);
  EXPECT_EQ(jsuFloatToInt32(-1.5), -1);
  EXPECT_EQ(jsuFloatToInt32(1e300), 0);
  EXPECT_EQ(jsuFloatToInt32(NAN), 0);
  EXPECT_EQ(wrapAround(12, 10), 2);
  // The remainder takes the sign of the value, as fmod does, so a negative input is not moved into
  // the range 0 to 9.
  EXPECT_EQ(wrapAround(-12, 10), -2);
  EXPECT_EQ(wrapAround(7.5, 2), 1.5);
}

// Zero padding goes in front of the sign, giving 0-5, and a zero character prints nothing. A
// letter the formatter does not know ends the output at that point: there is no %% escape, so
// 50%%more prints just 50.
TEST(Printf, FormatLetters) {
  EXPECT_EQ(fmt("%02d", 5), "05");
  EXPECT_EQ(fmt("%3d", -5), " -5");
  EXPECT_EQ(fmt("%03d", -5), "0-5");
  EXPECT_EQ(fmt("%4x|%2x", 255, 255), "  ff|ff");
  EXPECT_EQ(fmt("%3s", 42), " 42"); /* any letter after a width is decimal */
  EXPECT_EQ(fmt("%x", -1), "ffffffff");
  EXPECT_EQ(fmt("%d", -2147483647 - 1), "-2147483648");
  EXPECT_EQ(fmt("%L,%Lx", -3, 255), "-3,ff");
  EXPECT_EQ(fmt("[%c%c]", 'A', 0), "[A]");
  EXPECT_EQ(fmt("%s and %s", "this", "that"), "this and that");
  EXPECT_EQ(fmt("%f|%f", 1.5, 1.0 / 3), "1.5|0.33333333333");
  EXPECT_EQ(fmt("50%%more"), "50");
  EXPECT_EQ(fmt("a%zb"), "a");
  EXPECT_EQ(fmt("end%"), "end");
  EXPECT_EQ(fmt("%0d"), "");
  std::string longText(100, 'x');
  EXPECT_EQ(fmt("%s!", longText.c_str()), longText + "!");
}

// The return value is the length the full text would have had, 5 for 12345, even when the buffer
// keeps only 3 characters. A size of 1 leaves room for the terminator alone.
TEST(Printf, SnprintfBounds) {
  char buf[4];
  EXPECT_EQ(kavoro_snprintf(buf, sizeof(buf), "%d", 12345), 5);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(kavoro_snprintf(buf, sizeof(buf), "ab"), 2);
  EXPECT_STREQ(buf, "ab");
  char one[1] = {'x'};
  EXPECT_EQ(kavoro_snprintf(one, 1, "hello"), 5);
  EXPECT_EQ(one[0], 0);
}

TEST(CharClasses, Tables) {
  // Counts in int and converts inside, since a char counter may be signed and could never reach
  // 256. The c < 128 guards keep the library's isalpha out of the upper half, where its answer
  // depends on the locale.
  for (int c = 0; c < 256; c++) {
    char ch = (char)c;
    EXPECT_EQ(isWhitespace(ch), (c >= 9 && c <= 13) || c == 32) << c;
    EXPECT_EQ(isNumeric(ch), c >= '0' && c <= '9') << c;
    EXPECT_EQ(isHexadecimal(ch), isxdigit(c) != 0) << c;
    EXPECT_EQ(isAlpha(ch), (c < 128 && isalpha(c)) || c == '_') << c;
    // Digits and letters of either case map to 0 to 35, so both f and F are 15. The underscore
    // counts as alphabetic above, yet has no digit value and gives -1.
    int d = chtod(ch);
    if (c >= '0' && c <= '9') EXPECT_EQ(d, c - '0');
    else if (c < 128 && isalpha(c)) EXPECT_EQ(d, tolower(c) - 'a' + 10);
    else EXPECT_EQ(d, -1) << c;
  }
  for (int v = 0; v < 36; v++) EXPECT_EQ(chtod(itoch(v)), v);
  struct { const char *text; bool id; } ids[] = {
    {"abc", true}, {"_a1", true}, {"a_b_9", true}, {"1a", false}, {"", false}, {"a-b", false}, {"a b", false},
  };
  for (auto &c : ids) EXPECT_EQ(isIDString(c.text), c.id) << c.text;
}

// Bytes with no short escape become \x and two upper-case hex digits; 11 is one of them, having no
// \v form here. Where char is signed, 200 arrives as a negative number and must still print as
// \xC8.
TEST(CharClasses, EscapeCharacter) {
  struct { int ch; const char *text; } cases[] = {
    {7, "\\a"}, {8, "\\b"}, {9, "\\t"}, {10, "\\n"}, {12, "\\f"}, {13, "\\r"}, {'"', "\\\""},
    {'\\', "\\\\"}, {'a', "a"}, {' ', " "}, {'~', "~"}, {0, "\\x00"}, {11, "\\x0B"}, {127, "\\x7F"},
    {200, "\\xC8"}, {255, "\\xFF"},
  };
  for (auto &c : cases) EXPECT_STREQ(escapeCharacter((char)c.ch), c.text) << c.ch;
}

/* The volatile read after the call keeps each frame alive, so an optimising
 * build cannot turn the recursion into a loop. */
__attribute__((noinline)) static size_t freeStackAtDepth(int depth) {
  // Makes every frame take at least 256 bytes, the amount the stack test relies on.
  volatile char pad[256];
  pad[0] = (char)depth;
  if (depth <= 0) return jsuGetFreeStack();
  size_t free = freeStackAtDepth(depth - 1);
  return pad[0] == (char)depth ? free : 0;
}

TEST(Stack, FreeStackShrinksAndBottomsOut) {
  // STACK_BASE is shared by the whole program, so it is put back at the end. The checks in between
  // are non-fatal, so the last line is reached even when one fails.
  void *saved = STACK_BASE;
  char *here = (char *)__builtin_frame_address(0);
  STACK_BASE = here;
  size_t shallow = jsuGetFreeStack();
  size_t deep = freeStackAtDepth(20);
  EXPECT_GT(shallow, deep);
  // Depths 20 down to 0 put 21 padded frames on the stack, so at least 20 * 256 = 5120 bytes must
  // have disappeared from the estimate.
  EXPECT_GE(shallow - deep, 20u * 256);
  EXPECT_LE(shallow, 1000000u);
  // Pretends 2000000 bytes are in use, the stack growing downwards from its base. That is more
  // than the whole allowance, so the estimate must stop at 0 instead of wrapping to a huge
  // unsigned value.
  STACK_BASE = here + 2000000;
  EXPECT_EQ(jsuGetFreeStack(), 0u);
  STACK_BASE = saved;
}

TEST(Random, RepeatableThirtyOneBitSequence) {
  jsuSRand(1234);
  int first[8];
  for (int &v : first) {
    v = jsuRand();
    EXPECT_GE(v, 0);
  }
  jsuSRand(1234);
  for (int v : first) EXPECT_EQ(jsuRand(), v);
  jsuSRand(1235);
  bool differs = false;
  // The comparison binds tighter than |=, and |= does not short-circuit, so a number is drawn for
  // each entry. One difference in eight is enough, as single values might coincide.
  for (int v : first) differs |= jsuRand() != v;
  EXPECT_TRUE(differs);
}

TEST(Assert, FailureEndsTheProgramWithStatusOne) {
  // The call runs in a child process, so ending the program does not end the test run. The empty
  // pattern accepts whatever is written to the error output.
  EXPECT_EXIT(jsAssertFail("file.c", 12, "x > 1"), ::testing::ExitedWithCode(1), "");
}

/* ---- with a live pool ---------------------------------------------------- */

class UtilsPool : public ::testing::Test {
 protected:
  // The interpreter keeps its values in the pool, so the pool is started first and shut down last.
  void SetUp() override {
    jsvInit(0);
    jspInit();
  }
  void TearDown() override {
    jspKill();
    jsvKill();
  }
};

TEST_F(UtilsPool, ValueLetters) {
  JsVar *s = jsvNewFromString("a\"b\\c\t");
  jsvAppendCharacter(s, (char)200);
  JsVar *n = jsvNewFromFloat(2.5);
  JsVar *nul = jsvNewNull();
  JsVar *arr = jsvNewEmptyArray();
  EXPECT_EQ(fmt("%q", s), "\"a\\\"b\\\\c\\t\\xC8\"");
  EXPECT_EQ(fmt("<%v>", n), "<2.5>");
  // A null variable stands for undefined, and %q puts quotes around that word too.
  EXPECT_EQ(fmt("%q", nullptr), "\"undefined\"");
  EXPECT_EQ(fmt("%t %t %t %t", nul, arr, n, nullptr), "null Array Number undefined");
  // The length is passed explicitly because a C string would end at the embedded zero. The
  // formatter leaves the zero out and goes on, giving ab instead of stopping after a.
  JsVar *withNul = jsvNewStringOfLength(3, "a\0b");
  EXPECT_EQ(fmt("%v", withNul), "ab");
  jsvUnLock4(s, n, nul, arr);
  jsvUnLock(withNul);
}

TEST_F(UtilsPool, ConsoleErrorsAndWarnings) {
  JsVar *v = jsvNewFromString("it");
  // Capturing has to start before the messages are written. The checks then search for each line
  // instead of comparing the whole output, so other console text around it does no harm.
  testing::internal::CaptureStdout();
  jsError("bad %d %q", 5, v);
  jsWarn("careful");
  std::string out = testing::internal::GetCapturedStdout();
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end()); /* the terminal gets CR LF */
  EXPECT_NE(out.find("ERROR: bad 5 \"it\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("WARNING: careful\n"), std::string::npos) << out;
  jsvUnLock(v);
}

TEST_F(UtilsPool, FirstExceptionWins) {
  jsExceptionHere(JSET_TYPEERROR, "first %d", 1);
  // Raised while the first is still pending, so it is ignored: the message and type read below
  // belong to the first.
  jsExceptionHere(JSET_ERROR, "second");
  EXPECT_TRUE(jspHasError());
  JsVar *e = jspGetException();
  ASSERT_TRUE(e);
  JsVar *msg = jsvObjectGetChild(e, "message", 0);
  JsVar *type = jsvObjectGetChild(e, "type", 0);
  EXPECT_TRUE(jsvIsStringEqual(msg, "first 1"));
  EXPECT_TRUE(jsvIsStringEqual(type, "TypeError"));
  jsvUnLock3(msg, type, e);
  // Without clearing this bit the next exception would be dropped just as the second one was.
  jspExecuteClearBits(EXEC_EXCEPTION);
  // This kind raises the formatted text itself as the exception, with no error object around it,
  // so it is compared directly and not through a message field.
  jsExceptionHere(JSET_STRING, "plain %s", "text");
  e = jspGetException();
  EXPECT_TRUE(jsvIsStringEqual(e, "plain text"));
  jsvUnLock(e);
  jspExecuteClearBits(EXEC_EXCEPTION);
}
