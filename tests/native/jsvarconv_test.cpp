/*
 * Value conversion and operators: every binary operator over the numeric,
 * string and identity paths, conversions of each kind of value to text,
 * numbers and booleans, the numeric-text tests and array-index keys. Each
 * test starts from a fresh pool and checks that it leaves no block behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "jslex.h"
#include "jsparse.h"
#include "jsutils.h"
#include "jsvar.h"
#include "pool_fixture.h"

namespace {

/* A value to build: undefined, null, integer, float, string, flat string, boolean. */
struct V {
  // Selects which of the other two fields counts: num for integers, floats and booleans, text for
  // both string kinds, neither for undefined and null. U stands for a null pointer, since
  // undefined has no block of its own.
  char kind;  // 'U' 'N' 'I' 'F' 'S' 'L' (flat string) 'B'
  // A double holds every 32-bit integer exactly, so I(INT_MIN) and I(INT_MAX) come back unchanged
  // from the cast in make. Booleans are kept as 1 or 0.
  double num;
  std::string text;
};
V U() { return {'U', 0, ""}; }
V N() { return {'N', 0, ""}; }
V I(JsVarInt i) { return {'I', (double)i, ""}; }
V F(double f) { return {'F', f, ""}; }
V S(const char *s) { return {'S', 0, s}; }
V L(const char *s) { return {'L', 0, s}; }
V B(bool b) { return {'B', b ? 1.0 : 0.0, ""}; }

// Returns the value with one lock that the caller must give back, or nullptr for undefined. Tests
// pass that nullptr on as an ordinary operand.
JsVar *make(const V &v) {
  switch (v.kind) {
  case 'N': return jsvNewNull();
  case 'I': return jsvNewFromInteger((JsVarInt)v.num);
  case 'F': return jsvNewFromFloat(v.num);
  case 'S': return jsvNewFromString(v.text.c_str());
  case 'L': {
    // The flat layout has to be asked for by length first; the characters are filled in
    // afterwards, both calls using the size of the same text.
    JsVar *s = jsvNewFlatStringOfLength((unsigned int)v.text.size());
    jsvSetString(s, v.text.c_str(), v.text.size());
    return s;
  }
  case 'B': return jsvNewFromBool(v.num != 0);
  default: return nullptr;
  }
}

// Seventeen significant digits tell any two doubles apart, which is why expected values look like
// 4.6116860141324206e+18. A whole number prints without a point, so 2.0 gives "2" and only the F:
// prefix added by describe sets it apart from an integer.
std::string fmtFloat(double d) {
  char buf[40];
  snprintf(buf, sizeof(buf), "%.17g", d);
  return buf;
}

/* "U", "N", "I:5", "F:3.5", "S:abc", "B:true", or "?" for anything else. */
std::string describe(JsVar *v) {
  // This test has to come first, because undefined is a null pointer and the last lines read the
  // block's data directly.
  if (!v) return "U";
  if (jsvIsNull(v)) return "N";
  if (jsvIsSimpleInt(v)) return "I:" + std::to_string(v->varData.integer);
  // NaN is spelled out here because printf may write it with a sign on some platforms. Infinities
  // are left to printf, giving "inf".
  if (jsvIsFloat(v)) return "F:" + (std::isnan(jsvGetFloatData(v)) ? std::string("nan") : fmtFloat(jsvGetFloatData(v)));
  if (jsvIsBoolean(v)) return std::string("B:") + (v->varData.integer ? "true" : "false");
  if (jsvIsString(v)) return "S:" + text(v);
  return "?";
}

// Takes over the caller's lock. The description is built before the unlock, since giving back the
// last lock may free the block it is read from.
std::string describeAndUnLock(JsVar *v) {
  std::string d = describe(v);
  jsvUnLock(v);
  return d;
}

class Conv : public ExecutorPoolTest {};

// Both operands are released before the result is described, so a result that depended on an
// operand's lock would show up here. The return value is plain text and leaves nothing to unlock.
std::string opResult(const V &a, const V &b, int op) {
  JsVar *va = make(a), *vb = make(b);
  JsVar *r = jsvMathsOp(va, vb, op);
  jsvUnLock2(va, vb);
  return describeAndUnLock(r);
}

}  // namespace

/* ------------------------------------------------------------ operators */

struct OpCase {
  // The expected text is in describe's notation, so a case pins the type of the result as well as
  // its value: "F:2" and "I:2" are different outcomes.
  V a, b;
  int op;
  const char *expected;
};

// Sums, differences and products stay integers while they fit 32 bits, and division gives a float
// even for 6/3. INT_MIN with -1 is included for / and % because the plain C operation overflows
// there. The remainder takes the sign of the left operand, so -7 % 3 is -1. In sums null counts as
// 0 and undefined as NaN, except that undefined + undefined stays undefined.
TEST_F(Conv, IntegerPathOverflowsIntoFloats) {
  const OpCase cases[] = {
    {I(2147483647), I(1), '+', "F:2147483648"},
    {I(INT_MIN), I(1), '-', "F:-2147483649"},
    {I(65536), I(65536), '*', "F:4294967296"},
    {I(INT_MAX), I(INT_MAX), '*', "F:4.6116860141324206e+18"},
    {I(3), I(4), '+', "I:7"},
    {I(7), I(2), '/', "F:3.5"},
    {I(6), I(3), '/', "F:2"},
    {I(INT_MIN), I(-1), '/', "F:2147483648"},
    {I(1), I(0), '/', "F:inf"},
    {I(7), I(0), '%', "F:nan"},
    {I(-7), I(3), '%', "I:-1"},
    {I(7), I(-3), '%', "I:1"},
    {I(INT_MIN), I(-1), '%', "I:0"},
    {B(true), I(1), '+', "I:2"},
    {N(), I(1), '+', "I:1"},
    {U(), I(1), '+', "F:nan"},
    {U(), U(), '+', "U"},
    {U(), U(), LEX_EQUAL, "B:true"},
    {U(), U(), LEX_NEQUAL, "B:false"},
  };
  for (const OpCase &c : cases) EXPECT_EQ(opResult(c.a, c.b, c.op), c.expected) << c.a.num << " op " << c.op;
}

