// Decimal text: printing with digits, shifts and grouping; reading plain and grouped text; round
// trips at the range ends; syntax errors, short buffers and garbage input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "q7api.h"
#include "tests/values/NumericTestSupport.h"
#include "values/Numeric.h"
#include "values/NumericText.h"
#include "values/numparse.h"

using q7num::FromInt128;
using q7num::i128;
using q7num::u128;

namespace {

using numtest::kMax;
using numtest::kMin;
using numtest::N;
using numtest::S;

// Short aliases for the rounding modes, so each table row fits on a line.
constexpr int kUp = Q7_ROUND_UP, kFloor = Q7_ROUND_FLOOR, kHalfUp = Q7_ROUND_HALF_UP,
              kHalfDown = Q7_ROUND_HALF_DOWN, kHalfEven = Q7_ROUND_HALF_EVEN;

// Print returns whatever the chosen printer left in a 256-byte stack buffer and passes its return
// code out through status. The grouped flag selects the printer that inserts thousands commas.
std::string Print(const Numeric& x, const NumericInfo& i, int shift, int digits, bool grouped, int* status) {
  char buf[256];
  // Pre-filling with 'x' means that any byte the printer did not write shows up as 'x' in the
  // returned string, instead of passing as an empty result.
  memset(buf, 'x', sizeof buf);
  *status = grouped ? q7num::NumericNum2Dgstr(&x, &i, shift, digits, buf, sizeof buf)
                    : q7num::NumericNum2Str(&x, &i, shift, digits, buf, sizeof buf);
  return buf;
}

// One printing expectation: x is the integer text of the stored value, and scale and mode build
// the NumericInfo. Both printers must return the same status for a row.
struct PrintCase {
  const char* x;
  int scale, mode, shift, digits;
  const char* plain;
  const char* grouped;
  int status;
};

// Rows are traced like this: 1234567891 at scale 3 is 1234567.891, and two half-up digits drop the
// final 1 to give 1234567.89. Status 2 appears only on rows where a nonzero digit is dropped. A
// shift prints the value times 10^shift with E-shift, so 1234 with shift 3 becomes 1234000E-3, and
// 1.23 with shift 1 becomes 12.3E-1.
const PrintCase kPrint[] = {
    {"1234567891", 3, kHalfUp, 0, 2, "1234567.89", "1,234,567.89", 2},
    {"5", 2, kHalfEven, 0, 2, "0.05", "0.05", 0},
    {"-5", 2, kHalfEven, 0, 2, "-0.05", "-0.05", 0},
    {"1234", 0, kHalfEven, 3, 0, "1234000E-3", "1,234,000E-3", 0},
    {"1234", 0, kHalfEven, -3, 0, "1.234E+3", "1.234E+3", 0},
    {"123", 2, kHalfEven, 1, 2, "12.3E-1", "12.3E-1", 0},
    {"123", 2, kHalfEven, 5, 2, "123000E-5", "123,000E-5", 0},
    {"-1", 0, kHalfEven, -12, 0, "-0.000000000001E+12", "-0.000000000001E+12", 0},
    {"15", 1, kHalfEven, 0, 3, "1.500", "1.500", 0},
    {"15", 1, kHalfEven, 0, 0, "2", "2", 2},
    {"25", 1, kHalfEven, 0, 0, "2", "2", 2},
    {"0", 2, kHalfEven, 0, 2, "0.00", "0.00", 0},
    {"0", 0, kHalfEven, 0, 0, "0", "0", 0},
    {"0", 0, kHalfEven, 3, 0, "0E-3", "0E-3", 0},
    {"-1", 2, kHalfEven, 0, 0, "0", "0", 2},  // rounds to zero: no sign
    {"-1", 2, kFloor, 0, 0, "-1", "-1", 2},
    {"12345", 0, kHalfEven, 0, -2, "12300", "12,300", 2},  // negative digits: to hundreds
    {"12350", 0, kHalfEven, 0, -2, "12400", "12,400", 2},
    {"-999", 0, kHalfUp, 0, -3, "-1000", "-1,000", 2},
    {"5", -3, kHalfEven, 0, 1, "5000.0", "5,000.0", 0},  // negative scale
    {"123456", 0, kHalfEven, 0, 0, "123456", "123,456", 0},
    {"1234567", 0, kHalfEven, 0, 0, "1234567", "1,234,567", 0},
    {kMax.c_str(), 0, kHalfEven, 0, 0, "170141183460469231731687303715884105727",
     "170,141,183,460,469,231,731,687,303,715,884,105,727", 0},
    {kMin.c_str(), 0, kHalfEven, 0, 0, "-170141183460469231731687303715884105727",
     "-170,141,183,460,469,231,731,687,303,715,884,105,727", 0},
    {kMax.c_str(), 38, kHalfEven, 0, 38, "1.70141183460469231731687303715884105727",
     "1.70141183460469231731687303715884105727", 0},
    {"-1", 38, kHalfEven, 0, 38, "-0.00000000000000000000000000000000000001",
     "-0.00000000000000000000000000000000000001", 0},
    {kMax.c_str(), 38, kUp, 0, 0, "2", "2", 2},
    {kMax.c_str(), 0, kHalfEven, 0, 3, "170141183460469231731687303715884105727.000",
     "170,141,183,460,469,231,731,687,303,715,884,105,727.000", 0},
};

// Rows have no names, so SCOPED_TRACE attaches each row's inputs to any failure.
TEST(NumericText, PrintTable) {
  for (const auto& c : kPrint) {
    SCOPED_TRACE(std::string(c.x) + " scale " + std::to_string(c.scale) + " shift " +
                 std::to_string(c.shift) + " digits " + std::to_string(c.digits));
    // NumericInfo is built as {scale, mode} everywhere in this file.
    const NumericInfo i{c.scale, c.mode};
    int status;
    EXPECT_EQ(Print(N(c.x), i, c.shift, c.digits, false, &status), c.plain);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Print(N(c.x), i, c.shift, c.digits, true, &status), c.grouped);
    EXPECT_EQ(status, c.status);
  }
}

