/*
 * The event loop: one pass (jsiIdle) hands queued input to the console,
 * device objects and pin watches, ages and fires timers, runs library idle
 * hooks and queued callbacks, and sleeps when nothing happened; the error
 * check prints what went wrong in between.
 *
 * Invariants: timer "time" values are relative to jsiLastIdleTime, and
 * every timer is aged by exactly the time that passed on every pass, even
 * when a callback changes the timer list (the walk then restarts over the
 * records not yet aged, so none is starved or aged twice). Only the events
 * queued when a pass begins are handled in it.
 */
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "jsinteractive.h"
#include "jswrap_kavoro.h"
#include "jsinteractive_state.h"
#include "jsparse.h"
#include "jspin.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

/* The stream machinery delivers device input as "data" events; builds
 * without it fall back to queueing the object's data listeners directly. */
bool jswrap_stream_pushData(JsVar *object, JsVar *data, bool force) __attribute__((weak));

JsSysTime jsiLastIdleTime;
// Starts saturated so that the "less than 100 ms since Ctrl-C" tests below fail until a Ctrl-C has
// really been handled.
uint32_t jsiTimeSinceCtrlC = 0xFFFFFFFF;
// Passes since something last happened, held at 255. Zero keeps jsiIdle from sleeping, and exactly
// one marks the first quiet pass, the one that may collect garbage.
uint8_t loopsIdling;
// Queue of objects with "func" and optional "this" and "args". It is null after jsiEventsSoftKill,
// and queueing then does nothing.
static JsVar *events;
// Set when a callback is cut short. It stays set until reportExecutionState prints the message and
// clears it.
static bool interruptedDuringEvent;
// The flags as the last jsiCheckErrors saw them, so that a flag that stays set is reported once
// and not on every check.
static JsErrorFlags lastJsErrorFlags;

// Arguments beyond this number are not passed to the callback.
#define JSI_MAX_EVENT_ARGS 16

/* ------------------------------------------------------------ lifecycle */

void jsiEventsSoftInit() {
  jsErrorFlags = 0;
  lastJsErrorFlags = 0;
  jsvUnLock(events);
  events = jsvNewEmptyArray();
  // The results are dropped at once: the calls are made so that both lists exist in the hidden
  // root before anything looks for them.
  jsvUnLock2(jsvObjectGetChild(execInfo.hiddenRoot, "timers", JSV_ARRAY),
             jsvObjectGetChild(execInfo.hiddenRoot, "watches", JSV_ARRAY));
  // Timers kept in the hidden root hold relative times, so they resume from this moment. One with
  // 500 units left is due 500 units from now, however long the interpreter was down.
  jsiLastIdleTime = jshGetSystemTime();
  jsiTimeSinceCtrlC = 0xFFFFFFFF;
  interruptedDuringEvent = false;
  loopsIdling = 0;
}

// Works watch by watch, so a pin with two watches is switched twice. The list itself is not
// changed, which is what lets jsiRearmWatches turn the same pins on again.
void jsiSetWatchedPins(bool watching) {
  JsVar *watches = jsiGetWatchArray();
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, watches);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *watch = jsvObjectIteratorGetValue(&it);
    Pin pin = jshGetPinFromVarAndUnLock(jsvObjectGetChild(watch, "pin", 0));
    if (jshIsPinValid(pin)) jshPinWatch(pin, watching);
    jsvUnLock(watch);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(watches);
}

void jsiRearmWatches() {
  jsiSetWatchedPins(true);
}

void jsiEventsSoftKill() {
  jsvUnLock(events);
  // Null, not just unlocked: jsiQueueEvents and the loop in jsiExecuteEvents both test this
  // pointer to find out that the queue is gone.
  events = nullptr;
  jsiSetWatchedPins(false);
}

/* --------------------------------------------------------------- timers */

JsVar *jsiGetTimerArray() {
  return execInfo.hiddenRoot ? jsvObjectGetChild(execInfo.hiddenRoot, "timers", 0) : nullptr;
}

JsVar *jsiGetWatchArray() {
  return execInfo.hiddenRoot ? jsvObjectGetChild(execInfo.hiddenRoot, "watches", 0) : nullptr;
}

bool jsiHasTimers() {
  JsVar *timers = jsiGetTimerArray();
  bool has = timers && !jsvArrayIsEmpty(timers);
  jsvUnLock(timers);
  return has;
}

void jsiTimersChanged() {
  jsiStatusSet(JSIS_TIMERS_CHANGED);
}

