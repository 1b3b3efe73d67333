/*
 * The Number constructor, its constants and Number.prototype.toFixed.
 *
 * toFixed writes every integer digit (no exponent form) and rounds the exact
 * binary value half-up with carry, so its text is always what the value is.
 */
#include "jsvar.h"
#include "jswrapper.h"

//@jsw constructor Number Number argarray -> jsvar
JsVar *jswrap_number_constructor(JsVar *args) {
  if (jsvGetArrayLength(args) == 0) return jsvNewFromInteger(0);
  JsVar *val = jsvGetArrayItem(args, 0);
  JsVar *result = nullptr;
  if (jsvIsUndefined(val) || jsvIsObject(val)) {
    result = jsvNewFromFloat(NAN);
  } else if (jsvIsArray(val)) {
    JsVarInt length = jsvGetArrayLength(val);
    if (length == 0) {
      result = jsvNewFromInteger(0);
    } else if (length == 1) {
      JsVar *element = jsvGetArrayItem(val, 0);
      if (jsvIsString(element) && jsvIsEmptyString(element)) result = jsvNewFromInteger(0);
      else if (jsvIsBoolean(element)) result = jsvNewFromFloat(NAN);
      else result = jsvAsNumber(element);
      jsvUnLock(element);
    }
  } else if (jsvIsString(val) && jsvIsEmptyString(val)) {
    result = jsvNewFromInteger(0);
  } else {
    result = jsvAsNumber(val);
  }
  jsvUnLock(val);
  return result ? result : jsvNewFromFloat(NAN);
}

//@jsw getter Number MAX_VALUE - -> float : 1.7976931348623157e308
//@jsw getter Number MIN_VALUE - -> float : 2.2250738585072014e-308
//@jsw getter Number NaN - -> float : __builtin_nan("")
//@jsw getter Number NEGATIVE_INFINITY - -> float : -__builtin_inf()
//@jsw getter Number POSITIVE_INFINITY - -> float : __builtin_inf()

//@jsw method Number toFixed this,int -> jsvar
JsVar *jswrap_number_toFixed(JsVar *parent, JsVarInt decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 20) decimals = 20;
  char buf[FTOA_MAX_LENGTH];
  ftoa_bounded_extra(jsvGetFloat(parent), buf, sizeof(buf), 10, decimals);
  return jsvNewFromString(buf);
}