// Shift counts use their low five bits: 33 shifts by 1, 40 by 8 and -1 by 31. Only >>> gives an
// unsigned result, so -1 >>> 0 needs a float. Floats are cut toward zero and then wrapped modulo
// 2^32: 1e10 less twice 4294967296 is 1410065408. The values 1e20 and 1e300 lie beyond 64 bits, so
// a cast through a 64-bit integer would not be enough for them.
TEST_F(Conv, ShiftsAndBitOperatorsWrapAsInt32) {
  const OpCase cases[] = {
    {I(1), I(32), LEX_LSHIFT, "I:1"},
    {I(1), I(33), LEX_LSHIFT, "I:2"},
    {I(1), I(31), LEX_LSHIFT, "I:-2147483648"},
    {I(0x7fffffff), I(1), LEX_LSHIFT, "I:-2"},
    {I(-1), I(1), LEX_LSHIFT, "I:-2"},
    {I(1), I(-1), LEX_LSHIFT, "I:-2147483648"},
    {I(-1), I(0), LEX_RSHIFTUNSIGNED, "F:4294967295"},
    {I(-16), I(2), LEX_RSHIFT, "I:-4"},
    {I(-5), I(40), LEX_RSHIFT, "I:-1"},
    {I(-16), I(28), LEX_RSHIFTUNSIGNED, "I:15"},
    {F(3.7), I(0), '|', "I:3"},
    {F(-3.7), I(0), '|', "I:-3"},
    {F(4294967296.5), I(0), '|', "I:0"},
    {F(4294967297.0), I(0), '|', "I:1"},
    {F(1e10), I(0), '|', "I:1410065408"},
    {F(1e20), I(0), '|', "I:1661992960"},
    {F(-1e20), I(0), '|', "I:-1661992960"},
    {F(1e300), I(0), '|', "I:0"},
    {F(9223372036854775808.0), I(0), '|', "I:0"},
    {F(NAN), I(0), '|', "I:0"},
    {F(INFINITY), I(0), '|', "I:0"},
    {I(6), I(3), '&', "I:2"},
    {I(6), I(3), '^', "I:5"},
    {S("12"), I(1), '|', "I:13"},
  };
  for (const OpCase &c : cases) EXPECT_EQ(opResult(c.a, c.b, c.op), c.expected) << c.a.num << " op " << c.op;
}

// One float operand is enough to make an arithmetic result a float, even a whole one: 1.5 * 2 is
// F:3. A finite number modulo infinity is itself. NaN makes each comparison here false except !=,
// and null equals undefined but not 0.
TEST_F(Conv, DoublePathAndRemainder) {
  const OpCase cases[] = {
    {F(7.5), I(2), '%', "F:1.5"},
    {F(-7.5), I(2), '%', "F:-1.5"},
    {F(5.5), I(0), '%', "F:nan"},
    {F(5.5), F(INFINITY), '%', "F:5.5"},
    {I(-5), F(-INFINITY), '%', "F:-5"},
    {F(INFINITY), I(3), '%', "F:nan"},
    {F(0.5), F(0.25), '+', "F:0.75"},
    {F(1.5), I(2), '*', "F:3"},
    {F(NAN), F(NAN), LEX_EQUAL, "B:false"},
    {F(NAN), F(NAN), LEX_NEQUAL, "B:true"},
    {F(NAN), I(1), '<', "B:false"},
    {F(NAN), I(1), LEX_GEQUAL, "B:false"},
    {F(1.5), I(2), '<', "B:true"},
    {N(), U(), LEX_EQUAL, "B:true"},
    {U(), N(), LEX_NEQUAL, "B:false"},
    {N(), I(0), LEX_EQUAL, "B:false"},
    {N(), N(), LEX_EQUAL, "B:true"},
    {U(), I(0), LEX_EQUAL, "B:false"},
  };
  for (const OpCase &c : cases) EXPECT_EQ(opResult(c.a, c.b, c.op), c.expected) << c.a.num << " op " << c.op;
}