// Stores the record as it is, so the caller must already have set "time" relative to
// jsiLastIdleTime. Gives -1 when there is no timer list.
JsVarInt jsiTimerAdd(JsVar *timer) {
  JsVar *timers = jsvObjectGetChild(execInfo.hiddenRoot, "timers", JSV_ARRAY);
  /* The store answers with the array's new length; the id is the index. */
  JsVarInt id = timers ? jsvArrayAddToEnd(timers, timer, 1) - 1 : -1;
  jsvUnLock(timers);
  return id;
}

bool jsiIsWatchingPin(Pin pin) {
  bool watching = false;
  JsVar *watches = jsiGetWatchArray();
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, watches);
  while (!watching && jsvObjectIteratorHasValue(&it)) {
    JsVar *watch = jsvObjectIteratorGetValue(&it);
    watching = jshGetPinFromVarAndUnLock(jsvObjectGetChild(watch, "pin", 0)) == pin;
    jsvUnLock(watch);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(watches);
  return watching;
}

bool jsiShouldExecuteWatch(JsVar *watchPtr, bool pinIsHigh) {
  JsVarInt edge = jsvGetIntegerAndUnLock(jsvObjectGetChild(watchPtr, "edge", 0));
  // Zero accepts both edges, a positive value only a change to high, a negative one only a change
  // to low. With edge -1 and the pin high the answer is false.
  return edge == 0 || (edge > 0 && pinIsHigh) || (edge < 0 && !pinIsHigh);
}

/* ---------------------------------------------------------- callbacks */

bool jsiExecuteEventCallback(JsVar *thisVar, JsVar *callbackVar, unsigned int argCount, JsVar **argPtr) {
  JsVar *callback = jsvSkipName(callbackVar);
  // Nothing to call counts as success. False is kept for interruption, because callers remove
  // intervals and recurring watches when they see it.
  if (!callback) return true;
  // A list of listeners is run in order by recursion, so lists may be nested. The first
  // interrupted listener stops the ones behind it.
  if (jsvIsArray(callback)) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, callback);
    bool ok = true;
    while (ok && jsvObjectIteratorHasValue(&it)) {
      JsVar *child = jsvObjectIteratorGetValue(&it);
      ok = jsiExecuteEventCallback(thisVar, child, argCount, argPtr);
      jsvUnLock(child);
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
    jsvUnLock(callback);
    if (!ok) {
      interruptedDuringEvent = true;
      return false;
    }
    return true;
  }
  if (jsvIsFunction(callback)) {
    jsvUnLock(jspExecuteFunction(callback, thisVar, (int)argCount, argPtr));
  } else if (jsvIsString(callback)) {
    // A string callback is evaluated as source code, and the event's arguments do not reach it.
    jsvUnLock(jspEvaluateVar(callback, nullptr, 0));
  } else {
    jsError("Unknown type of callback in Event Queue");
  }
  jsvUnLock(callback);
  // Only an interruption makes the callback fail. The age of the last Ctrl-C is tested as well, so
  // a callback that ends within 100 ms of one also counts as interrupted. An exception is not
  // looked at here and is left for jsiCheckErrors to report.
  if (jspIsInterrupted() || jsiTimeSinceCtrlC < (uint32_t)jshGetTimeFromMilliseconds(100)) {
    interruptedDuringEvent = true;
    return false;
  }
  return true;
}

bool jsiExecuteEventCallbackArgsArray(JsVar *thisVar, JsVar *callbackVar, JsVar *argsArray) {
  // Each entry holds its own lock for the length of the call and is released below. An argsArray
  // that is not an array means a call without arguments.
  JsVar *args[JSI_MAX_EVENT_ARGS];
  unsigned int argCount = 0;
  if (jsvIsArray(argsArray)) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, argsArray);
    while (argCount < JSI_MAX_EVENT_ARGS && jsvObjectIteratorHasValue(&it)) {
      args[argCount++] = jsvObjectIteratorGetValue(&it);
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
  }
  bool ok = jsiExecuteEventCallback(thisVar, callbackVar, argCount, args);
  for (unsigned int i = 0; i < argCount; i++) jsvUnLock(args[i]);
  return ok;
}

// Puts the call off until jsiExecuteEvents runs. The event is dropped when there is no queue or no
// memory for it. If only the argument array cannot be made, the event is queued without arguments.
void jsiQueueEvents(JsVar *object, JsVar *callback, JsVar **args, int argCount) {
  if (!events) return;
  JsVar *event = jsvNewObject();
  if (!event) return;
  if (argCount > 0) {
    JsVar *arr = jsvNewArray(args, argCount);
    if (arr) jsvObjectSetChildAndUnLock(event, "args", arr);
  }
  jsvObjectSetChild(event, "func", callback);
  if (object) jsvObjectSetChild(event, "this", object);
  jsvArrayPushAndUnLock(events, event);
}

