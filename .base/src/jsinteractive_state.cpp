/*
 * Start-up, reset, save and load of the whole interpreter state, and the
 * state dump.
 *
 * Hardware settings and interpreter flags live outside the pool, so a soft
 * kill turns them into hidden-root members ("init": JavaScript that
 * re-applies pins and devices, "flags": jsFlags) and the next soft init
 * applies and removes them; a saved image carries them the same way.
 *
 * The dump is JavaScript that rebuilds the state: globals, timers, watches,
 * hardware and boot code, in that order.
 */
#include "jsinteractive_state.h"

#include "jsdevices.h"
#include "jsflags.h"
#include "jsflash.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsparse_internal.h"
#include "jspin.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"
#include "jswrapper.h"

/* JSON_SOME_NEWLINES | JSON_PRETTY | JSON_SHOW_DEVICES */
static const JSONFlags DUMP_JSON_FLAGS = JSON_FLAGS_FORMAT;
// Limits how deep dumpGlobals searches from the root for a path to an object's prototype; a
// prototype with no path within this depth makes the object come out as plain JSON.
static const int DUMP_PATH_DEPTH = 4;

/* ============================================================= start-up */

bool jsiStateLoadAtStartup(bool autoLoad) {
  // Returning here leaves the pool exactly as jspInit set it up, so a start without saved code
  // needs no undoing.
  if (!autoLoad || !jsfFlashContainsCode()) return false;
  jsiStatusClear(JSIS_COMPLETELY_RESET);
  // The image replaces the pool beneath the interpreter, so the interpreter lets go of its
  // variables before the pool is closed, and the two are opened again in the opposite order. Both
  // inits run whether or not the load worked, which is why its result is kept until the end.
  jspSoftKill();
  jsvSoftKill();
  bool loaded = jsfLoadStateFromFlash();
  jsvSoftInit();
  jspSoftInit();
  jsfReplaceStaleNatives();
  return loaded;
}

// With no stored member jsFlags keeps its present value. Deep sleep is the one flag that isn't
// carried over: a stored 3 (deepSleep and pretokenise) ends up as 2.
void jsiStateRestoreFlags(void) {
  JsVar *flags = jsvObjectGetChild(execInfo.hiddenRoot, "flags", 0);
  if (!flags) return;
  jsFlags = (JsFlags)jsvGetInteger(flags);
  jsvUnLock(flags);
  // The member has to go once it is taken: jsiStateSoftKill writes nothing when jsFlags is 0, so
  // an old value left here would come back at the next soft init.
  jsvObjectRemoveChild(execInfo.hiddenRoot, "flags");
  jsfSetFlag(JSF_DEEP_SLEEP, false);
}

void jsiStateRunStartupCode(bool hasBeenReset) {
  jsfLoadBootCodeFromFlash(hasBeenReset);
  JsVar *init = jsvObjectGetChild(execInfo.hiddenRoot, "init", 0);
  if (init) {
    // Removed before it runs, so the stored code is applied once whatever it does; the lock held
    // in init keeps the text alive until the evaluation is over.
    jsvObjectRemoveChild(execInfo.hiddenRoot, "init");
    jsvUnLock(jspEvaluateVar(init, 0, 0));
    jsvUnLock(init);
  }
  JsVar *kavoro = jsvObjectGetChild(execInfo.root, "K", 0);
  // Event handlers are stored under "#on" plus the event name, so this key holds the handlers for
  // K's "init" event.
  if (kavoro && jsiObjectHasCallbacks(kavoro, "#oninit")) jsiExecuteObjectCallbacks(kavoro, "#oninit", 0, 0);
  jsvUnLock(kavoro);
  JsVar *onInit = jsvObjectGetChild(execInfo.root, "onInit", 0);
  // Comes last so that onInit finds pins, devices and boot code already in place. A global of that
  // name that isn't a function is ignored.
  if (jsvIsFunction(onInit)) {
    if (jsiEcho()) jsiConsolePrintString("Running onInit()...\n");
    jsvUnLock(jspExecuteFunction(onInit, 0, 0, 0));
  }
  jsvUnLock(onInit);
}

