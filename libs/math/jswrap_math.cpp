/*
 * The Math object: constants and functions on doubles.
 *
 * Transcendental functions come from the host mathematics library, so their
 * results are the correctly rounded (or nearly so) values scripts expect;
 * Math.round keeps its documented rounding of exact halves toward zero.
 */
#include "jswrap_math.h"

#include "jsvar.h"
#include "jswrapper.h"

//@jsw object Math
//@jsw getter Math E - -> float : 2.718281828459045
//@jsw getter Math LN10 - -> float : 2.302585092994046
//@jsw getter Math LN2 - -> float : 0.6931471805599453
//@jsw getter Math LOG10E - -> float : 0.4342944819032518
//@jsw getter Math LOG2E - -> float : 1.4426950408889634
//@jsw getter Math PI - -> float : 3.141592653589793
//@jsw getter Math SQRT1_2 - -> float : 0.7071067811865476
//@jsw getter Math SQRT2 - -> float : 1.4142135623730951

//@jsw static Math abs float -> float
JsVarFloat jswrap_math_abs(JsVarFloat x) {
  return fabs(x);
}

//@jsw static Math acos float -> float : acos(a1)
//@jsw static Math asin float -> float : asin(a1)
//@jsw static Math atan float -> float : atan(a1)
//@jsw static Math atan2 float,float -> float : atan2(a1, a2)
//@jsw static Math ceil float -> float : ceil(a1)
//@jsw static Math cos float -> float : cos(a1)
//@jsw static Math exp float -> float : exp(a1)
//@jsw static Math floor float -> float : floor(a1)
//@jsw static Math log float -> float : log(a1)
//@jsw static Math sin float -> float : sin(a1)
//@jsw static Math tan float -> float : tan(a1)

//@jsw static Math sqrt float -> float
JsVarFloat jswrap_math_sqrt(JsVarFloat x) {
  return x < 0 ? NAN : sqrt(x);
}

//@jsw static Math pow float,float -> float
JsVarFloat jswrap_math_pow(JsVarFloat x, JsVarFloat y) {
  /* the host's pow calls these 1; in JavaScript they are NaN */
  if (isnan(y)) return NAN;
  if (isinf(y) && fabs(x) == 1) return NAN;
  return pow(x, y);
}

/* Exact halves round toward zero (2.5 gives 2). Doubles of 2^52 and above
 * have no fraction and are returned as they are. */
//@jsw static Math round float -> jsvar
JsVar *jswrap_math_round(JsVarFloat x) {
  if (!isfinite(x) || (x == 0 && signbit(x)) || fabs(x) >= 4503599627370496.0) return jsvNewFromFloat(x);
  long long i = (long long)(x >= 0 ? x + 0.4999999999 : x - 0.4999999999);
  if (i == 0 && x < 0) return jsvNewFromFloat(-0.0);
  return jsvNewFromLongInteger(i);
}

//@jsw static Math clip float,float,float -> float
JsVarFloat jswrap_math_clip(JsVarFloat x, JsVarFloat min, JsVarFloat max) {
  if (x < min) x = min;
  if (x > max) x = max;
  return x;
}

//@jsw static Math wrap float,float -> float
JsVarFloat jswrap_math_wrap(JsVarFloat x, JsVarFloat size) {
  return wrapAround(x, size);
}

//@jsw static Math random - -> float
JsVarFloat jswrap_math_random() {
  return (JsVarFloat)jsuRand() / 2147483647.0;
}

//@jsw static Math min argarray -> float : jswrap_math_minmax(a1, false)
//@jsw static Math max argarray -> float : jswrap_math_minmax(a1, true)
JsVarFloat jswrap_math_minmax(JsVar *args, bool isMax) {
  JsVarFloat result = isMax ? -INFINITY : INFINITY;
  JsVarInt count = jsvGetArrayLength(args);
  for (JsVarInt i = 0; i < count; i++) {
    JsVarFloat v = jsvGetFloatAndUnLock(jsvGetArrayItem(args, i));
    if (isnan(v) || isnan(result)) result = NAN;
    else if (isMax ? v > result : v < result) result = v;
  }
  return result;
}