// NaN prints as the three letters with status 1. It needs four bytes with the terminator, so a
// size of 3 gives -2.
TEST(NumericText, NanAndShortBuffers) {
  const Numeric nan = N("NaN"), x = N("1234567891");
  const NumericInfo i{3, kHalfUp};
  char buf[16];
  EXPECT_EQ(q7num::NumericNum2Str(&nan, &i, 0, 2, buf, 3), -2);
  EXPECT_EQ(q7num::NumericNum2Str(&nan, &i, 0, 2, buf, 4), 1);
  EXPECT_STREQ(buf, "NaN");
  EXPECT_EQ(q7num::NumericNum2Dgstr(&nan, &i, 0, 2, buf, 4), 1);
  EXPECT_STREQ(buf, "NaN");
  // "1234567.89" needs 11 bytes with its zero, "1,234,567.89" 13.
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, 0, 2, buf, 11), 2);
  EXPECT_STREQ(buf, "1234567.89");
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, 0, 2, buf, 10), -2);
  // A buffer that is too short leaves an empty string, not a cut-off number.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(q7num::NumericNum2Dgstr(&x, &i, 0, 2, buf, 13), 2);
  EXPECT_STREQ(buf, "1,234,567.89");
  EXPECT_EQ(q7num::NumericNum2Dgstr(&x, &i, 0, 2, buf, 12), -2);
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, 0, 2, buf, 0), -2);
  const Numeric zero = N("0");
  // Even a single "0" needs two bytes, one for the digit and one for the terminator.
  EXPECT_EQ(q7num::NumericNum2Str(&zero, &i, 0, 0, buf, 1), -2);
  EXPECT_EQ(q7num::NumericNum2Str(&zero, &i, 0, 0, buf, 2), 0);
  EXPECT_STREQ(buf, "0");
  // The exponent must fit too.
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, -3, 3, buf, 12), -2);
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, -3, 3, buf, 16), 0);
  EXPECT_STREQ(buf, "1234.567891E+3");
  // Many digits never write past the buffer.
  std::vector<char> small(40);
  // Digit counts and shifts at the far ends, down to the smallest int, must still report -2 on a
  // 40-byte buffer.
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, 0, 1000000, small.data(), small.size()), -2);
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, 2000000000, 0, small.data(), small.size()), -2);
  EXPECT_EQ(q7num::NumericNum2Str(&x, &i, -2147483647 - 1, 0, small.data(), small.size()), -2);
}