// With + one string operand is enough to join texts, while - and * turn both sides into floats.
// Two strings are ordered by character, so "10" < "9" holds because '1' sorts before '9'; with a
// number on either side the comparison is numeric and 10 < "9" is false. Text that is no number
// becomes NaN, so "abc" does not equal 0, whereas empty text counts as 0.
TEST_F(Conv, StringsAgainstNumbersAndText) {
  const OpCase cases[] = {
    {I(1), S("2"), '+', "S:12"},
    {S("a"), F(1.5), '+', "S:a1.5"},
    {S("a"), B(true), '+', "S:atrue"},
    {S("a"), N(), '+', "S:anull"},
    {S("a"), U(), '+', "S:aundefined"},
    {L("a flat string of some length"), S("!"), '+', "S:a flat string of some length!"},
    {S("5"), S("2"), '-', "F:3"},
    {S("6"), S("2"), '*', "F:12"},
    {I(1), S("1"), LEX_EQUAL, "B:true"},
    {S("1"), I(1), LEX_EQUAL, "B:true"},
    {F(1.5), S("1.5"), LEX_EQUAL, "B:true"},
    {S("abc"), I(0), LEX_EQUAL, "B:false"},
    {S(""), I(0), LEX_EQUAL, "B:true"},
    {S("10"), S("9"), '<', "B:true"},
    {I(10), S("9"), '<', "B:false"},
    {S("9"), I(10), '<', "B:true"},
    {S("abc"), S("abd"), '<', "B:true"},
    {S("abc"), S("abc"), LEX_LEQUAL, "B:true"},
    {S("ab"), S("abc"), '>', "B:false"},
    {S("abc"), L("abc"), LEX_EQUAL, "B:true"},
    /* run-time text never reads as legacy octal */
    {S("010"), I(1), '*', "F:10"},
    {I(8), S("010"), LEX_EQUAL, "B:false"},
    {I(10), S("010"), LEX_EQUAL, "B:true"},
    {S("0x10"), I(1), '*', "F:16"},
  };
  for (const OpCase &c : cases) EXPECT_EQ(opResult(c.a, c.b, c.op), c.expected) << c.a.text << " op " << c.op;
}

// Strict equality separates kinds of value, not ways of storing them: 1 and 1.0 are both numbers
// and match, while true and 1 do not, although a boolean also keeps its value in the integer
// field.
TEST_F(Conv, StrictEquality) {
  // The same characters are built once as an ordinary and once as a flat string, so the comparison
  // has to go by content and not by block layout.
  std::string twenty = "abcdefghijklmnopqrst";
  const OpCase cases[] = {
    {I(1), F(1.0), LEX_TYPEEQUAL, "B:true"},
    {I(1), S("1"), LEX_TYPEEQUAL, "B:false"},
    {B(true), I(1), LEX_TYPEEQUAL, "B:false"},
    {N(), N(), LEX_TYPEEQUAL, "B:true"},
    {U(), N(), LEX_TYPEEQUAL, "B:false"},
    {U(), U(), LEX_TYPEEQUAL, "B:true"},
    {F(NAN), F(NAN), LEX_TYPEEQUAL, "B:false"},
    {S(twenty.c_str()), L(twenty.c_str()), LEX_TYPEEQUAL, "B:true"},
    {S(twenty.c_str()), L(twenty.c_str()), LEX_NTYPEEQUAL, "B:false"},
    {S("a"), S("b"), LEX_NTYPEEQUAL, "B:true"},
  };
  for (const OpCase &c : cases) EXPECT_EQ(opResult(c.a, c.b, c.op), c.expected) << c.a.text << " op " << c.op;
}

TEST_F(Conv, IdentityOfObjectsArraysAndFunctions) {
  JsVar *one = jsvNewFromInteger(1);
  // Both arrays hold the very same element block, so a comparison that looked at contents would
  // call them equal; only identity explains the expected false.
  JsVar *a1 = jsvNewArray(&one, 1), *a2 = jsvNewArray(&one, 1);
  JsVar *o1 = jsvNewObject(), *o2 = jsvNewObject();
  JsVar *str1 = jsvNewFromString("1");
  struct {
    JsVar *a, *b;
    int op;
    bool expected;
  } cases[] = {
    {a1, a1, LEX_EQUAL, true},
    {a1, a2, LEX_EQUAL, false},   /* two arrays holding 1: identity */
    {a1, a2, LEX_NEQUAL, true},
    {a1, one, LEX_EQUAL, true},   /* [1] == 1: both read as the text 1 */
    {a1, str1, LEX_EQUAL, true},
    {o1, o1, LEX_EQUAL, true},
    {o1, o2, LEX_EQUAL, false},
    {o1, nullptr, LEX_EQUAL, false},
    {o1, o2, LEX_TYPEEQUAL, false},
    {o1, o1, LEX_TYPEEQUAL, true},
    {a1, a1, LEX_TYPEEQUAL, true},
  };
  for (auto &c : cases) {
    JsVar *r = jsvMathsOp(c.a, c.b, c.op);
    // The type is checked separately because jsvGetBool also gives a truth for numbers, text and
    // objects, so an integer 1 would otherwise pass for true.
    EXPECT_TRUE(jsvIsBoolean(r));
    EXPECT_EQ(jsvGetBool(r), c.expected);
    jsvUnLock(r);
  }
  /* objects compared with < compare as their texts */
  EXPECT_EQ(describeAndUnLock(jsvMathsOp(o1, o2, '<')), "B:false");
  // Both objects read as "[object Object]", so neither sorts before the other: < is false and <=
  // is true, although == calls the same pair different.
  EXPECT_EQ(describeAndUnLock(jsvMathsOp(o1, o2, LEX_LEQUAL)), "B:true");
  jsvUnLock4(one, a1, a2, o1);
  jsvUnLock2(o2, str1);
}

// Each call makes a separate block, so f1 equals f2 by what they hold and not by identity. The
// function pointer is the same in all three; the differing second argument alone makes f3 unequal.
// The functions are only compared, not run.
TEST_F(Conv, NativeFunctionsEqualByIdAndSpecification) {
  JsVar *f1 = jsvNewNativeFunction((void (*)(void))jspEvaluate, 1);
  JsVar *f2 = jsvNewNativeFunction((void (*)(void))jspEvaluate, 1);
  JsVar *f3 = jsvNewNativeFunction((void (*)(void))jspEvaluate, 3);
  EXPECT_EQ(describeAndUnLock(jsvMathsOp(f1, f2, LEX_EQUAL)), "B:true");
  EXPECT_EQ(describeAndUnLock(jsvMathsOp(f1, f3, LEX_EQUAL)), "B:false");
  jsvUnLock3(f1, f2, f3);
}

