/*
 * Members of the K utility object: the interpreter flags, the sticky error
 * flags, the boot code stored in flash, the state dump as a string, and the
 * board's fixed answers (random source, watchdog, clock, temperature).
 * Conversions, memory and signal routines live in jswrap_kavoro_*.cpp.
 */
#include "jswrap_kavoro.h"

#include "jsflags.h"
#include "jsflash.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsinteractive_state.h"
#include "jsvar.h"
#include "jswrap_date.h"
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

//@jsw static K srand int -> void : jsuSRand((unsigned int)a1)
//@jsw static K hwRand - -> int : (JsVarInt)(int32_t)jshGetRandomNumber()
//@jsw static K getTemperature - -> float : jshReadTemperature()
//@jsw static K getAnalogVRef - -> float : jshReadVRef()
//@jsw static K setClock jsvar -> int : (JsVarInt)jshSetSystemClock(a1)
//@jsw static K reboot - -> void : jshReboot()
//@jsw static K kickWatchdog - -> void : jshKickWatchDog()

//@jsw static K enableWatchdog float,jsvar -> void
void jswrap_kavoro_enableWatchdog(JsVarFloat timeout, JsVar *isAuto) {
  if (!(timeout >= 0)) timeout = 1;
  if (!isAuto || jsvGetBool(isAuto))
    jsiStatusSet(JSIS_WATCHDOG_AUTO);
  else
    jsiStatusClear(JSIS_WATCHDOG_AUTO);
  jshEnableWatchDog(timeout);
}

//@jsw static K asm jsvar,argarray -> void
void jswrap_kavoro_asm(JsVar *callspec, JsVar *args) {
  NOT_USED(callspec);
  NOT_USED(args);
  jsExceptionHere(JSET_ERROR, "'K.asm' calls should have been replaced by the Kavoro tools before upload");
}

//@jsw static K compiledC jsvar -> void
void jswrap_kavoro_compiledC(JsVar *code) {
  NOT_USED(code);
  jsExceptionHere(JSET_ERROR, "'K.InlineC' calls should have been replaced by the Kavoro tools before upload");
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

//@jsw static K setTimeZone float -> void
void jswrap_kavoro_setTimeZone(JsVarFloat hours) { setTimeZone(hours * 60); }