/* A new string holding what dump writes through its callback. */
template <typename Dump>
static JsVar *stateDumpToString(Dump dump) {
  // The caller owns the lock on the returned string. Null means that no string could be allocated,
  // in which case dump isn't called at all.
  JsVar *text = jsvNewFromEmptyString();
  if (!text) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  jsvStringIteratorGotoEnd(&it);
  dump(jsvStringIteratorPrintfCallback, (void *)&it);
  jsvStringIteratorFree(&it);
  return text;
}

void jsiStateSoftKill(void) {
  // Flags of 0 aren't stored; jsiStateRestoreFlags has already removed the older member, so its
  // absence stands for no change.
  if (jsFlags) jsvObjectSetChildAndUnLock(execInfo.hiddenRoot, "flags", jsvNewFromInteger(jsFlags));
  // The dump is asked for in its short form: flags travel in their own member, and the serial
  // object's properties and handlers stay in the pool, so neither belongs in this code.
  JsVar *init = stateDumpToString([](vcbprintf_callback cb, void *data) {
    jsiDumpHardwareInitialisation(cb, data, false);
  });
  // An empty text, or none at all, also deletes an older "init", so settings that no longer hold
  // aren't applied at the next start.
  if (init && jsvGetStringLength(init))
    jsvObjectSetChild(execInfo.hiddenRoot, "init", init);
  else
    jsvObjectRemoveChild(execInfo.hiddenRoot, "init");
  jsvUnLock(init);
}

/* ====================================================== the sequences */

void jsiStateReset(void) {
  // Uses the full kills rather than the soft ones, so all variables are dropped, including the
  // members jsiSoftKill has just stored. Passing false to jsiSemiInit keeps the saved state from
  // being loaded over the fresh pool.
  jsiSoftKill();
  jspKill();
  jsvKill();
  jshReset();
  jsvInit(0);
  jsiSemiInit(false);
}

void jsiStateSave(void) {
  jsfMarkSession();
  // Collecting first keeps unreachable variables out of the image.
  jsvGarbageCollect();
  // Must come before the pool is closed, since it puts the flags and the hardware-restore code
  // into the hidden root, from where they get into the image. The image is written between the
  // pool's soft kill and soft init. The program then carries on from the same pool, and
  // jsiSoftInit uses the stored code to set up again what jshReset cleared.
  jsiSoftKill();
  jspSoftKill();
  jsvSoftKill();
  jsfSaveToFlash();
  jshReset();
  jsvSoftInit();
  jspSoftInit();
  jsiSoftInit(false);
}

void jsiStateLoad(void) {
  jsiSoftKill();
  jspSoftKill();
  jsvSoftKill();
  // The old pool is thrown away and a new empty one made, then soft-killed so that it is in the
  // closed state the load is done in. If the load is refused, the soft inits bring up this empty
  // pool instead of the former program.
  jsvKill();
  jshReset();
  jsvInit(0);
  jsvSoftKill();
  jsfLoadStateFromFlash();
  jsvSoftInit();
  jspSoftInit();
  jsfReplaceStaleNatives();
  jsiSoftInit(false);
}

bool jsiStateHandlePending(void) {
  unsigned todo = jsiStatus & JSIS_TODO_MASK;
  if (!todo) return false;
  // Cleared before the work starts, so a request made by code that the sequence itself runs, such
  // as onInit, stays set for the next call. One request is carried out per call, with reset ahead
  // of save and save ahead of load; if reset and save are both pending, the reset is done and the
  // save is dropped.
  jsiStatusClear(JSIS_TODO_MASK);
  if (todo & JSIS_TODO_RESET) {
    jsiStateReset();
  } else if (todo & JSIS_TODO_FLASH_SAVE) {
    jsiStateSave();
  } else if (todo & JSIS_TODO_FLASH_LOAD) {
    jsiStateLoad();
  }
  return true;
}

/* ============================================================= the dump */

static bool dumpNameIs(JsVar *name, const char *prefix, bool startsWith) {
  return jsvIsStringEqualOrStartsWith(name, prefix, startsWith);
}