// A list of listeners goes in as one event and is taken apart only when that event is executed.
void jsiQueueObjectCallbacks(JsVar *object, const char *callbackName, JsVar **args, int argCount) {
  JsVar *callback = jsvObjectGetChild(object, callbackName, 0);
  if (callback) jsiQueueEvents(object, callback, args, argCount);
  jsvUnLock(callback);
}

bool jsiObjectHasCallbacks(JsVar *object, const char *callbackName) {
  JsVar *callback = jsvObjectGetChild(object, callbackName, 0);
  bool has = callback != nullptr && !jsvIsUndefined(callback);
  jsvUnLock(callback);
  return has;
}

// Unlike jsiQueueObjectCallbacks this calls the listeners before it returns. The result is not
// passed on, but an interruption is still recorded in interruptedDuringEvent.
void jsiExecuteObjectCallbacks(JsVar *object, const char *callbackName, JsVar **args, int argCount) {
  JsVar *callback = jsvObjectGetChild(object, callbackName, 0);
  if (callback) jsiExecuteEventCallback(object, callback, (unsigned int)argCount, args);
  jsvUnLock(callback);
}

void jsiExecuteEvents() {
  if (!events || jsvArrayIsEmpty(events)) return;
  jsiSetBusy(BUSY_INTERACTIVE, true);
  // Runs until the queue is empty, so events queued by these callbacks are executed in the same
  // call. The pointer is tested on each round because jsiEventsSoftKill sets it to null.
  while (events && !jsvArrayIsEmpty(events)) {
    JsVar *event = jsvSkipNameAndUnLock(jsvArrayPopFirst(events));
    JsVar *func = jsvObjectGetChild(event, "func", 0);
    JsVar *thisVar = jsvObjectGetChild(event, "this", 0);
    JsVar *args = jsvObjectGetChild(event, "args", 0);
    // The event can go before the call, since the function, the object and the arguments each have
    // their own lock.
    jsvUnLock(event);
    jsiExecuteEventCallbackArgsArray(thisVar, func, args);
    jsvUnLock3(func, thisVar, args);
  }
  jsiSetBusy(BUSY_INTERACTIVE, false);
  if (jspIsInterrupted() || jsiTimeSinceCtrlC < (uint32_t)jshGetTimeFromMilliseconds(100))
    interruptedDuringEvent = true;
}

/* -------------------------------------------------------------- devices */

JsVar *jsiGetClassNameFromDevice(IOEventFlags device) {
  const char *name = jshGetDeviceString(device);
  if (!name[0]) return nullptr;
  // The device's object is looked up by name among the globals on each call, so the result follows
  // whatever the script has stored under that name.
  return jsvObjectGetChild(execInfo.root, name, 0);
}

IOEventFlags jsiGetDeviceFromClass(JsVar *deviceClass) {
  if (!jsvIsObject(deviceClass)) return EV_NONE;
  for (int d = EV_SERIAL_START; d < EV_DEVICE_MAX; d++) {
    JsVar *obj = jsiGetClassNameFromDevice((IOEventFlags)d);
    // Compares identity, not content. It has to be worked out before the unlock, while the object
    // is still held.
    bool same = obj && obj == deviceClass;
    jsvUnLock(obj);
    if (same) return (IOEventFlags)d;
  }
  return EV_NONE;
}

// Joins the input of directly successive events of one device into a single string, and returns
// how many further events it took from the queue. With three such events waiting, the caller
// popped the first and this returns 2.
int jsiHandleIOEventForUSART(JsVar *usartClass, IOEvent *event) {
  int eventsHandled = 0;
  JsVar *str = jsvNewFromEmptyString();
  if (!str) return 0;
  IOEventFlags device = IOEVENTFLAGS_GETTYPE(event->flags);
  IOEvent current = *event;
  for (;;) {
    int count = IOEVENTFLAGS_GETCHARS(current.flags);
    jsvAppendStringBuf(str, current.data.chars, (size_t)count);
    // Stops at the first event of another device, so the order between devices is kept.
    if (!jshIsTopEvent(device) || !jshPopIOEvent(&current)) break;
    eventsHandled++;
  }
  if (jswrap_stream_pushData) {
    jswrap_stream_pushData(usartClass, str, true);
  } else {
    jsiQueueObjectCallbacks(usartClass, "\xFF" "ondata", &str, 1);
    jsiQueueObjectCallbacks(usartClass, "#ondata", &str, 1);
  }
  jsvUnLock(str);
  return eventsHandled;
}

/* ------------------------------------------------------------- watches */