TEST_F(Conv, NegationAndSkipNames) {
  // Negating text goes through a float, while a boolean gives an integer. INT_MIN has no positive
  // counterpart in 32 bits, so its negation has to become a float. Each call uses up the lock of
  // the value made for it.
  EXPECT_EQ(describeAndUnLock(jsvNegateAndUnLock(jsvNewFromString("5"))), "F:-5");
  EXPECT_EQ(describeAndUnLock(jsvNegateAndUnLock(jsvNewFromBool(true))), "I:-1");
  EXPECT_EQ(describeAndUnLock(jsvNegateAndUnLock(jsvNewFromInteger(INT_MIN))), "F:2147483648");
  EXPECT_EQ(describeAndUnLock(jsvNegateAndUnLock(nullptr)), "F:nan");

  /* names are read through: an inline integer member and a referenced string */
  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "a", jsvNewFromInteger(40));
  jsvObjectSetChildAndUnLock(obj, "b", jsvNewFromString("2"));
  // This yields the member's name block, not its value, which is what the SkipNames operators have
  // to look through.
  JsVar *na = jsvFindChildFromString(obj, "a", false);
  JsVar *nb = jsvFindChildFromString(obj, "b", false);
  // Member b holds text, so + joins 40 and "2" into "402", while - below converts both and gives
  // 38 as a float.
  EXPECT_EQ(describeAndUnLock(jsvMathsOpSkipNames(na, nb, '+')), "S:402");
  EXPECT_EQ(describeAndUnLock(jsvMathsOpSkipNames(na, nb, '-')), "F:38");
  jsvUnLock3(na, nb, obj);
}

/* The operators' shortcuts (a temporary operand's block taking the result,
 * comparisons of numbers as truths, an integer operand without a block) give
 * what the general path gives, and never change an operand someone else holds. */
TEST_F(Conv, ShortcutsAgreeWithTheGeneralPathAndSpareHeldOperands) {
  // The list brings together the integer limits for overflow, zero as divisor and shift count,
  // NaN, numeric text and the values that are not numbers. Twelve values on each side and nineteen
  // operators give 2736 combinations, so a value added here costs many more runs.
  const V values[] = {I(7), I(-3), I(0), I(INT_MAX), I(INT_MIN), F(2.5), F(-0.5), F(NAN), S("4"), B(true), N(), U()};
  const int ops[] = {'+', '-', '*', '/', '%', '&', '|', '^', LEX_LSHIFT, LEX_RSHIFT, LEX_RSHIFTUNSIGNED,
                     '<', '>', LEX_LEQUAL, LEX_GEQUAL, LEX_EQUAL, LEX_NEQUAL, LEX_TYPEEQUAL, LEX_NTYPEEQUAL};
  for (const V &a : values)
    for (const V &b : values)
      for (int op : ops) {
        // These two stay locked for the whole combination. They supply the reference result, serve
        // as the held operands of the shortcuts and are compared with their earlier descriptions
        // at the end.
        JsVar *ha = make(a), *hb = make(b);
        std::string general = describeAndUnLock(jsvMathsOpSkipNames(ha, hb, op));
        std::string heldA = describe(ha), heldB = describe(hb);
        /* each operand in turn a temporary, the other held */
        for (int temporary = 0; temporary < 3; temporary++) {
          // Pass 0 makes a fresh, pass 1 makes b fresh, and pass 2 has both operands held. A held
          // operand gets an extra lock because the call below uses one up; the Safe variant is
          // needed as undefined is a null pointer.
          JsVar *ta = temporary == 0 ? make(a) : jsvLockAgainSafe(ha);
          JsVar *tb = temporary == 1 ? make(b) : jsvLockAgainSafe(hb);
          JsVar *result = jsvMathsOpSkipNamesAndUnLock(ta, tb, op);
          EXPECT_EQ(describeAndUnLock(result), general) << a.num << " op " << op << " b " << b.num;
        }
        if (b.kind == 'I') {
          // First a temporary left operand, then a held one: the first may give up its block to
          // the result, the second must not. The right operand is passed as a bare integer, hence
          // the restriction to kind I.
          EXPECT_EQ(describeAndUnLock(jsvMathsOpWithIntAndUnLock(make(a), (JsVarInt)b.num, op)), general);
          EXPECT_EQ(describeAndUnLock(jsvMathsOpWithIntAndUnLock(jsvLockAgainSafe(ha), (JsVarInt)b.num, op)), general);
          // The answer is 1 or 0 for a decided comparison and negative when the shortcut does not
          // apply, in which case there is nothing to compare. For 7 < -3 it is 0, matching
          // "B:false".
          int t = jsvCompareNumberWithInt(ha, (JsVarInt)b.num, op);
          if (t >= 0) {
            EXPECT_EQ(t ? "B:true" : "B:false", general) << a.num << " op " << op << " b " << b.num;
          }
        }
        int t = jsvCompareNumbers(ha, hb, op);
        if (t >= 0) {
          EXPECT_EQ(t ? "B:true" : "B:false", general) << a.num << " op " << op << " b " << b.num;
        }
        // A shortcut that wrote its result into a block with another holder would show here as a
        // changed value or type.
        EXPECT_EQ(describe(ha), heldA);
        EXPECT_EQ(describe(hb), heldB);
        jsvUnLock2(ha, hb);
      }
  /* the shortcut reads plain numbers only: text, booleans and nothing go the general way */
  JsVar *text = jsvNewFromString("1"), *one = jsvNewFromInteger(1);
  EXPECT_EQ(jsvCompareNumbers(text, one, LEX_EQUAL), -1);
  EXPECT_EQ(jsvCompareNumberWithInt(nullptr, 1, '<'), -1);
  // Both operands are plain numbers, so it is the operator that is turned down: + is not a
  // comparison and has no truth to report.
  EXPECT_EQ(jsvCompareNumbers(one, one, '+'), -1);
  jsvUnLock2(text, one);
  /* a temporary takes the result in its own block */
  JsVar *temporary = jsvNewFromInteger(2);
  // Division gives a float, so the reused block changes from integer to float in place. The lock
  // passed in becomes the lock on the result, which is why the next line releases the block just
  // once.
  EXPECT_EQ(jsvMathsOpWithIntAndUnLock(temporary, 1, '/'), temporary);
  EXPECT_EQ(describeAndUnLock(temporary), "F:2");
}

