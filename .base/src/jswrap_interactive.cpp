/*
 * Global functions that talk to the console and the event loop: print,
 * trace, echo, the timer functions, the busy and sleep indicators, and the
 * console password (K.setPassword, K.lockConsole).
 *
 * Timer records are created here and aged by the event loop; their "time"
 * counts from jsiLastIdleTime, so a new timer is due one period from now.
 */
#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"
#include "jswrapper.h"

#define TIMER_MIN_PERIOD_MS 0.1
#define TIMER_MAX_PERIOD_MS 31536000001000.0

//@jsw function global print argarray -> void
void jswrap_interactive_print(JsVar *values) {
  jsiConsoleRemoveInputLine();
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, values);
  bool first = true;
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *v = jsvObjectIteratorGetValue(&it);
    if (!first) jsiConsolePrintString(" ");
    first = false;
    if (jsvIsString(v)) jsiConsolePrintStringVar(v);
    else jsfPrintJSON(v, JSON_FLAGS_PRINT);
    jsvUnLock(v);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsiConsolePrintString("\n");
}

//@jsw function global trace jsvar -> void
void jswrap_interactive_trace(JsVar *root) {
  if (root) {
    jsvTrace(root, 0);
  } else {
    jsvTrace(execInfo.root, 0);
  }
}

//@jsw function global echo bool -> void
void jswrap_interactive_echo(bool echoOn) {
  if (echoOn) jsiStatusClear(JSIS_ECHO_OFF);
  else jsiStatusSet(JSIS_ECHO_OFF);
}

/* ---------------------------------------------------------------- timers */

/* The period in system-time units, or -1 after raising the error. */
static JsSysTime timerPeriod(JsVarFloat ms) {
  if (isnan(ms) || ms < TIMER_MIN_PERIOD_MS) ms = TIMER_MIN_PERIOD_MS;
  if (ms > TIMER_MAX_PERIOD_MS) {
    jsExceptionHere(JSET_ERROR, "Interval is too long (>100 years)");
    return -1;
  }
  return jshGetTimeFromMilliseconds(ms);
}

static JsVar *timerAdd(JsVar *func, JsVarFloat ms, JsVar *args, bool isInterval) {
  if (!jsvIsFunction(func) && !jsvIsString(func)) {
    jsExceptionHere(JSET_ERROR, "Function or String not supplied!");
    return nullptr;
  }
  JsSysTime period = timerPeriod(ms);
  if (period < 0) return nullptr;
  JsVar *timer = jsvNewObject();
  if (!timer) return nullptr;
  JsSysTime sinceIdle = jshGetSystemTime() - jsiLastIdleTime;
  jsvObjectSetChildAndUnLock(timer, "time", jsvNewFromLongInteger(sinceIdle + period));
  if (isInterval) jsvObjectSetChildAndUnLock(timer, "interval", jsvNewFromLongInteger(period));
  jsvObjectSetChild(timer, "callback", func);
  if (jsvIsArray(args) && jsvGetArrayLength(args) > 0) jsvObjectSetChild(timer, "args", args);
  JsVarInt id = jsiTimerAdd(timer);
  jsvUnLock(timer);
  jsiTimersChanged();
  return id >= 0 ? jsvNewFromInteger(id) : nullptr;
}

//@jsw function global setTimeout jsvar,float,argarray -> jsvar
JsVar *jswrap_interactive_setTimeout(JsVar *func, JsVarFloat timeout, JsVar *args) {
  return timerAdd(func, timeout, args, false);
}

//@jsw function global setInterval jsvar,float,argarray -> jsvar
JsVar *jswrap_interactive_setInterval(JsVar *func, JsVarFloat timeout, JsVar *args) {
  return timerAdd(func, timeout, args, true);
}

/* The name (array index) of the timer with that id, or null. */
static JsVar *findTimer(JsVar *timers, JsVar *id) {
  if (!timers || !jsvIsBasic(id)) return nullptr;
  return jsvFindChildFromVar(timers, id, false);
}