/* Stops polling the pin unless some remaining watch still uses it. */
static void stopWatchingPinIfUnused(Pin pin) {
  // The watch must already be out of the list when this runs, or the search would find that same
  // watch and leave the pin switched on.
  if (!jsiIsWatchingPin(pin)) jshPinWatch(pin, false);
}

static void removeWatch(JsVar *watchArray, JsVar *watch) {
  // No index means that the callback has already removed the watch. The pin check below is still
  // made in that case.
  JsVar *index = jsvGetIndexOf(watchArray, watch, true);
  if (index) {
    jsvRemoveChild(watchArray, index);
    jsvUnLock(index);
  }
  stopWatchingPinIfUnused(jshGetPinFromVarAndUnLock(jsvObjectGetChild(watch, "pin", 0)));
  jsiTimersChanged();
}

static JsVarFloat secondsFromTime(JsSysTime t) {
  return jshGetMillisecondsFromTime(t) / 1000;
}

/* Runs the watch's callback for one edge; false if it was interrupted. */
static bool runWatchCallback(JsVar *watch, JsSysTime eventTime, bool pinIsHigh, IOEventFlags flags) {
  JsVar *arg = jsvNewObject();
  // Being out of memory is not reported as an interruption, because a recurring watch would then
  // be removed for it.
  if (!arg) return true;
  // This is still the time of the edge before, as the caller stores the new "lastTime" only after
  // the callback has returned.
  jsvObjectSetChildAndUnLock(arg, "lastTime", jsvObjectGetChild(watch, "lastTime", 0));
  jsvObjectSetChildAndUnLock(arg, "time", jsvNewFromFloat(secondsFromTime(eventTime)));
  jsvObjectSetChildAndUnLock(arg, "pin", jsvObjectGetChild(watch, "pin", 0));
  jsvObjectSetChildAndUnLock(arg, "state", jsvNewFromBool(pinIsHigh));
  IOEventFlags channel = IOEVENTFLAGS_GETTYPE(flags);
  if (jshGetEventDataPin(channel) != PIN_UNDEFINED)
    jsvObjectSetChildAndUnLock(arg, "data", jsvNewFromBool((flags & EV_EXTI_DATA_PIN_HIGH) != 0));
  JsVar *callback = jsvObjectGetChild(watch, "callback", 0);
  bool ok = jsiExecuteEventCallback(nullptr, callback, 1, &arg);
  jsvUnLock2(callback, arg);
  return ok;
}