/* The global whose value is `value` (not named existingName), locked, or null. */
static JsVar *dumpFindGlobalName(JsVar *value, JsVar *existingName) {
  // Compares references, not contents, so an equal but separate object doesn't match. Names that
  // hold their value inside themselves are left out, because their first-child field is then no
  // reference and could equal one by chance. The search ends at the first match, which is locked
  // again because the loop unlocks key.
  if (!value) return 0;
  JsVar *found = 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, execInfo.root);
  while (!found && jsvObjectIteratorHasValue(&it)) {
    JsVar *key = jsvObjectIteratorGetKey(&it);
    if (jsvIsString(key) && jsvGetFirstChild(key) == jsvGetRef(value) && !jsvIsNameWithValue(key) &&
        !(existingName && jsvIsString(existingName) && jsvCompareString(key, existingName, 0, 0, true) == 0))
      found = jsvLockAgain(key);
    jsvUnLock(key);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  return found;
}

// existingName is the global being written, kept out of the search so that it isn't given as its
// own value. Null is passed when the target is a property, and any global may then supply the
// name.
void jsiDumpJSON(vcbprintf_callback cb, void *data, JsVar *value, JsVar *existingName) {
  JsVar *name = dumpFindGlobalName(value, existingName);
  if (name) {
    cbprintf(cb, data, "%v", name);
    jsvUnLock(name);
    return;
  }
  jsfGetJSONWithCallback(value, DUMP_JSON_FLAGS, 0, cb, data);
}

/* A callback: its global name when it is a global function, else its text. */
static void dumpCallback(vcbprintf_callback cb, void *data, JsVar *fn) {
  // Only functions are looked up by name; a callback kept as a string of code is written as a
  // quoted string.
  JsVar *name = jsvIsFunction(fn) ? dumpFindGlobalName(fn, 0) : 0;
  if (name) {
    cbprintf(cb, data, "%v", name);
    jsvUnLock(name);
  } else {
    jsfGetJSONWithCallback(fn, DUMP_JSON_FLAGS, 0, cb, data);
  }
}

void jsiDumpEvent(vcbprintf_callback cb, void *data, JsVar *parentName, JsVar *eventKeyName, JsVar *eventFn) {
  // Skips the three characters of "#on": for the key "#ondata" on Serial1 the line begins
  // Serial1.on("data", and ends with the handler.
  JsVar *eventName = jsvNewFromStringVar(eventKeyName, 3, JSVAPPENDSTRINGVAR_MAXLENGTH);
  cbprintf(cb, data, "%v.on(%q, ", parentName, eventName);
  jsvUnLock(eventName);
  dumpCallback(cb, data, eventFn);
  cbprintf(cb, data, ");\n");
}

void jsiDumpObjectState(vcbprintf_callback cb, void *data, JsVar *parentName, JsVar *parent) {
  JsvIsInternalChecker isInternal = jsvGetInternalFunctionCheckerFor(parent);
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, parent);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *key = jsvObjectIteratorGetKey(&it);
    JsVar *value = jsvObjectIteratorGetValue(&it);
    // Tested ahead of the internal check, so handlers are written even where the checker counts
    // their keys as internal.
    bool isEvent = dumpNameIs(key, "#on", true);
    if (isEvent || !isInternal || !isInternal(key)) {
      if (dumpNameIs(key, JSPARSE_PROTOTYPE_VAR, false)) {
        // The longer path becomes the parent name of the nested call, so a method bar of Foo is
        // written as Foo.prototype.bar = and so on. If the path can't be allocated, the prototype
        // is left out.
        JsVar *protoName = jsvVarPrintf("%v.prototype", parentName);
        if (protoName) jsiDumpObjectState(cb, data, protoName, value);
        jsvUnLock(protoName);
      } else if (isEvent) {
        // An event holds either one handler directly or an array of them; an array gives one .on
        // line per handler, in array order.
        if (jsvIsArray(value)) {
          JsvObjectIterator handlers;
          jsvObjectIteratorNew(&handlers, value);
          while (jsvObjectIteratorHasValue(&handlers)) {
            JsVar *handler = jsvObjectIteratorGetValue(&handlers);
            jsiDumpEvent(cb, data, parentName, key, handler);
            jsvUnLock(handler);
            jsvObjectIteratorNext(&handlers);
          }
          jsvObjectIteratorFree(&handlers);
        } else {
          jsiDumpEvent(cb, data, parentName, key, value);
        }
      } else if (!jsvIsNative(value)) {
        cbprintf(cb, data, "%v.%v = ", parentName, key);
        jsiDumpJSON(cb, data, value, 0);
        cbprintf(cb, data, ";\n");
      }
    }
    jsvUnLock2(key, value);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
}