static void timerClear(JsVar *idVarArr, const char *unknownMessage) {
  JsVar *timers = jsiGetTimerArray();
  if (!timers) return;
  if (jsvIsUndefined(idVarArr) || jsvGetArrayLength(idVarArr) == 0) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, timers);
    while (jsvObjectIteratorHasValue(&it)) {
      JsVar *timer = jsvObjectIteratorGetValue(&it);
      JsVar *watch = jsvObjectGetChild(timer, "watch", 0);
      jsvUnLock(timer);
      if (watch) {
        jsvUnLock(watch);
        jsvObjectIteratorNext(&it);
      } else {
        jsvObjectIteratorRemoveAndGotoNext(&it, timers);
      }
    }
    jsvObjectIteratorFree(&it);
  } else {
    JsVar *id = jsvGetArrayItem(idVarArr, 0);
    JsVar *child = findTimer(timers, id);
    if (child) {
      jsvRemoveChild(timers, child);
      jsvUnLock(child);
    } else {
      jsExceptionHere(JSET_ERROR, unknownMessage);
    }
    jsvUnLock(id);
  }
  jsvUnLock(timers);
  jsiTimersChanged();
}

//@jsw function global clearTimeout argarray -> void
void jswrap_interactive_clearTimeout(JsVar *idVarArr) {
  timerClear(idVarArr, "Unknown Timeout");
}

//@jsw function global clearInterval argarray -> void
void jswrap_interactive_clearInterval(JsVar *idVarArr) {
  timerClear(idVarArr, "Unknown Interval");
}

//@jsw function global changeInterval jsvar,float -> void
void jswrap_interactive_changeInterval(JsVar *idVar, JsVarFloat interval) {
  JsVar *timers = jsiGetTimerArray();
  JsVar *timerName = findTimer(timers, idVar);
  jsvUnLock(timers);
  if (!timerName) {
    jsExceptionHere(JSET_ERROR, "Unknown Interval");
    return;
  }
  JsVar *timer = jsvSkipNameAndUnLock(timerName);
  JsSysTime period = timerPeriod(interval);
  if (period >= 0 && timer) {
    JsSysTime sinceIdle = jshGetSystemTime() - jsiLastIdleTime;
    jsvObjectSetChildAndUnLock(timer, "interval", jsvNewFromLongInteger(period));
    jsvObjectSetChildAndUnLock(timer, "time", jsvNewFromLongInteger(sinceIdle + period));
    jsiTimersChanged();
  }
  jsvUnLock(timer);
}

/* ------------------------------------------------------------ indicators */

static void changeIndicator(Pin *indicator, JsVar *pinVar) {
  Pin pin = jshGetPinFromVar(pinVar);
  if (!jshIsPinValid(pin)) pin = PIN_UNDEFINED;
  if (pin == *indicator) return;
  if (*indicator != PIN_UNDEFINED) jshPinOutput(*indicator, false);
  *indicator = pin;
  if (pin != PIN_UNDEFINED) jshPinOutput(pin, true);
}

//@jsw function global setBusyIndicator jsvar -> void
void jswrap_interactive_setBusyIndicator(JsVar *pinVar) {
  changeIndicator(&pinBusyIndicator, pinVar);
}

//@jsw function global setSleepIndicator jsvar -> void
void jswrap_interactive_setSleepIndicator(JsVar *pinVar) {
  changeIndicator(&pinSleepIndicator, pinVar);
}

/* -------------------------------------------------------------- password */

//@jsw static K setPassword jsvar -> void
void jswrap_kavoro_setPassword(JsVar *pwd) {
  JsVar *digest = nullptr;
  if (pwd) {
    JsVar *text = jsvAsString(pwd);
    if (!text) return;
    if (jsvGetStringLength(text) > JSI_MAX_PASSWORD_LENGTH) {
      jsvUnLock(text);
      jsExceptionHere(JSET_ERROR, "Password too long: at most %d characters can be typed at the prompt",
                      JSI_MAX_PASSWORD_LENGTH);
      return;
    }
    digest = jsiPasswordDigest(text);
    jsvUnLock(text);
    if (!digest) return;
  }
  jsvObjectSetOrRemoveChild(execInfo.hiddenRoot, "pwd", digest);
  jsvUnLock(digest);
  jsiPasswordWasSet = true;
}

//@jsw static K lockConsole - -> void
void jswrap_kavoro_lockConsole() {
  JsVar *pwd = jsvObjectGetChild(execInfo.hiddenRoot, "pwd", 0);
  if (pwd) jsiStatusSet(JSIS_PASSWORD_PROTECTED);
  jsvUnLock(pwd);
}