static void jsiHandleWatchEvent(IOEvent *event) {
  JsSysTime now = jshGetSystemTime();
  // The event carries only the low 32 bits of its time, and the high part is taken from the
  // current time. If the low part of now is smaller, the counter has wrapped since the edge. With
  // now 0x100000010 and an event time of 0xFFFFFFF0, now drops to 0x10 and the edge lands 0x20
  // units in the past. This holds for edges less than one wrap old.
  if ((uint32_t)now < event->data.time) now -= (JsSysTime)1 << 32;
  JsSysTime eventTime = (now & ~(JsSysTime)0xFFFFFFFF) | event->data.time;
  bool pinIsHigh = (event->flags & EV_EXTI_IS_HIGH) != 0;

  JsVar *watchArray = jsiGetWatchArray();
  if (!watchArray) return;
  /* Collect first: callbacks may add or remove watches while we walk. */
  std::vector<JsVar *> matching;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, watchArray);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *watch = jsvObjectIteratorGetValue(&it);
    Pin pin = jshGetPinFromVarAndUnLock(jsvObjectGetChild(watch, "pin", 0));
    // A matching watch keeps its lock until its turn in the loop below is over, so it stays valid
    // even if an earlier callback removes it from the list.
    if (jshIsEventForPin(event, pin)) matching.push_back(watch);
    else jsvUnLock(watch);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);

  for (JsVar *watch : matching) {
    JsSysTime edgeTime = eventTime;
    bool edgeState = pinIsHigh;
    JsVarInt debounce = jsvGetIntegerAndUnLock(jsvObjectGetChild(watch, "debounce", 0));
    bool runNow = true;
    // With debouncing an edge normally runs nothing itself. It notes the new level and starts the
    // watch's timer or pushes it back, and the callback follows from handleTimers once the pin has
    // been quiet for the whole period.
    if (debounce > 0) {
      runNow = false;
      // Read before it is overwritten: this is the level the pin had settled at if the timer turns
      // out to have expired already.
      bool oldState = jsvGetBoolAndUnLock(jsvObjectGetChild(watch, "state", 0));
      jsvObjectSetChildAndUnLock(watch, "state", jsvNewFromBool(pinIsHigh));
      JsVar *timeout = jsvObjectGetChild(watch, "timeout", 0);
      if (timeout) {
        // Has to be worked out before the next line replaces "time". Input is handled ahead of
        // timers, so the timer may have run out without having fired. With jsiLastIdleTime 1000,
        // debounce 50 and an edge at 1010, "time" is 60 and due is 1060. A second edge at 1100
        // comes too late to extend it, so the old level is reported now with edge time 1010, and
        // the timer is set to 150 for the new edge.
        JsSysTime due = jsiLastIdleTime + jsvGetLongIntegerAndUnLock(jsvObjectGetChild(timeout, "time", 0));
        jsvObjectSetChildAndUnLock(timeout, "time", jsvNewFromLongInteger(eventTime - jsiLastIdleTime + debounce));
        if (eventTime > due) {
          runNow = true;
          edgeState = oldState;
          edgeTime = due - debounce;
        }
      } else {
        timeout = jsvNewObject();
        if (timeout) {
          // The "watch" entry is what tells handleTimers that this is a debounce timer. There is
          // no "interval", so the record is removed once it has fired.
          jsvObjectSetChild(timeout, "watch", watch);
          jsvObjectSetChildAndUnLock(timeout, "time", jsvNewFromLongInteger(eventTime - jsiLastIdleTime + debounce));
          jsvObjectSetChildAndUnLock(timeout, "callback", jsvObjectGetChild(watch, "callback", 0));
          jsvObjectSetChildAndUnLock(timeout, "lastTime", jsvObjectGetChild(watch, "lastTime", 0));
          jsvObjectSetChildAndUnLock(timeout, "pin", jsvObjectGetChild(watch, "pin", 0));
          jsiTimerAdd(timeout);
          jsvObjectSetChild(watch, "timeout", timeout);
          jsiTimersChanged();
        }
      }
      jsvUnLock(timeout);
    }
    if (runNow) {
      // An edge in the wrong direction leaves a one-shot watch in place; it is used up only by an
      // edge it was waiting for.
      if (jsiShouldExecuteWatch(watch, edgeState)) {
        bool recur = jsvGetBoolAndUnLock(jsvObjectGetChild(watch, "recur", 0));
        // The callback runs for one-shot watches too. Testing recur second merely limits the error
        // message to recurring ones, as the others are removed in any case.
        if (!runWatchCallback(watch, edgeTime, edgeState, event->flags) && recur) {
          jsError("Ctrl-C while processing watch - removing it.");
          jsErrorFlags |= JSERR_CALLBACK;
          recur = false;
        }
        if (!recur) removeWatch(watchArray, watch);
      }
      // Also done for edges the callback was not run for, so "lastTime" means the previous edge
      // and not the previous call.
      jsvObjectSetChildAndUnLock(watch, "lastTime", jsvNewFromFloat(secondsFromTime(edgeTime)));
    }
    jsvUnLock(watch);
  }
  jsvUnLock(watchArray);
}

/* --------------------------------------------------------------- a pass */

static void handleEvents() {
  int maxEvents = jshGetEventsUsed();
  IOEvent event;
  while (maxEvents-- > 0 && jshPopIOEvent(&event)) {
    jsiSetBusy(BUSY_INTERACTIVE, true);
    loopsIdling = 0;
    IOEventFlags device = IOEVENTFLAGS_GETTYPE(event.flags);
    // Tested first, so while a device serves as the console its input goes to the line editor and
    // not to the device's object.
    if (device == jsiGetConsoleDevice()) {
      jsiHandleIOEventForConsole(&event);
    } else if (device >= EV_LOOPBACKA && device <= EV_SERIAL1) {
      JsVar *usartClass = jsiGetClassNameFromDevice(device);
      // The events joined into this one count against the limit of the pass as well. Without the
      // subtraction the loop would go on to events that arrived after it began.
      if (jsvIsObject(usartClass)) maxEvents -= jsiHandleIOEventForUSART(usartClass, &event);
      jsvUnLock(usartClass);
    } else if (device == EV_SERIAL1_STATUS) {
      // The status event is numbered one above its port, so subtracting one gives the port whose
      // object holds the listeners.
      JsVar *usartClass = jsiGetClassNameFromDevice((IOEventFlags)(device - 1));
      if (jsvIsObject(usartClass)) {
        if (event.flags & EV_SERIAL_STATUS_FRAMING_ERR) jsiExecuteObjectCallbacks(usartClass, "#onframing", nullptr, 0);
        if (event.flags & EV_SERIAL_STATUS_PARITY_ERR) jsiExecuteObjectCallbacks(usartClass, "#onparity", nullptr, 0);
      }
      jsvUnLock(usartClass);
    } else if (DEVICE_IS_EXTI(device)) {
      jsiHandleWatchEvent(&event);
    }
    jsiSetBusy(BUSY_INTERACTIVE, false);
  }
}