TEST_F(Conv, UnsupportedOperatorsPrintAndGiveUndefined) {
  struct {
    V a, b;
    const char *datatype;
  } cases[] = {
    {I(1), I(2), "Integer"},
    {F(1.5), I(2), "Double"},
    {S("a"), S("b"), "String"},
  };
  for (auto &c : cases) {
    // Capturing has to begin before the operation, which prints its message while it runs, and the
    // flush afterwards pushes out text still held in the stdio buffer. The pair of 1.5 and 2 shows
    // that a mixed operation is reported under Double.
    testing::internal::CaptureStdout();
    EXPECT_EQ(opResult(c.a, c.b, LEX_ANDAND), "U");
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("not supported on the ") + c.datatype + " datatype"), std::string::npos) << out;
    EXPECT_NE(out.find("Operation &&"), std::string::npos) << out;
  }
}

/* ---------------------------------------------------------- conversions */

TEST_F(Conv, GetInteger) {
  const struct {
    V v;
    JsVarInt expected;
  } cases[] = {
    {U(), 0}, {N(), 0}, {B(true), 1}, {I(-7), -7},
    {F(2.9), 2}, {F(-2.9), -2}, {F(1e10), 1410065408}, {F(-4294967297.5), -1},
    {F(NAN), 0}, {F(INFINITY), 0}, {F(-INFINITY), 0}, {F(1e300), 0}, {F(9223372036854775808.0), 0},
    {S("0x1F"), 31}, {S("0b101"), 5}, {S("0o17"), 15}, {S("010"), 10}, {S(" 42"), 42}, {S("-7"), -7},
    {S("1.9"), 1}, {S("12abc"), 0}, {S(""), 0}, {S("abc"), 0}, {S("4294967297"), 1},
    {L("00000000000000000000000000000123"), 0},  // numeric, but 32 characters
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    EXPECT_EQ(jsvGetInteger(v), c.expected) << c.v.kind << " " << c.v.num << " " << c.v.text;
    jsvUnLock(v);
    // The long row gives 0 just as "abc" does, so only the exception tells a refusal for length
    // from text that is no number.
    if (c.v.text.size() >= 32) {
      EXPECT_EQ(takeException(), "String too big to convert to integer\n");
    }
  }
}

TEST_F(Conv, GetFloat) {
  const struct {
    V v;
    double expected;
  } cases[] = {
    {U(), NAN}, {N(), 0}, {B(true), 1}, {I(-7), -7}, {F(2.5), 2.5},
    {S("1.5e3"), 1500}, {S("."), NAN}, {S(""), 0}, {S("Infinity"), INFINITY}, {S("-Infinity"), -INFINITY},
    {S("010"), 10}, {S("  7"), 7}, {S("-.5"), -0.5}, {S("abc"), NAN}, {S("0x10"), 16},
    {L("0.100000000000000000000000000000000000000000000000000000000000000"), NAN},  // 65 characters
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    double r = jsvGetFloat(v);
    // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct result.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(r)) << c.v.text;
    else EXPECT_EQ(r, c.expected) << c.v.text;
    jsvUnLock(v);
    if (c.v.text.size() >= 64) {
      EXPECT_EQ(takeException(), "String too big to convert to float\n");
    }
  }
}

// Out-of-range floats stop at the 64-bit limits here, whereas jsvGetInteger gives 0 for 1e300.
// Truth of text depends on its length and not its number: "0" and "0.0" are true, only "" is
// false.
TEST_F(Conv, LongIntegerSaturatesAndBoolTable) {
  const struct {
    V v;
    long long asLong;
    bool asBool;
  } cases[] = {
    {U(), 0, false}, {N(), 0, false}, {I(-3), -3, true}, {I(0), 0, false},
    {F(1e300), LLONG_MAX, true}, {F(-1e300), LLONG_MIN, true}, {F(NAN), 0, false},
    {F(1099511627776.0), 1099511627776LL, true}, {F(0.0), 0, false}, {F(-0.0), 0, false},
    {S("0"), 0, true}, {S(""), 0, false}, {S("0.0"), 0, true}, {B(false), 0, false},
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    EXPECT_EQ(jsvGetLongInteger(v), c.asLong) << c.v.num << c.v.text;
    EXPECT_EQ(jsvGetBool(v), c.asBool) << c.v.num << c.v.text;
    jsvUnLock(v);
  }
  JsVar *arr = jsvNewEmptyArray(), *obj = jsvNewObject();
  // Containers are true even when empty, although an empty array reads as the number 0.
  EXPECT_TRUE(jsvGetBool(arr));
  EXPECT_TRUE(jsvGetBool(obj));
  jsvUnLock2(arr, obj);
}