TEST(NumericText, PrintRefusesBadModeOnlyWhenRounding) {
  const Numeric x = N("125");
  // Mode 7 lies outside the defined rounding modes.
  const NumericInfo bad{2, 7};
  char buf[32];
  // One digit from 1.25 needs rounding, so the bad mode is reported as -3. Two digits need none,
  // so the mode is never consulted and printing succeeds.
  EXPECT_EQ(q7num::NumericNum2Str(&x, &bad, 0, 1, buf, sizeof buf), -3);
  EXPECT_EQ(q7num::NumericNum2Str(&x, &bad, 0, 2, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "1.25");
}

// One reading expectation. want is the stored integer as S prints it, or NaN.
struct ReadCase {
  const char* text;
  bool grouped;
  int scale, mode;
  const char* want;
  int status;
  int end;  // offset where reading stopped
};

// 45 significant digits, four more than the reader keeps.
const std::string k45Digits = "123456789012345678901234567890123456789012345";
// The text is 1, then 37 zeros, then 2, 50 and 0001. At scale -6 the last six digits, 500001, are
// dropped. The final 1 lies beyond the 41 kept digits, yet both half-even and half-down must round
// up to ...3, because the dropped part is more than a half.
const std::string kStickyBeyond41 = "1" + std::string(37, '0') + "2" + "50" + "0001";  // 45 digits
// 51 characters, but only one significant digit.
const std::string kManyLeadingZeros = std::string(50, '0') + "1";
// 50 characters whose single 1 lands exactly on the last place at scale 48.
const std::string kTinyFraction = "0." + std::string(47, '0') + "1";

// For example, -12.50 at scale 1 drops only a zero, giving -125 with status 0. At scale 0
// half-even gives -12, because 12.5 ties to the even 12, while half-up gives -13 with status 2.
// Empty text yields NaN with status 0, not a syntax error. An exponent too large for an int is a
// syntax error. Results out of range give status 3 when positive and 4 when negative, and scale 39
// is already out of range.
const ReadCase kRead[] = {
    {"-12.50", false, 1, kHalfEven, "-125", 0, 6},
    {"-12.50", false, 0, kHalfEven, "-12", 2, 6},
    {"-12.50", false, 0, kHalfUp, "-13", 2, 6},
    {"1,234.5", true, 1, kHalfEven, "12345", 0, 7},
    {"1,234.5", false, 1, kHalfEven, "10", 0, 1},
    {"-1,234,567.25e2", true, 0, kHalfEven, "-123456725", 0, 15},
    {"1234,567", true, 0, kHalfEven, "1234", 0, 4},      // groups after long digits end the number
    {"12.5,123", true, 1, kHalfEven, "125", 0, 4},       // ... and after a fraction
    {"1,234e1,000", true, 0, kHalfEven, "12340", 0, 7},  // ... and after the exponent
    {"5.,123", true, 0, kHalfEven, "5", 0, 2},
    {"1e3", false, 0, kHalfEven, "1000", 0, 3},
    {"1E+3", false, 0, kHalfEven, "1000", 0, 4},
    {"25E-1", false, 0, kHalfEven, "2", 2, 5},
    {".5", false, 1, kHalfEven, "5", 0, 2},
    {"5.", false, 0, kHalfEven, "5", 0, 2},
    {"+5", false, 0, kHalfEven, "5", 0, 2},
    {"-0.00", false, 2, kHalfEven, "0", 0, 5},
    {"1.e2", false, 0, kHalfEven, "100", 0, 4},
    {"", false, 2, kHalfEven, "NaN", 0, 0},
    {"12abc", false, 0, kHalfEven, "12", 0, 2},
    {"12 ", false, 0, kHalfEven, "12", 0, 2},
    {"1.2.3", false, 1, kHalfEven, "12", 0, 3},
    {"1e5e3", false, 0, kHalfEven, "100000", 0, 3},
    {"1-2", false, 0, kHalfEven, "1", 0, 1},
    {"7,", false, 0, kHalfEven, "7", 0, 1},  // plain mode: a comma ends the number
    // Syntax errors: -1, NaN, reading stopped at the start.
    {" 5", false, 0, kHalfEven, "NaN", -1, 0},
    {"1e", false, 0, kHalfEven, "NaN", -1, 0},
    {"1e+", false, 0, kHalfEven, "NaN", -1, 0},
    {"1ex", false, 0, kHalfEven, "NaN", -1, 0},
    {".", false, 0, kHalfEven, "NaN", -1, 0},
    {".e5", false, 0, kHalfEven, "NaN", -1, 0},
    {"-", false, 0, kHalfEven, "NaN", -1, 0},
    {"+-1", false, 0, kHalfEven, "NaN", -1, 0},
    {"--1", false, 0, kHalfEven, "NaN", -1, 0},
    {"e5", false, 0, kHalfEven, "NaN", -1, 0},
    {"NaN", false, 0, kHalfEven, "NaN", -1, 0},
    {",123", true, 0, kHalfEven, "NaN", -1, 0},
    {"1,23", true, 0, kHalfEven, "NaN", -1, 0},    // a group cut short
    {"1,", true, 0, kHalfEven, "NaN", -1, 0},      // a comma without digits
    {"1,2345", true, 0, kHalfEven, "NaN", -1, 0},  // four digits in a group
    {"1,234,56", true, 0, kHalfEven, "NaN", -1, 0},
    {"12.5,x", true, 1, kHalfEven, "NaN", -1, 0},
    {"1e2147483648", false, 0, kHalfEven, "NaN", -1, 0},
    // Exponents at their limits.
    {"1e2147483647", false, 0, kHalfEven, "NaN", 3, 12},
    {"-1e2147483647", false, 0, kHalfEven, "NaN", 4, 13},
    {"1e-2147483648", false, 0, kHalfEven, "0", 2, 13},
    {"1e-2147483648", false, 0, kUp, "1", 2, 13},
    {"0e2147483647", false, 0, kHalfEven, "0", 0, 12},
    // Range ends.
    {"170141183460469231731687303715884105727", false, 0, kHalfEven, kMax.c_str(), 0, 39},
    {"-170141183460469231731687303715884105727", false, 0, kHalfEven, kMin.c_str(), 0, 40},
    {"170141183460469231731687303715884105728", false, 0, kHalfEven, "NaN", 3, 39},
    {"-170141183460469231731687303715884105728", false, 0, kHalfEven, "NaN", 4, 40},
    {"170141183460469231731687303715884105727.4", false, 0, kHalfEven, kMax.c_str(), 2, 41},
    {"170141183460469231731687303715884105727.5", false, 0, kHalfEven, "NaN", 3, 41},
    {"1.70141183460469231731687303715884105727", false, 38, kHalfEven, kMax.c_str(), 0, 40},
    {"1", false, 39, kHalfEven, "NaN", 3, 1},
    {"1e38", false, 0, kHalfEven, "100000000000000000000000000000000000000", 0, 4},
    // Significant digits: leading zeros do not count, 41 are kept, later ones move the point.
    {kManyLeadingZeros.c_str(), false, 0, kHalfEven, "1", 0, 51},
    {kTinyFraction.c_str(), false, 48, kHalfEven, "1", 0, 50},
    {k45Digits.c_str(), false, -10, kHalfEven, "12345678901234567890123456789012346", 2, 45},
    {"1000000000000000000000000000000000000000000000", false, -10, kHalfEven,
     "100000000000000000000000000000000000", 0, 46},
    {kStickyBeyond41.c_str(), false, -6, kHalfEven, "100000000000000000000000000000000000003", 2, 45},
    {kStickyBeyond41.c_str(), false, -6, kHalfDown, "100000000000000000000000000000000000003", 2, 45},
    // A rounding mode outside 0..6 matters only when digits are dropped.
    {"1.25", false, 1, 7, "NaN", -3, 4},
    {"1.25", false, 2, 7, "125", 0, 4},
};

// Each row is read with the plain or the grouped reader, as the row says.
TEST(NumericText, ReadTable) {
  for (const auto& c : kRead) {
    SCOPED_TRACE(std::string(c.grouped ? "grouped " : "plain ") + "'" + c.text + "' scale " +
                 std::to_string(c.scale));
    const NumericInfo i{c.scale, c.mode};
    // out starts at 77, so every row, failures included, must overwrite it; failing rows leave
    // NaN.
    Numeric out = N("77");
    const char* end = nullptr;
    const int status = c.grouped ? q7num::NumericDgstr2Num(c.text, &i, &out, &end)
                                 : q7num::NumericStr2Num(c.text, &i, &out, &end);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(S(out), c.want);
    EXPECT_EQ(end - c.text, c.end);
    // The end pointer is optional.
    Numeric again;
    // A null end pointer must not change the status.
    EXPECT_EQ(c.grouped ? q7num::NumericDgstr2Num(c.text, &i, &again, nullptr)
                        : q7num::NumericStr2Num(c.text, &i, &again, nullptr),
              c.status);
  }
  const NumericInfo i{0, kHalfEven};
  Numeric out;
  // Null text is a syntax error.
  EXPECT_EQ(q7num::NumericStr2Num(nullptr, &i, &out, nullptr), -1);
}

TEST(NumericText, ParserReportsTokensAndGrammarResult) {
  NumParseState st;
  // The lexer walks the text one token at a time. Here the tokens are sign, "1", ",234", point,
  // "5", exponent mark, sign, "7", and then kNumEnd at the x, which is not part of any number.
  numparse_init(&st, "-1,234.5e+7x", kNumParseGrouped);
  const int want[] = {kNumSign,    kNumShortDigits, kNumGroups,      kNumPoint, kNumShortDigits,
                      kNumExpMark, kNumSign,        kNumShortDigits, kNumEnd};
  for (int token : want) EXPECT_EQ(numparse_yylex(&st), token);
  // Four leading digits already form kNumLongDigits. In plain mode the comma simply ends the
  // number.
  numparse_init(&st, "1234,5", kNumParsePlain);
  EXPECT_EQ(numparse_yylex(&st), kNumLongDigits);
  EXPECT_EQ(numparse_yylex(&st), kNumEnd);
  // yyparse returns 0 on success and records where it stopped, the count of fraction digits, the
  // exponent's sign and its magnitude.
  numparse_init(&st, "12.5e-3;", kNumParsePlain);
  EXPECT_EQ(numparse_yyparse(&st), 0);
  EXPECT_EQ(*st.end, ';');
  EXPECT_EQ(st.fraction_digits, 1);
  EXPECT_TRUE(st.exp_negative);
  EXPECT_EQ(st.exponent, 3);
  numparse_init(&st, "x", kNumParsePlain);
  // Text that is no number makes yyparse return 1.
  EXPECT_EQ(numparse_yyparse(&st), 1);
}

TEST(NumericText, RoundTripsAtTheExtremes) {
  const std::string values[] = {kMax,
                                kMin,
                                "0",
                                "1",
                                "-1",
                                "999999999999999999",
                                "1000000000000000000",
                                "18446744073709551615",
                                "18446744073709551616",
                                "-9223372036854775808"};
  // Scales up to 38 are checked, so the largest values are printed with up to 38 fraction digits.
  for (int scale : {0, 1, 2, 19, 37, 38}) {
    for (const auto& v : values) {
      SCOPED_TRACE(v + " at scale " + std::to_string(scale));
      const NumericInfo i{scale, kHalfEven};
      const Numeric x = N(v);
      for (bool grouped : {false, true}) {
        int status;
        // Printing with digits equal to the scale drops nothing, so the status must be 0. Reading
        // the text back must then restore the exact value and stop at the terminator.
        const std::string text = Print(x, i, 0, scale, grouped, &status);
        ASSERT_EQ(status, 0);
        Numeric back;
        const char* end;
        EXPECT_EQ(grouped ? q7num::NumericDgstr2Num(text.c_str(), &i, &back, &end)
                          : q7num::NumericStr2Num(text.c_str(), &i, &back, &end),
                  0);
        EXPECT_EQ(S(back), v) << text;
        EXPECT_EQ(*end, '\0');
      }
      // With a shift the exponent carries the scale back.
      int status;
      // Shift -7 prints the value over 10^7 with an E+7 suffix. Reading the text applies the
      // exponent again.
      const std::string shifted = Print(x, i, -7, scale, false, &status);
      Numeric back;
      EXPECT_EQ(q7num::NumericStr2Num(shifted.c_str(), &i, &back, nullptr), 0);
      EXPECT_EQ(S(back), v) << shifted;
    }
  }
}

// A small deterministic generator, so that failures repeat.
struct Lcg {
  uint64_t state;
  uint64_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 17;
  }
};