/* Fires a debounce timer: the edge it stood for, if it still matches. */
static bool fireDebounceTimer(JsVar *timer, JsVar *watch, JsSysTime remaining) {
  JsVar *arg = jsvNewObject();
  if (!arg) return true;
  JsVarInt debounce = jsvGetIntegerAndUnLock(jsvObjectGetChild(watch, "debounce", 0));
  // jsiLastIdleTime is already the current pass's time, and remaining is zero or negative by the
  // amount the timer is late. At 1070 with remaining -10 and debounce 50, the edge was at 1010.
  JsSysTime edgeTime = jsiLastIdleTime + remaining - debounce;
  JsVar *state = jsvObjectGetChild(watch, "state", 0);
  // The level is read before the next line gives up the lock on state.
  bool pinIsHigh = jsvGetBool(state);
  jsvObjectSetChildAndUnLock(arg, "state", state);
  // Must come before the watch's own "lastTime" is replaced, or the callback would get the same
  // value for both times.
  jsvObjectSetChildAndUnLock(arg, "lastTime", jsvObjectGetChild(watch, "lastTime", 0));
  JsVar *timeVar = jsvNewFromFloat(secondsFromTime(edgeTime));
  jsvObjectSetChild(watch, "lastTime", timeVar);
  jsvObjectSetChildAndUnLock(arg, "time", timeVar);
  bool ok = true;
  if (jsiShouldExecuteWatch(watch, pinIsHigh)) {
    JsVar *callback = jsvObjectGetChild(timer, "callback", 0);
    ok = jsiExecuteEventCallback(nullptr, callback, 1, &arg);
    jsvUnLock(callback);
  }
  jsvUnLock(arg);
  return ok;
}

/* Ages and fires the timers; returns the time until the next one is due
 * and sets *didWork when any fired. Every record is aged exactly once: a
 * callback that changes the list restarts the walk over the records that
 * were not aged yet (remembered by identity). */
static JsSysTime handleTimers(JsSysTime passed, bool *didWork) {
  // Stands for "no timer at all"; jsiIdle compares with this exact value.
  JsSysTime nextDue = INT64_MAX;
  JsVar *timers = jsiGetTimerArray();
  if (!timers) return nextDue;
  std::vector<JsVar *> pending;
  {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, timers);
    while (jsvObjectIteratorHasValue(&it)) {
      JsVar *timer = jsvObjectIteratorGetValue(&it);
      if (jsvIsObject(timer)) {
        // The lock moves into the list and keeps the record valid while callbacks run. Each path
        // through the loop below has to release it.
        pending.push_back(timer);
        jsvObjectIteratorNext(&it);
      } else {
        /* Not a timer record (a damaged image, a script writing the hidden
         * list): it can never fire, and kept it would keep the loop alive. */
        jsvUnLock(timer);
        jsvObjectIteratorRemoveAndGotoNext(&it, timers);
      }
    }
    jsvObjectIteratorFree(&it);
  }
  /* Timers that fall due in the same pass fire in the order they fell due. */
  std::vector<std::pair<JsSysTime, JsVar *>> byDue;
  // The times are not aged yet, but all of them will be reduced by the same amount, so the order
  // is already right.
  for (JsVar *timer : pending)
    byDue.push_back({jsvGetLongIntegerAndUnLock(jsvObjectGetChild(timer, "time", 0)), timer});
  std::stable_sort(byDue.begin(), byDue.end(),
                   [](const std::pair<JsSysTime, JsVar *> &a, const std::pair<JsSysTime, JsVar *> &b) {
                     return a.first < b.first;
                   });
  for (auto &due : byDue) {
    JsVar *timer = due.second;
    // Looked up anew for each record, since callbacks may have changed the list. Timers they add
    // are not in byDue, so they are first aged on the next pass.
    JsVar *index = jsvGetIndexOf(timers, timer, true);
    if (!index) {  // removed by an earlier callback of this pass
      jsvUnLock(timer);
      continue;
    }
    // Goes negative when the timer is late: a "time" of 30 after 50 units gives -20. A result of
    // exactly zero fires too.
    JsSysTime remaining = jsvGetLongIntegerAndUnLock(jsvObjectGetChild(timer, "time", 0)) - passed;
    if (remaining >= 1) {
      jsvObjectSetChildAndUnLock(timer, "time", jsvNewFromLongInteger(remaining));
      if (remaining < nextDue) nextDue = remaining;
      jsvUnLock2(index, timer);
      continue;
    }
    *didWork = true;
    jsiSetBusy(BUSY_INTERACTIVE, true);
    JsVar *interval = jsvObjectGetChild(timer, "interval", 0);
    JsVar *watch = jsvObjectGetChild(timer, "watch", 0);
    bool ok;
    if (watch) {
      ok = fireDebounceTimer(timer, watch, remaining);
    } else {
      JsVar *callback = jsvObjectGetChild(timer, "callback", 0);
      JsVar *args = jsvObjectGetChild(timer, "args", 0);
      ok = jsiExecuteEventCallbackArgsArray(nullptr, callback, args);
      jsvUnLock2(callback, args);
    }
    bool failed = false;
    // Only a repeating timer needs the message; a one-shot is removed below whatever its callback
    // did.
    if (!ok && interval) {
      jsError("Ctrl-C while processing interval - removing it.");
      jsErrorFlags |= JSERR_CALLBACK;
      failed = true;
    }
    if (watch) {
      // Cuts the link to the finished timer, so that the next edge starts a new one in
      // jsiHandleWatchEvent instead of extending a record that has left the list.
      jsvObjectRemoveChild(watch, "timeout");
      if (!jsvGetBoolAndUnLock(jsvObjectGetChild(watch, "recur", 0))) {
        JsVar *watches = jsiGetWatchArray();
        if (watches) removeWatch(watches, watch);
        jsvUnLock(watches);
      }
    }
    /* The callback may have removed this timer itself (clearInterval). */
    jsvUnLock(index);
    index = jsvGetIndexOf(timers, timer, true);
    if (index) {
      /* A period that is not positive would fire on every pass for ever. */
      JsSysTime period = interval ? jsvGetLongInteger(interval) : 0;
      if (period > 0 && !failed) {
        // Counts from when the timer was due and not from now, so lateness does not add up: 20
        // late with a period of 100 gives 80.
        JsSysTime next = remaining + period;
        jsvObjectSetChildAndUnLock(timer, "time", jsvNewFromLongInteger(next));
        if (next >= 0 && next < nextDue) nextDue = next;
        // Still overdue after adding a period, for example -250 plus 100. It fires once per pass
        // until it has caught up, and zero keeps the loop from sleeping long in between.
        if (next < 0) nextDue = 0;
      } else {
        jsvRemoveChild(timers, index);
      }
    }
    jsvUnLock4(index, interval, watch, timer);
    jsiSetBusy(BUSY_INTERACTIVE, false);
  }
  jsvUnLock(timers);
  return nextDue;
}