static bool dumpSkipGlobal(JsVar *name, JsVar *value) {
  char text[16];
  // The cast below is needed because char may be signed, and a 0xFF byte would then compare as -1.
  jsvGetString(name, text, sizeof(text));
  return dumpNameIs(name, "#on", true) || dumpNameIs(name, "timers", false) || dumpNameIs(name, "watches", false) ||
         (unsigned char)text[0] == 0xFF || jshFromDeviceString(text) != EV_NONE || jsvIsNative(value);
}

static void dumpGlobals(vcbprintf_callback cb, void *data) {
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, execInfo.root);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *name = jsvObjectIteratorGetKey(&it);
    JsVar *value = jsvObjectIteratorGetValue(&it);
    char text[64];
    jsvGetString(name, text, sizeof(text));
    // Checked before dumpSkipGlobal, which would drop native values: a built-in exists already
    // where the dump is run, so only what the program added to it is written.
    if (jswIsBuiltInObject(text)) {
      jsiDumpObjectState(cb, data, name, value);
    } else if (dumpSkipGlobal(name, value)) {
    } else if (jsvIsFunction(value)) {
      cbprintf(cb, data, "function %v", name);
      jsfGetJSONForFunctionWithCallback(value, JSON_SHOW_DEVICES, cb, data);
      cbprintf(cb, data, "\n");
      jsiDumpObjectState(cb, data, name, value);
    } else {
      cbprintf(cb, data, "var %v = ", name);
      // An object whose prototype can be reached by a path, say Foo.prototype, becomes
      // Object.create(Foo.prototype) followed by one assignment per property, which keeps the
      // inheritance. Without a path it is written as one JSON value.
      JsVar *proto = jsvIsObject(value) ? jsvObjectGetChild(value, JSPARSE_INHERITS_VAR, 0) : 0;
      JsVar *protoPath = proto ? jsvGetPathTo(execInfo.root, proto, DUMP_PATH_DEPTH, value) : 0;
      if (protoPath) {
        cbprintf(cb, data, "Object.create(%v);\n", protoPath);
        jsiDumpObjectState(cb, data, name, value);
      } else {
        jsiDumpJSON(cb, data, value, name);
        cbprintf(cb, data, ";\n");
      }
      jsvUnLock2(proto, protoPath);
    }
    jsvUnLock2(name, value);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
}

static void dumpTimers(vcbprintf_callback cb, void *data) {
  JsVar *timers = jsiGetTimerArray();
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, timers);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *timer = jsvObjectIteratorGetValue(&it);
    JsVar *id = jsvObjectIteratorGetKey(&it);
    JsVar *watch = jsvObjectGetChild(timer, "watch", 0);
    // Timers that belong to a watch are passed over; the watches themselves are written by
    // dumpWatches.
    if (!watch) {
      JsVar *interval = jsvObjectGetChild(timer, "interval", 0);
      JsVar *callback = jsvObjectGetChild(timer, "callback", 0);
      cbprintf(cb, data, interval ? "setInterval(" : "setTimeout(");
      dumpCallback(cb, data, callback);
      /* "time" counts from the last idle time, so what remains is less by what passed since */
      JsSysTime period = interval ? (JsSysTime)jsvGetLongInteger(interval)
                                  : (JsSysTime)jsvGetLongIntegerAndUnLock(jsvObjectGetChild(timer, "time", 0)) -
                                        (jshGetSystemTime() - jsiLastIdleTime);
      // An interval is written with its full period, a timeout with what is left: one due 1500 ms
      // after the last idle time, dumped 200 ms after it, gives 1300. The id goes into a trailing
      // comment only, as running the dump hands out new ids.
      cbprintf(cb, data, ", %f); // %v\n", jshGetMillisecondsFromTime(period), id);
      jsvUnLock2(interval, callback);
    }
    jsvUnLock3(watch, id, timer);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(timers);
}