TEST(NumericText, RandomValuesRoundTrip) {
  Lcg rng{12345};
  for (int n = 0; n < 20000; ++n) {
    // Three 47-bit draws XORed at offsets 64, 20 and 0 fill bits 0 to 110 of raw.
    const u128 raw =
        (static_cast<u128>(rng.Next()) << 64) ^ (static_cast<u128>(rng.Next()) << 20) ^ rng.Next();
    // bits picks a width from 1 to 127, so magnitudes of every size appear. The mask keeps v
    // nonnegative before the random sign flip.
    const int bits = static_cast<int>(rng.Next() % 127) + 1;
    i128 v = static_cast<i128>(raw & ((static_cast<u128>(1) << bits) - 1));
    if (rng.Next() & 1) v = -v;
    const Numeric x = FromInt128(v);
    // The scale ranges from 0 to 38, and digits equals the scale, so printing never rounds.
    const NumericInfo i{static_cast<int>(rng.Next() % 39), kHalfEven};
    const bool grouped = rng.Next() & 1;
    int status;
    const std::string text = Print(x, i, 0, i.scale, grouped, &status);
    ASSERT_EQ(status, 0);
    Numeric back;
    ASSERT_EQ(grouped ? q7num::NumericDgstr2Num(text.c_str(), &i, &back, nullptr)
                      : q7num::NumericStr2Num(text.c_str(), &i, &back, nullptr),
              0)
        << text;
    ASSERT_EQ(S(back), S(x)) << text;
  }
}

