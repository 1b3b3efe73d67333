/*
 * Members of the K utility object: the interpreter flags, the sticky error
 * flags, the boot code stored in flash and the state dump as a string.
 */
#include "jswrap_kavoro.h"

#include "jsflags.h"
#include "jsflash.h"
#include "jsinteractive_state.h"
#include "jsvar.h"
#include "jswrapper.h"

//@jsw static K setBootCode jsvar,bool -> void
void jswrap_kavoro_setBootCode(JsVar *code, bool alwaysExec) {
  JsVar *text = jsvIsString(code) ? jsvLockAgain(code) : jsvNewFromEmptyString();
  jsfSaveBootCodeToFlash(text, alwaysExec);
  jsvUnLock(text);
}

//@jsw static K dumpStr - -> jsvar
JsVar *jswrap_kavoro_dumpStr(void) {
  JsVar *text = jsvNewFromEmptyString();
  if (!text) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  jsvStringIteratorGotoEnd(&it);
  jsiDumpState(jsvStringIteratorPrintfCallback, &it);
  jsvStringIteratorFree(&it);
  return text;
}

//@jsw static K getFlags - -> jsvar
JsVar *jswrap_kavoro_getFlags(void) { return jsfGetFlags(); }

//@jsw static K setFlags jsvar -> void
void jswrap_kavoro_setFlags(JsVar *flags) { jsfSetFlags(flags); }

static const char *const ERROR_FLAG_NAMES[] = {"FIFO_FULL", "BUFFER_FULL", "CALLBACK",     "LOW_MEMORY",
                                               "MEMORY",    "MEMORY_BUSY", "UART_OVERFLOW"};

JsVar *jswrap_kavoro_getErrorFlagArray(JsErrorFlags flags) {
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) return 0;
  for (unsigned bit = 0; bit < sizeof(ERROR_FLAG_NAMES) / sizeof(ERROR_FLAG_NAMES[0]); bit++)
    if (flags & (1u << bit)) jsvArrayPushAndUnLock(arr, jsvNewFromString(ERROR_FLAG_NAMES[bit]));
  return arr;
}

//@jsw static K getErrorFlags - -> jsvar
JsVar *jswrap_kavoro_getErrorFlags(void) {
  JsErrorFlags taken = jsErrorFlags.exchange(0);
  return jswrap_kavoro_getErrorFlagArray(taken);
}