static void dumpWatches(vcbprintf_callback cb, void *data) {
  JsVar *watches = jsiGetWatchArray();
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, watches);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *watch = jsvObjectIteratorGetValue(&it);
    JsVar *callback = jsvObjectGetChild(watch, "callback", 0);
    JsVar *pin = jsvObjectGetChild(watch, "pin", 0);
    bool recur = jsvGetBoolAndUnLock(jsvObjectGetChild(watch, "recur", 0));
    JsVarInt edge = jsvGetIntegerAndUnLock(jsvObjectGetChild(watch, "edge", 0));
    JsSysTime debounce = (JsSysTime)jsvGetLongIntegerAndUnLock(jsvObjectGetChild(watch, "debounce", 0));
    cbprintf(cb, data, "setWatch(");
    dumpCallback(cb, data, callback);
    cbprintf(cb, data, ", %j, { repeat:%s, edge:'%s'", pin, recur ? "true" : "false",
             edge > 0 ? "rising" : (edge < 0 ? "falling" : "both"));
    // Debounce is held in system time units and converted to milliseconds here; zero is left out.
    if (debounce > 0) cbprintf(cb, data, ", debounce : %f", jshGetMillisecondsFromTime(debounce));
    cbprintf(cb, data, " });\n");
    jsvUnLock3(callback, pin, watch);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(watches);
}

void jsiDumpSerialInitialisation(vcbprintf_callback cb, void *data, const char *serialName, bool humanReadableDump) {
  JsVar *serial = jsvObjectGetChild(execInfo.root, serialName, 0);
  if (!serial) return;
  // Handlers and added properties matter only to a reader's dump; across a soft kill they survive
  // in the pool.
  if (humanReadableDump) {
    JsVar *name = jsvNewFromString(serialName);
    if (name) jsiDumpObjectState(cb, data, name, serial);
    jsvUnLock(name);
  }
  JsVar *baud = jsvObjectGetChild(serial, "_baudrate", 0);
  JsVar *options = jsvObjectGetChild(serial, "_options", 0);
  if (baud || options) {
    // Options can be present without a usable rate, and setup takes the rate first, so 9600 fills
    // the gap: Serial1.setup(9600, {...}).
    JsVarInt rate = jsvGetInteger(baud);
    cbprintf(cb, data, "%s.setup(%d", serialName, (int)(rate > 0 ? rate : 9600));
    if (jsvIsObject(options)) {
      cbprintf(cb, data, ", ");
      jsfGetJSONWithCallback(options, JSON_SHOW_DEVICES, 0, cb, data);
    }
    cbprintf(cb, data, ");\n");
  }
  jsvUnLock3(baud, options, serial);
}

void jsiDumpDeviceInitialisation(vcbprintf_callback cb, void *data, const char *deviceName) {
  JsVar *device = jsvObjectGetChild(execInfo.root, deviceName, 0);
  // A device without "_options" gets no line. Options that aren't an object still give a call, but
  // with empty brackets.
  JsVar *options = device ? jsvObjectGetChild(device, "_options", 0) : 0;
  if (options) {
    cbprintf(cb, data, "%s.setup(", deviceName);
    if (jsvIsObject(options)) jsfGetJSONWithCallback(options, JSON_SHOW_DEVICES, 0, cb, data);
    cbprintf(cb, data, ");\n");
  }
  jsvUnLock2(options, device);
}