TEST_F(Conv, ArraysOfOneElementReadAsThatElement) {
  JsVar *seven = jsvNewFromFloat(7.5);
  JsVar *single = jsvNewArray(&seven, 1);
  JsVar *nested = jsvNewArray(&single, 1);
  JsVar *empty = jsvNewEmptyArray();
  JsVar *hole = jsvNewEmptyArray();
  // Gives the array a length of 1 without storing an element. The missing element reads as
  // undefined, hence NaN as a float and 0 as an integer, unlike the empty array, which is 0 both
  // ways.
  jsvSetArrayLength(hole, 1, false);
  EXPECT_EQ(jsvGetInteger(single), 7);
  EXPECT_EQ(jsvGetFloat(nested), 7.5);
  EXPECT_EQ(jsvGetFloat(empty), 0);
  EXPECT_TRUE(std::isnan(jsvGetFloat(hole)));
  EXPECT_EQ(jsvGetInteger(hole), 0);
  // From here on the array named empty holds two elements; it had to be read as empty before this.
  // With more than one element there is no single number to stand for it, so the result is NaN.
  jsvArrayPush(empty, seven);
  jsvArrayPush(empty, seven);
  EXPECT_TRUE(std::isnan(jsvGetFloat(empty)));

  /* an array that is its own only element reads as nothing, and does not loop */
  JsVar *self = jsvNewEmptyArray();
  jsvArrayPush(self, self);
  EXPECT_EQ(jsvGetInteger(self), 0);
  EXPECT_TRUE(std::isnan(jsvGetFloat(self)));
  // The mark that stops the walk must be taken off again, or later conversions of this array would
  // treat it as already being visited.
  EXPECT_EQ(self->flags & JSV_IS_RECURSING, 0u);
  // The array holds a reference to itself, so giving back its lock would not free it. Emptying it
  // first breaks the cycle and lets the block go.
  jsvRemoveAllChildren(self);
  jsvUnLock4(seven, single, nested, empty);
  jsvUnLock2(hole, self);
}

// Unlike jsvGetFloat, this keeps an integer wherever the value fits 32 bits: "12" gives I:12,
// while "9999999999" needs a float. The last row shows the double nearest to 1e23 with its
// seventeen digits.
TEST_F(Conv, AsNumber) {
  const struct {
    V v;
    const char *expected;
  } cases[] = {
    {I(5), "I:5"}, {F(1.5), "F:1.5"}, {B(true), "I:1"}, {N(), "I:0"}, {U(), "F:nan"},
    {S(""), "I:0"}, {S("12"), "I:12"}, {S("-12"), "I:-12"}, {S("0x1F"), "I:31"}, {S("010"), "I:10"},
    {S("1.5"), "F:1.5"}, {S("abc"), "F:nan"}, {S("9999999999"), "F:9999999999"},
    {S("99999999999999999999999"), "F:9.9999999999999992e+22"},
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    EXPECT_EQ(describeAndUnLock(jsvAsNumber(v)), c.expected) << c.v.text;
    jsvUnLock(v);
  }
  /* an integer name gives a fresh number, not itself */
  JsVar *arr = jsvNewEmptyArray();
  // The stored value is undefined, so the 3 expected below can only come from the key.
  jsvSetArrayItem(arr, 3, nullptr);
  JsVar *name = jsvGetArrayIndex(arr, 3);
  JsVar *n = jsvAsNumber(name);
  EXPECT_NE(n, name);
  EXPECT_EQ(describe(n), "I:3");
  jsvUnLock3(n, name, arr);
}

// The strict test takes only plain decimal text as a number would be written: no sign, space,
// prefix or extra leading zero. The other two are looser but do not match number conversion
// either: "0" fails both while "00" passes, and "1e3" fails although jsvGetFloat reads exponents.
TEST_F(Conv, NumericTextTests) {
  const struct {
    const char *text;
    bool numericInt, numericIntWithPoint, strict;
  } cases[] = {
    {"12", true, true, true},     {"0x1F", true, true, false}, {"010", true, true, false},
    {"-7", true, true, false},    {"+7", true, true, false},   {" 12", true, true, false},
    {"0", false, false, true},    {"-0", false, false, false}, {"0x", false, false, false},
    {"1e3", false, false, false}, {"12 ", false, false, false}, {"", false, false, false},
    {"1.5", false, true, false},  {"1.5.5", false, false, false}, {"0.5", false, true, false},
    {"10", true, true, true},     {"01", true, true, false},   {"00", true, true, false},
    {"08", true, true, false},    {"018", false, false, false}, {"0b102", false, false, false},
    {"abc", false, false, false},
  };
  for (auto &c : cases) {
    JsVar *v = jsvNewFromString(c.text);
    EXPECT_EQ(jsvIsStringNumericInt(v, false), c.numericInt) << '"' << c.text << '"';
    EXPECT_EQ(jsvIsStringNumericInt(v, true), c.numericIntWithPoint) << '"' << c.text << '"';
    EXPECT_EQ(jsvIsStringNumericStrict(v), c.strict) << '"' << c.text << '"';
    jsvUnLock(v);
  }
}