// Short plain numbers take a quicker path than the grammar; an exponent of zero forces the grammar
// without changing the value, so both readings must agree.
TEST(NumericText, ShortNumbersReadAsTheGrammarDoes) {
  // These suffixes try every kind of text that can follow a number: the end, separators, a sign, a
  // letter and a comma.
  static const char* const kSuffixes[] = {"", ";", " ", "-", "+", "x", ",", ",x"};
  Lcg rng{777};
  for (int n = 0; n < 20000; ++n) {
    std::string base;
    if (rng.Next() % 3 == 0) base += (rng.Next() & 1) ? '-' : '+';
    const int int_digits = static_cast<int>(rng.Next() % 12), frac_digits = static_cast<int>(rng.Next() % 12);
    // A number with no digits at all is skipped.
    if (int_digits + frac_digits == 0) continue;
    for (int k = 0; k < int_digits; ++k) base += static_cast<char>('0' + rng.Next() % 10);
    // A point sometimes appears without fraction digits, as in "5.".
    if (frac_digits > 0 || rng.Next() % 4 == 0) base += '.';
    for (int k = 0; k < frac_digits; ++k) base += static_cast<char>('0' + rng.Next() % 10);
    const std::string suffix = kSuffixes[rng.Next() % (sizeof kSuffixes / sizeof *kSuffixes)];
    // The "e0" goes between the number and the suffix, so the value is unchanged and the grammar
    // text is exactly two characters longer.
    const std::string quick = base + suffix, grammar = base + "e0" + suffix;
    // The scale ranges from -2 to 9. Modes run from 0 to 7, so the invalid mode 7 is included, and
    // both readers must refuse it in the same way.
    const NumericInfo i{static_cast<int>(rng.Next() % 12) - 2, static_cast<int>(rng.Next() % 8)};
    for (bool grouped : {false, true}) {
      SCOPED_TRACE((grouped ? "grouped " : "plain ") + quick);
      // Both outputs start at 77, so a reader that left its output untouched would differ from the
      // other.
      Numeric a = N("77"), b = N("77");
      const char *end_a, *end_b;
      const int sa = grouped ? q7num::NumericDgstr2Num(quick.c_str(), &i, &a, &end_a)
                             : q7num::NumericStr2Num(quick.c_str(), &i, &a, &end_a);
      const int sb = grouped ? q7num::NumericDgstr2Num(grammar.c_str(), &i, &b, &end_b)
                             : q7num::NumericStr2Num(grammar.c_str(), &i, &b, &end_b);
      ASSERT_EQ(sa, sb);
      ASSERT_EQ(S(a), S(b));
      if (sa != -1) {
        // On success the grammar reading must stop exactly two characters later, just past the
        // "e0". After a syntax error both ends stay at the start, so that case is not checked.
        ASSERT_EQ((end_b - grammar.c_str()) - (end_a - quick.c_str()), 2);
      }
    }
  }
}