void jsiIdle() {
  if (loopsIdling < 255) loopsIdling++;
  handleEvents();
  if (jshGetEventsUsed() < IOBUFFER_XON) {
    jshSetFlowControlXON(EV_USBSERIAL, true);
    jshSetFlowControlXON(EV_SERIAL1, true);
  }

  // Taken after the input was handled, so time spent in those callbacks is part of what the timers
  // are aged by.
  JsSysTime now = jshGetSystemTime();
  JsSysTime passed = now - jsiLastIdleTime;
  // Moved before the timers run, because fireDebounceTimer and any timer added by a callback count
  // from the new value.
  jsiLastIdleTime = now;
  // Added in 64 bits so the sum can be capped instead of wrapping round to a small value, which
  // would look like a recent Ctrl-C. A clock that went backwards adds nothing.
  uint64_t sinceCtrlC = (uint64_t)jsiTimeSinceCtrlC + (uint64_t)(passed > 0 ? passed : 0);
  jsiTimeSinceCtrlC = sinceCtrlC > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)sinceCtrlC;
  jsiStatusClear(JSIS_TIMERS_CHANGED);

  bool timersFired = false;
  JsSysTime nextDue = handleTimers(passed, &timersFired);

  // Fired timers and waiting events reset the count because their callbacks may add timers that
  // nextDue does not cover. Sleeping on it now could overshoot them.
  if (jswIdle() || timersFired) {
    jsiSetBusy(BUSY_INTERACTIVE, false);
    loopsIdling = 0;
  } else if (events && !jsvArrayIsEmpty(events)) {
    loopsIdling = 0;
  }
  // After an interruption the queue is left as it is for a later pass, once jsiCheckErrors has
  // reported and cleared the state.
  if (!jspIsInterrupted()) jsiExecuteEvents();
  if (jsiStateHandlePending()) loopsIdling = 0;

  // Collects only on the first quiet pass, when no timer is due within 10 ms that the collection
  // could delay, and when free variables are down to about 32.
  if (loopsIdling == 1 && nextDue > jshGetTimeFromMilliseconds(10) && !jsvMoreFreeVariablesThan(32)) {
    jsiSetBusy(BUSY_INTERACTIVE, true);
    /* Only a collection that freed something counts as work: in a pool that
     * is small and full, counting every attempt would keep an idle script
     * alive for ever. */
    if (jsvGarbageCollect()) loopsIdling = 0;
    jsiSetBusy(BUSY_INTERACTIVE, false);
  }
  if (jsiStatus & JSIS_WATCHDOG_AUTO) jshKickWatchDog();

  /* Outside the console, a pass with nothing to do and no timer is the last
   * one: the program is about to end, so there is nothing to wait for. */
  bool lastPass = nextDue == INT64_MAX && !jsiConsoleInteractive && !(jsiWaitingForInput && jsiWaitingForInput());
  if (loopsIdling && !lastPass && !jshHasEvents() && !jshHasTransmitData()) {
    // nextDue counts from jsiLastIdleTime, so the time this pass has used is taken off: 500 until
    // the next timer and 20 spent leaves a sleep of 480.
    JsSysTime sinceNow = jshGetSystemTime() - jsiLastIdleTime;
    jshSleep(nextDue == INT64_MAX ? nextDue : nextDue - sinceNow);
  }
}