// Text becomes an integer key only if it is the plain form of a non-negative 32-bit integer, so
// "03", "3.0" and "2147483648" remain text. Whole floats in range do become integers, even
// negative ones: -3.0 gives I:-3 while the text "-1" stays text.
TEST_F(Conv, ArrayIndexKeys) {
  const struct {
    V v;
    const char *expected;
  } cases[] = {
    {S("3"), "I:3"},        {S("0"), "I:0"},         {S("2147483647"), "I:2147483647"},
    {S("03"), "S:03"},      {S("3.0"), "S:3.0"},     {S("-1"), "S:-1"},
    {S("99999999999"), "S:99999999999"},              {S("2147483648"), "S:2147483648"},
    {F(2.0), "I:2"},        {F(2.5), "S:2.5"},       {F(-0.0), "I:0"},
    {F(-3.0), "I:-3"},      {F(1e20), "S:100000000000000000000"},
    {B(true), "S:true"},    {N(), "S:null"},         {U(), "S:undefined"},
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    EXPECT_EQ(describeAndUnLock(jsvAsArrayIndex(v)), c.expected) << c.v.text << c.v.num;
    jsvUnLock(v);
  }
  JsVar *i = jsvNewFromInteger(9);
  // The extra lock is the one the call consumes. An integer is already a valid key and comes back
  // as the same block, so r and i each stand for one lock and both are released.
  JsVar *r = jsvAsArrayIndexAndUnLock(jsvLockAgain(i));
  EXPECT_EQ(r, i);
  jsvUnLock2(r, i);
}

TEST_F(Conv, AsStringOfEveryKind) {
  const struct {
    V v;
    const char *expected;
  } cases[] = {
    {U(), "undefined"}, {N(), "null"}, {B(true), "true"}, {B(false), "false"},
    {I(-5), "-5"}, {I(INT_MIN), "-2147483648"}, {F(1.5), "1.5"}, {F(NAN), "NaN"}, {F(-INFINITY), "-Infinity"},
    {S("text"), "text"},
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    JsVar *s = jsvAsString(v);
    EXPECT_EQ(text(s), c.expected);
    if (jsvIsString(v)) {
      EXPECT_EQ(s, v);  // strings come back as themselves
    }
    // For a string, s and v are one block locked twice, so both locks still have to be given back.
    jsvUnLock2(s, v);
  }
  JsVar *pinText = jsvAsStringAndUnLock(jsvNewFromPin(3));
  EXPECT_EQ(text(pinText), "D3");
  jsvUnLock(pinText);

  JsVar *obj = jsvNewObject();
  jsvObjectSetChildAndUnLock(obj, "key", jsvNewFromInteger(1));
  JsVar *s = jsvAsString(obj);
  EXPECT_EQ(text(s), "[object Object]");
  jsvUnLock(s);
  /* names give their keys, also an integer name that holds a boolean inline */
  JsVar *key = jsvFindChildFromString(obj, "key", false);
  s = jsvAsString(key);
  EXPECT_EQ(text(s), "key");
  jsvUnLock3(s, key, obj);
  JsVar *arr = jsvNewEmptyArray();
  JsVar *t = jsvNewFromBool(true);
  jsvSetArrayItem(arr, 4, t);
  jsvUnLock(t);
  JsVar *boolName = jsvGetArrayIndex(arr, 4);
  // The checks below depend on the value being stored inside the name, so the test stops if the
  // array chose another form.
  ASSERT_TRUE(jsvIsNameIntBool(boolName));
  s = jsvAsString(boolName);
  EXPECT_EQ(text(s), "4");
  // The same block gives two texts: jsvAsString returns its key, 4, while jsvGetConstString
  // returns the boolean held in it.
  EXPECT_STREQ(jsvGetConstString(boolName), "true");
  jsvUnLock3(s, boolName, arr);
}

TEST_F(Conv, AsStringOfArraysJoinsAndSurvivesCycles) {
  JsVar *arr = jsvNewEmptyArray();
  jsvArrayPushAndUnLock(arr, jsvNewFromInteger(1));
  jsvArrayPushAndUnLock(arr, jsvNewNull());
  jsvArrayPush(arr, nullptr);
  JsVar *inner = jsvNewEmptyArray();
  jsvArrayPushAndUnLock(inner, jsvNewFromFloat(2.5));
  jsvArrayPushAndUnLock(inner, jsvNewFromString("x"));
  jsvArrayPush(arr, inner);
  JsVar *s = jsvAsString(arr);
  // Null and undefined leave empty places between their commas, and the inner array's own join
  // shows no brackets.
  EXPECT_EQ(text(s), "1,,,2.5,x");
  jsvUnLock(s);

  /* an array inside itself contributes nothing where it recurs */
  jsvArrayPush(inner, arr);
  s = jsvAsString(arr);
  // The trailing comma is the separator before the recurring array, which adds no text of its own.
  EXPECT_EQ(text(s), "1,,,2.5,x,");
  jsvUnLock(s);
  EXPECT_EQ(arr->flags & JSV_IS_RECURSING, 0u);
  // The two arrays refer to each other; emptying one side is enough to break the cycle so that the
  // unlocks can free both.
  jsvRemoveAllChildren(inner);
  jsvUnLock2(inner, arr);
}

TEST_F(Conv, DeeplyNestedArraysStopWithAnErrorNotACrash) {
  JsVar *outer = nestedArrays(200000);
  JsVar *s = jsvAsString(outer);
  // Hitting the recursion limit still returns a string, which has to be unlocked like any other;
  // the error is reported separately through the exception.
  EXPECT_NE(s, nullptr);
  jsvUnLock(s);
  EXPECT_NE(takeException().find("Too much recursion"), std::string::npos);
  // This gives back the whole nest, so freeing has to cope with the same depth that stopped the
  // conversion.
  jsvUnLock(outer);
}

