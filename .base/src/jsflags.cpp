/*
 * Kavoro interpreter flags: the one byte of switches and its by-name access
 * for K.getFlags/K.setFlags. Names are in bit order so that bit n is the
 * n-th name of jsFlagNames.
 */
#include "jsflags.h"

#include "jsvar.h"

volatile JsFlags jsFlags = JSF_NONE;

const char jsFlagNames[] = "deepSleep\0pretokenise\0unsafeFlash\0unsyncFiles\0";

int jsfGetFlag(JsFlags flag) { return (jsFlags & flag) ? 1 : 0; }

void jsfSetFlag(JsFlags flag, bool isOn) {
  if (isOn)
    jsFlags = (JsFlags)(jsFlags | flag);
  else
    jsFlags = (JsFlags)(jsFlags & ~flag);
}

JsVar *jsfGetFlags(void) {
  JsVar *o = jsvNewObject();
  if (!o) return 0;
  const char *name = jsFlagNames;
  for (int bit = 0; *name; bit++) {
    jsvObjectSetChildAndUnLock(o, name, jsvNewFromInteger(jsfGetFlag((JsFlags)(1 << bit))));
    name += strlen(name) + 1;
  }
  return o;
}

void jsfSetFlags(JsVar *flags) {
  if (!jsvIsObject(flags)) return;
  const char *name = jsFlagNames;
  for (int bit = 0; *name; bit++) {
    JsVar *member = jsvFindChildFromString(flags, name, false);
    if (member) {
      jsfSetFlag((JsFlags)(1 << bit), jsvGetBoolAndUnLock(jsvSkipName(member)));
      jsvUnLock(member);
    }
    name += strlen(name) + 1;
  }
}