/* ------------------------------------------------------------ errors */

static void printStackTrace(JsVar *stackTrace) {
  if (!stackTrace) return;
  jsiConsolePrintStringVar(stackTrace);
}

bool jsiUncaughtReported;

/* The uncaught exception, interruption and stack trace an evaluation left. */
static void reportExecutionState() {
  if (interruptedDuringEvent) {
    // Cleared here so that the test further down does not print a second message for the same
    // interruption.
    jspSetInterrupted(false);
    interruptedDuringEvent = false;
    jsiConsoleRemoveInputLine();
    jsiConsolePrintString("Execution Interrupted during event processing.\n");
  }
  bool reportedError = false;
  // Read before the exception is fetched, so that a throw whose value comes back as null is still
  // reported.
  bool thrown = (jspGetExecute() & EXEC_EXCEPTION) != 0;
  JsVar *exception = jspGetException();
  if (exception || thrown) {
    JsVar *process = jsvObjectGetChild(execInfo.root, "process", 0);
    // A script's own handler replaces the console report, and jsiUncaughtReported then stays as it
    // was.
    if (process && jsiObjectHasCallbacks(process, "#onuncaughtException")) {
      jsiExecuteObjectCallbacks(process, "#onuncaughtException", &exception, 1);
    } else {
      jsiConsoleRemoveInputLine();
      jsiConsolePrintf("Uncaught %v\n", exception);
      reportedError = true;
      jsiUncaughtReported = true;
      if (jsvIsObject(exception)) {
        JsVar *stack = jsvObjectGetChild(exception, "stack", 0);
        if (jsvIsString(stack)) jsiConsolePrintStringVar(stack);
        jsvUnLock(stack);
      }
    }
    jsvUnLock2(process, exception);
  }
  // Fetched even if it will not be printed. It is shown only after an interruption or an exception
  // reported above, not for one passed to the handler.
  JsVar *stackTrace = jspGetStackTrace();
  if (jspIsInterrupted()) {
    jsiConsoleRemoveInputLine();
    jsiConsolePrintString("Execution Interrupted\n");
    jspSetInterrupted(false);
    printStackTrace(stackTrace);
  } else if (reportedError) {
    printStackTrace(stackTrace);
  }
  jsvUnLock(stackTrace);
  // Leaves no error state behind for the code that runs next.
  if (jspHasError()) jspExecuteClearBits(EXEC_ERROR_MASK);
}

void jsiCheckErrors() {
  /* In the debugger these belong to the suspended program, which reports
   * them when it ends (an interruption asked for by "quit" included). */
  if (!(jsiStatus & JSIS_IN_DEBUGGER)) reportExecutionState();

  JsErrorFlags flags = jsErrorFlags;
  // Keeps only the bits set since the last check: 1 before and 5 now gives 4. New bits that are
  // all warnings print nothing.
  JsErrorFlags newFlags = (JsErrorFlags)(flags & ~lastJsErrorFlags);
  if (flags != lastJsErrorFlags && (newFlags & ~JSERR_WARNINGS_MASK)) {
    JsVar *names = jswrap_kavoro_getErrorFlagArray(newFlags);
    JsVar *k = jsvObjectGetChild(execInfo.root, "K", 0);
    if (k && names) jsiExecuteObjectCallbacks(k, "#onerrorFlag", &names, 1);
    jsvUnLock(k);
    jsiConsoleRemoveInputLine();
    jsiConsolePrintf("New interpreter error: %v\n", names);
    jsvUnLock(names);
  }
  // Stores the value read at the start, so a flag raised by the handler above counts as new on the
  // next check. A flag that was cleared in between can be reported again.
  lastJsErrorFlags = flags;
}