TEST(NumericText, GarbageNeverCrashesAndEndStaysInside) {
  // Mostly characters that numbers are made of, plus a space, x and a tab. One draw in eight is a
  // random byte instead.
  static const char kAlphabet[] = "0123456789+-.,eE 9x\t";
  Lcg rng{987654321};
  for (int n = 0; n < 50000; ++n) {
    const size_t len = rng.Next() % 64;
    // An exact-size heap copy lets the address sanitizer catch any read past the text.
    std::vector<char> text(len + 1, '\0');
    for (size_t k = 0; k < len; ++k) {
      text[k] = (rng.Next() % 8 == 0) ? static_cast<char>(rng.Next() % 256)
                                      : kAlphabet[rng.Next() % (sizeof kAlphabet - 1)];
      // A zero byte is replaced by '1', so the text is always exactly len characters long.
      if (text[k] == '\0') text[k] = '1';
    }
    // Scales run from -30 to 59 and modes from 0 to 8, so they go past both the valid range and
    // the defined modes.
    const NumericInfo i{static_cast<int>(rng.Next() % 90) - 30, static_cast<int>(rng.Next() % 9)};
    for (bool grouped : {false, true}) {
      Numeric out;
      const char* end = nullptr;
      const int status = grouped ? q7num::NumericDgstr2Num(text.data(), &i, &out, &end)
                                 : q7num::NumericStr2Num(text.data(), &i, &out, &end);
      ASSERT_TRUE(status == -3 || status == -1 || status == 0 || status == 2 || status == 3 || status == 4)
          << status;
      ASSERT_GE(end, text.data());
      ASSERT_LE(end, text.data() + len);
      // A syntax error must leave end at the start of the text. Every failing status must leave
      // NaN in out.
      if (status == -1) {
        ASSERT_EQ(end, text.data());
      }
      if (status == 3 || status == 4 || status == -1 || status == -3) {
        ASSERT_TRUE(q7num::IsNan(out));
      }
    }
  }
}

