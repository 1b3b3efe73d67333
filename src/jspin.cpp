/*
 * Pin names and values for a board whose pins are all on port D and number
 * 0..31.
 */
#include "jspin.h"

#include "jsvar.h"

static const int PIN_COUNT = 32;

bool jshIsPinValid(Pin pin) {
  return pin < PIN_COUNT;
}

Pin jshGetPinFromString(const char *s) {
  char port = s[0];
  bool knownPort = (port >= 'A' && port <= 'I') || port == 'V';
  if (!knownPort || !s[1]) return PIN_UNDEFINED;
  int num = 0;
  int digits = 0;
  for (const char *p = s + 1; *p; p++) {
    if (!isNumeric(*p) || ++digits > 3) return PIN_UNDEFINED;
    num = num * 10 + (*p - '0');
  }
  if (port != 'D' || num >= PIN_COUNT) return PIN_UNDEFINED;
  return (Pin)num;
}

void jshGetPinString(char *result, Pin pin) {
  if (jshIsPinValid(pin)) {
    result[0] = 'D';
    itostr(pin, result + 1, 10);
  } else {
    strcpy(result, "undefined");
  }
}

Pin jshGetPinFromVar(JsVar *pinv) {
  if (jsvIsString(pinv) && jsvGetStringLength(pinv) <= 5) {
    char buf[8];
    jsvGetString(pinv, buf, sizeof(buf));
    return jshGetPinFromString(buf);
  }
  if (jsvIsInt(pinv)) return (Pin)(jsvGetInteger(pinv) & 0xFF);
  return PIN_UNDEFINED;
}

Pin jshGetPinFromVarAndUnLock(JsVar *pinv) {
  Pin pin = jshGetPinFromVar(pinv);
  jsvUnLock(pinv);
  return pin;
}
