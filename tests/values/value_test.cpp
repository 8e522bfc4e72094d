// The calculation operand: decimal, double and mixed arithmetic and comparisons.
#include "values/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "values/Numeric.h"

using q7num::FromInt128;
using q7num::ToInt128;

namespace {

// Builds a decimal whose stored digits are `unscaled` and whose value is unscaled × 10^-scale, so
// DecValue(125, 2) is 1.25 and DecValue(5, 1) is 0.5.
Value DecValue(int64_t unscaled, int scale, int mode = Q7_ROUND_HALF_EVEN) {
  const Numeric n = FromInt128(unscaled);
  const NumericInfo i{scale, mode};
  return Value(&n, &i);
}

// The decimal NULL is a NaN numeric. The tests below show that arithmetic with it yields NaN, and
// that comparisons put it below every number.
Value DecNull() {
  const Numeric n = q7num::NanNumeric();
  const NumericInfo i{2, Q7_ROUND_HALF_EVEN};
  return Value(&n, &i);
}

// Reads the raw digits and ignores the scale. Narrowing to int64 is enough for the small values in
// these tests.
int64_t Unscaled(const Value& v) { return static_cast<int64_t>(ToInt128(v.number.num)); }

// A default Value is the double 0.0. Assigning a bare Numeric, or constructing from one, gives
// scale 0 with half-even rounding.
TEST(Value, ConstructionAndAssignment) {
  Value v;
  EXPECT_EQ(v.type, VALUE_Q7_DT_DOUBLE);
  EXPECT_EQ(static_cast<double>(v), 0.0);
  v = 2.5;
  EXPECT_EQ(static_cast<double>(v), 2.5);
  const Numeric n = FromInt128(-42);
  v = n;
  EXPECT_EQ(v.type, VALUE_Q7_DT_DECIMAL);
  EXPECT_EQ(v.info.scale, 0);
  EXPECT_EQ(v.info.roundingMode, Q7_ROUND_HALF_EVEN);
  EXPECT_EQ(ToInt128(static_cast<Numeric>(v)), -42);
  const NumericInfo i{3, Q7_ROUND_HALF_UP};
  v = i;  // keeps the digits
  EXPECT_EQ(Unscaled(v), -42);
  EXPECT_EQ(v.getDecimalInfo()->scale, 3);
  const NumericInfo j{1, Q7_ROUND_DOWN};
  v.setDecimalInfo(&j);
  EXPECT_EQ(v.getDecimalInfo()->roundingMode, Q7_ROUND_DOWN);
  const Value w(&n);
  EXPECT_EQ(w.info.scale, 0);
  EXPECT_EQ(w.info.roundingMode, Q7_ROUND_HALF_EVEN);
  // Pins the operand's layout at 32 bytes.
  static_assert(sizeof(Value) == 32);
}

TEST(Value, DecimalArithmeticTakesTheLargerScale) {
  const Value a = DecValue(125, 2), b = DecValue(5, 1);
  Value r = a + b;
  EXPECT_EQ(r.type, VALUE_Q7_DT_DECIMAL);
  // 1.25 + 0.50 = 1.75, kept at the larger scale of 2, so the digits are 175.
  EXPECT_EQ(Unscaled(r), 175);
  EXPECT_EQ(r.info.scale, 2);
  EXPECT_EQ(r.info.roundingMode, Q7_ROUND_HALF_EVEN);
  r = a * b;  // 0.625 rounded half-even to the larger operand scale
  // 1.25 × 0.5 = 0.625 lies halfway between 0.62 and 0.63. Half-even keeps the even last digit,
  // which gives 62.
  EXPECT_EQ(Unscaled(r), 62);
  EXPECT_EQ(r.info.scale, 2);
  r = a - b;
  EXPECT_EQ(Unscaled(r), 75);
  r = DecValue(1, 0) / DecValue(3, 1);  // 1 / 0.3 at scale 1
  // 1 / 0.3 = 3.333…, cut to one place, is 3.3, so the digits are 33.
  EXPECT_EQ(Unscaled(r), 33);
  // Decimal division by zero yields NULL (NaN) and does not throw.
  r = DecValue(1, 0) / DecValue(0, 1);
  EXPECT_TRUE(q7num::IsNan(r.number.num));
  r = DecNull() + DecValue(1, 0);
  EXPECT_TRUE(q7num::IsNan(r.number.num));
}

TEST(Value, MixedArithmeticComputesInDoubles) {
  Value r = DecValue(15, 1) + Value(1.0);
  EXPECT_EQ(r.type, VALUE_Q7_DT_DOUBLE);
  EXPECT_EQ(r.number.dbl, 2.5);
  r = DecNull() + Value(2.0);
  // -HUGE_VAL is the double NULL. A decimal NULL entering double arithmetic carries through as it.
  EXPECT_EQ(r.number.dbl, -HUGE_VAL);
  r = Value(3.0) / DecValue(0, 2);
  // A decimal zero divisor gives NULL, while a double zero divisor with a double dividend follows
  // IEEE and gives +infinity.
  EXPECT_EQ(r.number.dbl, -HUGE_VAL);
  r = Value(3.0) / Value(0.0);
  EXPECT_EQ(r.number.dbl, HUGE_VAL);
  // A decimal dividend over a double zero also gives NULL, not infinity.
  r = DecValue(3, 0) / Value(0.0);
  EXPECT_EQ(r.number.dbl, -HUGE_VAL);
  r = DecValue(1, -400) + Value(1.0);  // too large for a double: treated as NULL
  EXPECT_EQ(r.number.dbl, -HUGE_VAL);
  r = Value(2.0) * Value(4.0);
  EXPECT_EQ(r.number.dbl, 8.0);
}

TEST(Value, DecimalAgainstDoubleConvertsTheDoubleToTheDecimalsScale) {
  // At scale 1 with half-even, 1.25 rounds to 1.2 because 2 is even, and 1.5 > 1.2.
  EXPECT_TRUE(DecValue(15, 1) > Value(1.25));   // 1.25 becomes 1.2
  EXPECT_TRUE(DecValue(12, 1) >= Value(1.25));  // ... so it is equal to 1.2
  EXPECT_TRUE(DecValue(12, 1) == Value(1.25));
  EXPECT_FALSE(DecValue(12, 1, Q7_ROUND_HALF_UP) == Value(1.25));  // 1.3 under half-up
  // A double beyond the decimal range is the larger.
  const Value five = DecValue(5, 0), inf(HUGE_VAL), big(1e300), nan(std::nan(""));
  // Infinity, 1e300 and NaN all order above the decimal 5 for every operator, NaN included.
  for (const Value* d : {&inf, &big, &nan}) {
    EXPECT_FALSE(five >= *d);
    EXPECT_TRUE(five <= *d);
    EXPECT_FALSE(five > *d);
    EXPECT_TRUE(five < *d);
    EXPECT_FALSE(five == *d);
    EXPECT_TRUE(five != *d);
  }
  // The double NULL becomes the decimal NULL, below every number.
  EXPECT_TRUE(five > Value(-HUGE_VAL));
  // The double NULL and the decimal NULL compare equal.
  EXPECT_TRUE(DecNull() == Value(-HUGE_VAL));
}

TEST(Value, DoubleAgainstDecimalConvertsTheDecimalToADouble) {
  EXPECT_TRUE(Value(0.05) < DecValue(1, 1));
  EXPECT_TRUE(Value(0.1) == DecValue(1, 1));
  // The double nearest 0.1 lies just above 0.1, so ceiling conversion of the decimal 0.1 lands on
  // that same double.
  EXPECT_TRUE(Value(0.1) == DecValue(1, 1, Q7_ROUND_CEILING));
  EXPECT_TRUE(Value(0.1) > DecValue(1, 1, Q7_ROUND_FLOOR));  // the double just below 0.1
  EXPECT_TRUE(Value(1.0) > DecNull());
  EXPECT_TRUE(Value(-HUGE_VAL) == DecNull());
  // In comparisons an out-of-range decimal becomes a signed infinity. In arithmetic (see above) it
  // became NULL instead.
  EXPECT_TRUE(Value(1e308) < DecValue(1, -400));  // plus infinity
  EXPECT_TRUE(Value(-1e308) > DecValue(-1, -400));
}

TEST(Value, DecimalComparisonsAcrossScales) {
  // These are 1.0, 1.00 and 1.01. Comparison goes by value, so a and b are equal despite different
  // digits and scales.
  const Value a = DecValue(10, 1), b = DecValue(100, 2), c = DecValue(101, 2);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_TRUE(a >= b);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(c > a);
  EXPECT_FALSE(c <= a);
  EXPECT_TRUE(DecNull() < a);
  EXPECT_TRUE(Value(1.0) < Value(2.0));
}

TEST(Value, InPlaceIntegerOperations) {
  Value d = DecValue(7, 0);
  // 7 / 2 = 3.5 at scale 0, rounded half-even, is 4.
  d /= 2;
  EXPECT_EQ(Unscaled(d), 4);
  d *= -3;
  EXPECT_EQ(Unscaled(d), -12);
  Value x(7.0);
  x /= 2;
  EXPECT_EQ(x.number.dbl, 3.5);
  x *= -2;
  EXPECT_EQ(x.number.dbl, -7.0);
}

TEST(Value, WholeNumberRounding) {
  // Halves of a double round toward +infinity, so -2.5 gives -2 and 2.5 gives 3.
  EXPECT_EQ(Value::vround(Value(-2.5)).number.dbl, -2.0);
  EXPECT_EQ(Value::vround(Value(2.5)).number.dbl, 3.0);
  EXPECT_EQ(Value::vfloor(Value(-2.5)).number.dbl, -3.0);
  EXPECT_EQ(Value::vceil(Value(-2.5)).number.dbl, -2.0);
  const Value half_up = DecValue(-25, 1, Q7_ROUND_HALF_UP);
  // A decimal rounds with its own mode and keeps its scale. Half-up takes -2.5 away from zero to
  // -3.0, which is digits -30 at scale 1.
  Value r = Value::vround(half_up);
  EXPECT_EQ(Unscaled(r), -30);
  EXPECT_EQ(r.info.scale, 1);
  // Under half-even, -2.5 goes to the even -2.0, digits -20.
  EXPECT_EQ(Unscaled(Value::vround(DecValue(-25, 1))), -20);  // half-even
  EXPECT_EQ(Unscaled(Value::vfloor(DecValue(-25, 1))), -30);
  EXPECT_EQ(Unscaled(Value::vceil(DecValue(-25, 1))), -20);
  EXPECT_EQ(Unscaled(half_up), -25);  // the operand is not changed
}

#ifndef NDEBUG
// Only built with assertions active. Reading a value as the wrong type aborts with the assertion
// text.
TEST(ValueDeathTest, WrongTypeAccessIsCaught) {
  const Value d = DecValue(1, 0);
  EXPECT_DEATH((void)static_cast<double>(d),
               "\\./value: operator double: Assertion `type==VALUE_Q7_DT_DOUBLE'");
  Value x(1.0);
  EXPECT_DEATH((void)x.getDecimalInfo(), "type==VALUE_Q7_DT_DECIMAL");
}
#endif

}  // namespace