TEST(NumericText, PrinterStaysInsideAnyBuffer) {
  Lcg rng{4242};
  for (int n = 0; n < 20000; ++n) {
    const i128 v =
        static_cast<i128>((static_cast<u128>(rng.Next()) << 64) ^ rng.Next()) >> (rng.Next() % 127);
    const Numeric x = FromInt128(v);
    // Scale runs from -30 to 69, shift from -20 to 20, digits from -20 to 59, and size from 0 to
    // 89, so a size of 0 is included.
    const NumericInfo i{static_cast<int>(rng.Next() % 100) - 30, static_cast<int>(rng.Next() % 8)};
    const int shift = static_cast<int>(rng.Next() % 41) - 20;
    const int digits = static_cast<int>(rng.Next() % 80) - 20;
    const size_t size = rng.Next() % 90;
    std::vector<char> buf(size);
    const int status = (rng.Next() & 1) ? q7num::NumericNum2Dgstr(&x, &i, shift, digits, buf.data(), size)
                                        : q7num::NumericNum2Str(&x, &i, shift, digits, buf.data(), size);
    ASSERT_TRUE(status >= -3 && status <= 2) << status;
    if (status >= 0) {
      // Any nonnegative status must leave a terminator inside the buffer.
      ASSERT_LT(strlen(buf.data()), size);
    }
  }
}

TEST(NumericText, DigitTableHoldsFourDigitsPerValue) {
  // Entry k holds the four characters of k padded with leading zeros, with no terminator, so each
  // is read with an explicit length of 4.
  const char(*table)[4] = NumericDigitTable();
  EXPECT_EQ(std::string(table[0], 4), "0000");
  EXPECT_EQ(std::string(table[42], 4), "0042");
  EXPECT_EQ(std::string(table[9999], 4), "9999");
  // Each call returns the same table pointer.
  EXPECT_EQ(NumericDigitTable(), table);  // built once
}

}  // namespace