// The length includes the terminating zero, so "hello" needs 6. Text and fixed words that are cut
// return the length passed in: "hello" into 5 stores "hell" and returns 5. A cut integer returns
// the characters stored instead, 3 for 123456 into 4.
TEST_F(Conv, GetStringTruncatesToTheBuffer) {
  const struct {
    V v;
    size_t len;
    const char *expected;
    size_t result;
  } cases[] = {
    {S("hello"), 6, "hello", 5}, {S("hello"), 5, "hell", 5}, {S("hello"), 3, "he", 3},
    {S("a longer string spanning blocks"), 64, "a longer string spanning blocks", 31},
    /* a chained string is copied a block at a time: cut inside a block, at
     * its end, one short of the whole, and exactly fitting */
    {S("a longer string spanning blocks"), 18, "a longer string s", 18},
    {S("a longer string spanning blocks"), 17, "a longer string ", 17},
    {S("a longer string spanning blocks"), 31, "a longer string spanning block", 31},
    {S("a longer string spanning blocks"), 32, "a longer string spanning blocks", 31},
    {S(""), 4, "", 0}, {S("abc"), 1, "", 1},
    {I(123456), 16, "123456", 6}, {I(123456), 4, "123", 3}, {F(-0.5), 16, "-0.5", 4},
    {U(), 16, "undefined", 9}, {U(), 4, "und", 4}, {B(false), 16, "false", 5}, {N(), 16, "null", 4},
  };
  for (auto &c : cases) {
    JsVar *v = make(c.v);
    char buf[64];
    // The filler makes a missing terminator visible in the comparison below. The buffer has 64
    // bytes, so no row may ask for a larger length.
    memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(jsvGetString(v, buf, c.len), c.result) << c.expected;
    EXPECT_STREQ(buf, c.expected);
    jsvUnLock(v);
  }
}

TEST_F(Conv, TypeOfAndEqualityHelpers) {
  // Made from bare flags, as only the type of the block matters for these checks. A getter/setter
  // pair has no script type and reports "?".
  JsVar *getset = jsvNewWithFlags(JSV_GET_SET);
  JsVar *fn = jsvNewWithFlags(JSV_FUNCTION);
  JsVar *arr = jsvNewEmptyArray();
  const struct {
    JsVar *v;
    const char *type;
  } types[] = {
    {nullptr, "undefined"}, {getset, "?"}, {fn, "function"}, {arr, "object"}, {execInfo.root, "object"},
  };
  for (auto &t : types) EXPECT_STREQ(jsvGetTypeOf(t.v), t.type);
  const struct {
    V v;
    const char *type;
  } basic[] = {{N(), "object"}, {I(1), "number"}, {F(1.5), "number"}, {S("s"), "string"}, {B(true), "boolean"}};
  for (auto &t : basic) {
    JsVar *v = make(t.v);
    EXPECT_STREQ(jsvGetTypeOf(v), t.type);
    jsvUnLock(v);
  }

  JsVar *i1 = jsvNewFromInteger(1), *f1 = jsvNewFromFloat(1.0), *s1 = jsvNewFromString("1");
  // Integer 1 and float 1.0 are equal across storage types, but nothing is converted from text, so
  // 1 and "1" differ here although == accepts them.
  EXPECT_TRUE(jsvIsBasicVarEqual(i1, f1));
  EXPECT_FALSE(jsvIsBasicVarEqual(i1, s1));
  EXPECT_FALSE(jsvIsBasicVarEqual(i1, nullptr));
  EXPECT_TRUE(jsvIsEqual(i1, f1));
  EXPECT_FALSE(jsvIsEqual(arr, fn));
  EXPECT_TRUE(jsvIsEqual(arr, arr));

  JsVar *imin = jsvNewFromInteger(INT_MIN), *imax = jsvNewFromInteger(INT_MAX), *m1 = jsvNewFromInteger(-1);
  EXPECT_LT(jsvCompareInteger(imin, i1), 0);
  EXPECT_GT(jsvCompareInteger(imax, m1), 0);   /* the plain difference would overflow */
  EXPECT_LT(jsvCompareInteger(imin, imax), 0);
  EXPECT_EQ(jsvCompareInteger(i1, i1), 0);
  // Integers sort before everything else: -1 with the integer on the left, 1 with it on the right,
  // and 0 when neither side is one. The float 1.0 counts as a non-integer here.
  EXPECT_EQ(jsvCompareInteger(i1, s1), -1);
  EXPECT_EQ(jsvCompareInteger(s1, i1), 1);
  EXPECT_EQ(jsvCompareInteger(s1, f1), 0);
  jsvUnLock4(getset, fn, arr, i1);
  jsvUnLock4(f1, s1, imin, imax);
  jsvUnLock(m1);
}

// These rows reach the conversions through the parser. Arithmetic uses valueOf and keeps its
// integer, so 41 + 1 is I:42. The smallest integer is written as -2147483647-1 because 2147483648
// alone does not fit 32 bits before the minus is applied.
TEST_F(Conv, ScriptToStringAndValueOf) {
  const struct {
    const char *code;
    const char *expected;
  } cases[] = {
    {"''+({toString:function(){return 'hi'}})", "S:hi"},
    {"({toString:function(){return 'hi'}})+1", "S:hi1"},
    {"({valueOf:function(){return 41}})+1", "I:42"},
    {"-({valueOf:function(){return 2}})", "I:-2"},
    {"''+({})", "S:[object Object]"},
    /* a toString handing back an object is not asked again */
    {"''+({toString:function(){return this}})", "S:[object Object]"},
    {"[1,[2,3]]+''", "S:1,2,3"},
    {"(-2147483647-1)%-1", "I:0"},
    {"(-2147483647-1)/-1", "F:2147483648"},
    {"'010'*1", "F:10"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(describeAndUnLock(jspEvaluate(c.code, true)), c.expected) << c.code;
  }
}