/* The mode name getPinMode reports for a state, or null. */
static const char *dumpPinModeName(JshPinState state) {
  // The mask removes the bits that aren't part of the mode, such as the output level. Modes
  // without a name return null, and dumpPins then writes nothing.
  switch (state & JSHPINSTATE_MASK) {
    case JSHPINSTATE_ADC_IN: return "analog";
    case JSHPINSTATE_GPIO_IN: return "input";
    case JSHPINSTATE_GPIO_IN_PULLUP: return "input_pullup";
    case JSHPINSTATE_GPIO_IN_PULLDOWN: return "input_pulldown";
    case JSHPINSTATE_GPIO_OUT: return "output";
    case JSHPINSTATE_GPIO_OUT_OPENDRAIN: return "opendrain";
    case JSHPINSTATE_GPIO_OUT_OPENDRAIN_PULLUP: return "opendrain_pullup";
    case JSHPINSTATE_AF_OUT: return "af_output";
    case JSHPINSTATE_AF_OUT_OPENDRAIN: return "af_opendrain";
    default: return 0;
  }
}

// For an output that wasn't set manually, dumpPins writes this pin only while it is on.
static const Pin DUMP_LED_PIN = 16;

static void dumpPins(vcbprintf_callback cb, void *data) {
  // Pins are walked from 0 and the walk ends at the first invalid number.
  for (Pin pin = 0; jshIsPinValid(pin); pin++) {
    JshPinState state = jshPinGetState(pin);
    JshPinState mode = (JshPinState)(state & JSHPINSTATE_MASK);
    bool manual = jshGetPinStateIsManual(pin);
    // digitalWrite restores direction and level in one call, so it serves for outputs whose mode
    // wasn't set by hand. Plain inputs, analog inputs and undefined pins get no line. The rest go
    // through pinMode, with a third argument of true when the mode wasn't set manually.
    if (mode == JSHPINSTATE_GPIO_OUT && !manual) {
      bool on = (state & JSHPINSTATE_PIN_IS_ON) != 0;
      if (pin != DUMP_LED_PIN || on) cbprintf(cb, data, "digitalWrite(%p, %d);\n", pin, on ? 1 : 0);
    } else if (mode == JSHPINSTATE_GPIO_IN || mode == JSHPINSTATE_ADC_IN || mode == JSHPINSTATE_UNDEFINED) {
    } else {
      const char *name = dumpPinModeName(mode);
      if (name) cbprintf(cb, data, "pinMode(%p, \"%s\"%s);\n", pin, name, manual ? "" : ", true");
    }
  }
}

void jsiDumpHardwareInitialisation(vcbprintf_callback cb, void *data, bool humanReadableDump) {
  if (jsiStatus & JSIS_ECHO_OFF) cbprintf(cb, data, "echo(0);");
  if (pinBusyIndicator != PIN_UNDEFINED) cbprintf(cb, data, "setBusyIndicator(%p);\n", pinBusyIndicator);
  if (pinSleepIndicator != PIN_UNDEFINED) cbprintf(cb, data, "setSleepIndicator(%p);\n", pinSleepIndicator);
  if (humanReadableDump && jsFlags) {
    JsVar *flags = jsfGetFlags();
    cbprintf(cb, data, "K.setFlags(%j);\n", flags);
    jsvUnLock(flags);
  }
  // Devices come before pins, so the pin lines have the last word over any state a setup call
  // leaves behind.
  jsiDumpSerialInitialisation(cb, data, "Serial1", humanReadableDump);
  jsiDumpDeviceInitialisation(cb, data, "SPI1");
  jsiDumpDeviceInitialisation(cb, data, "I2C1");
  dumpPins(cb, data);
}

void jsiDumpState(vcbprintf_callback cb, void *data) {
  // Globals go first because timers and watches may refer to functions by their global names,
  // which must exist when those lines run.
  dumpGlobals(cb, data);
  dumpTimers(cb, data);
  dumpWatches(cb, data);
  jsiDumpHardwareInitialisation(cb, data, true);
  JsVar *bootCode = jsfGetBootCodeFromFlash(false);
  // The boot code is written as its bare text under a comment line, not wrapped in a call.
  if (bootCode) cbprintf(cb, data, "// Code saved with K.setBootCode\n%v\n", bootCode);
  jsvUnLock(bootCode);
}
