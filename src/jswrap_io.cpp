/*
 * Pin I/O built-ins: digital read and write on pins, arrays of pins and
 * objects, pulses, pin modes, analog stubs, shiftOut, pin watches, the Pin
 * class, and peek/poke.
 *
 * peek and poke reach only the board's address space (jshmemory.h): peek
 * the emulated flash and the variable pool, poke the flash; any other
 * address raises an Error instead of touching arbitrary process memory.
 */
#include "jshmemory.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jstimer.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

// Sizes the fixed dataPins array in shiftOut, which raises an Error on one pin more, before it has
// changed the state of a pin.
#define SHIFTOUT_MAX_PINS 8

// Read in both directions: pinMode looks up a name to get its state, and getPinMode looks up a
// state to get its name. A state with no row here has no name, so getPinMode returns undefined for
// it.
static const struct {
  const char *name;
  JshPinState state;
} PIN_MODES[] = {
    {"analog", JSHPINSTATE_ADC_IN},
    {"input", JSHPINSTATE_GPIO_IN},
    {"input_pullup", JSHPINSTATE_GPIO_IN_PULLUP},
    {"input_pulldown", JSHPINSTATE_GPIO_IN_PULLDOWN},
    {"output", JSHPINSTATE_GPIO_OUT},
    {"opendrain", JSHPINSTATE_GPIO_OUT_OPENDRAIN},
    {"opendrain_pullup", JSHPINSTATE_GPIO_OUT_OPENDRAIN_PULLUP},
    {"af_output", JSHPINSTATE_AF_OUT},
    {"af_opendrain", JSHPINSTATE_AF_OUT_OPENDRAIN},
};

/* ------------------------------------------------------- digital I/O */

//@jsw function global digitalWrite jsvar,int -> void
void jswrap_io_digitalWrite(JsVar *pinVar, JsVarInt value) {
  // The last pin takes the lowest bit, so the array reads like a binary number. Writing 6 to [A,
  // B, C] gives C 0, then B 1 and A 1 as value shifts from 6 to 3 to 1.
  if (jsvIsArray(pinVar)) {
    JsVarInt len = jsvGetArrayLength(pinVar);
    for (JsVarInt i = len - 1; i >= 0; i--) {
      JsVar *item = jsvGetArrayItem(pinVar, i);
      jshPinOutput(jshGetPinFromVarAndUnLock(item), value & 1);
      value >>= 1;
    }
    return;
  }
  // An object stands in for a pin if it has a write function, which is called with the object as
  // "this" and the whole unshifted value.
  if (jsvIsObject(pinVar)) {
    JsVar *write = jspGetNamedField(pinVar, "write", false);
    if (jsvIsFunction(write)) {
      JsVar *v = jsvNewFromInteger(value);
      // The call's result is not used, but it still has to be unlocked.
      jsvUnLock(jspExecuteFunction(write, pinVar, 1, &v));
      jsvUnLock(v);
    } else {
      jsExceptionHere(JSET_ERROR, "Invalid pin!");
    }
    jsvUnLock(write);
    return;
  }
  // A single pin goes high for any non-zero value, whereas an array uses one bit per pin: 2 sets a
  // lone pin high but sets the pin in a one-element array low.
  jshPinOutput(jshGetPinFromVar(pinVar), value != 0);
}

//@jsw function global digitalRead jsvar -> int
JsVarInt jswrap_io_digitalRead(JsVar *pinVar) {
  // Mirrors the bit order of digitalWrite: the first pin ends up in the highest bit. Levels 1, 0,
  // 1 build up as 1, 2, 5. An empty array gives 0.
  if (jsvIsArray(pinVar)) {
    JsVarInt value = 0;
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, pinVar);
    while (jsvObjectIteratorHasValue(&it)) {
      Pin pin = jshGetPinFromVarAndUnLock(jsvObjectIteratorGetValue(&it));
      value = (value << 1) | (JsVarInt)jshPinInput(pin);
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
    return value;
  }
  if (jsvIsObject(pinVar)) {
    JsVar *read = jspGetNamedField(pinVar, "read", false);
    JsVarInt value = 0;
    // The script function's result is turned into an integer and released in one step; without a
    // read function an Error is raised and 0 returned.
    if (jsvIsFunction(read)) value = jsvGetIntegerAndUnLock(jspExecuteFunction(read, pinVar, 0, nullptr));
    else jsExceptionHere(JSET_ERROR, "Invalid pin!");
    jsvUnLock(read);
    return value;
  }
  return jshPinInput(jshGetPinFromVar(pinVar));
}

// Zero is a valid pulse time; negative times and NaN are not.
static bool validPulseTime(JsVarFloat time) {
  return !isnan(time) && time >= 0;
}

//@jsw function global digitalPulse pin,bool,jsvar -> void
void jswrap_io_digitalPulse(Pin pin, bool value, JsVar *times) {
  // A lone invalid time raises an Error, while an invalid time inside an array is skipped without
  // one.
  if (jsvIsNumeric(times)) {
    JsVarFloat time = jsvGetFloat(times);
    if (!validPulseTime(time)) {
      jsExceptionHere(JSET_ERROR, "Pulse Time given for digitalPulse is less than 0, or not a number");
      return;
    }
    jshPinPulse(pin, value, time);
  } else if (jsvIsIterable(times)) {
    JsvIterator it;
    jsvIteratorNew(&it, times, JSIF_EVERY_ARRAY_ELEMENT);
    while (jsvIteratorHasElement(&it)) {
      JsVarFloat time = jsvIteratorGetFloatValue(&it);
      if (validPulseTime(time)) jshPinPulse(pin, value, time);
      // The level flips for skipped entries too, so each entry's position decides its level.
      // Starting from true, [10, -1, 5] pulses true for 10, skips the false slot and pulses true
      // for 5.
      value = !value;
      jsvIteratorNext(&it);
    }
    jsvIteratorFree(&it);
  } else {
    jsExceptionHere(JSET_ERROR, "Expecting a number or array, got %t", times);
  }
}

//@jsw function global pinMode pin,jsvar,bool -> void
void jswrap_io_pinMode(Pin pin, JsVar *mode, bool automatic) {
  if (!jshIsPinValid(pin)) {
    jsExceptionHere(JSET_ERROR, "Invalid pin");
    return;
  }
  if (jsvIsString(mode)) {
    for (const auto &m : PIN_MODES) {
      if (jsvIsStringEqual(mode, m.name)) {
        // A mode set by name marks the pin as manual unless the caller asked for automatic;
        // shiftOut then leaves the state of a manual data pin alone.
        jshSetPinStateIsManual(pin, !automatic);
        jshPinSetState(pin, m.state);
        return;
      }
    }
  }
  // Reached when mode is missing, "auto" or unknown. The pin goes back to automatic handling
  // without its present state being changed here, and an unknown mode raises an Error as well.
  jshSetPinStateIsManual(pin, false);
  if (mode && !jsvIsStringEqual(mode, "auto")) jsExceptionHere(JSET_ERROR, "Unknown pin mode");
}

//@jsw function global getPinMode pin -> jsvar
JsVar *jswrap_io_getPinMode(Pin pin) {
  if (!jshIsPinValid(pin)) {
    jsExceptionHere(JSET_ERROR, "Invalid pin");
    return nullptr;
  }
  // The mask drops bits that do not belong to the mode, which would otherwise keep the state from
  // matching a row of PIN_MODES.
  JshPinState state = (JshPinState)(jshPinGetState(pin) & JSHPINSTATE_MASK);
  for (const auto &m : PIN_MODES)
    if (m.state == state) return jsvNewFromString(m.name);
  return nullptr;
}

//@jsw function global analogRead pin -> float
JsVarFloat jswrap_io_analogRead(Pin pin) {
  return jshPinAnalog(pin);
}

//@jsw function global analogWrite pin,float,jsvar -> void
void jswrap_io_analogWrite(Pin pin, JsVarFloat value, JsVar *options) {
  // A frequency of 0 stands for "not given": it is passed on when options is not an object, and
  // also when freq reads as NaN.
  JsVarFloat freq = 0;
  JshAnalogOutputFlags flags = JSAOF_NONE;
  if (jsvIsObject(options)) {
    freq = jsvGetFloatAndUnLock(jsvObjectGetChild(options, "freq", 0));
    if (isnan(freq)) freq = 0;
    // forceSoft is tested first, so it wins when both options are set.
    if (jsvGetBoolAndUnLock(jsvObjectGetChild(options, "forceSoft", 0))) flags = JSAOF_FORCE_SOFTWARE;
    else if (jsvGetBoolAndUnLock(jsvObjectGetChild(options, "soft", 0))) flags = JSAOF_ALLOW_SOFTWARE;
  }
  jshPinAnalogOutput(pin, value, freq, flags);
}

//@jsw function global shiftOut jsvar,jsvar,jsvar -> void
void jswrap_io_shiftOut(JsVar *pins, JsVar *options, JsVar *data) {
  Pin clk = PIN_UNDEFINED;
  bool clkPol = false;
  JsVarInt repeat = 1;
  // Each entry points at the local variable that receives the option, so the defaults set above
  // hold for options left out. The count passed below must match the number of entries.
  jsvConfigObject configs[] = {
      {"clk", JSV_PIN, &clk},
      {"clkPol", JSV_BOOLEAN, &clkPol},
      {"repeat", JSV_INTEGER, &repeat},
  };
  if (!jsvReadConfigObject(options, configs, 3)) return;
  // Zero and negative repeats count as one, so each data element is clocked out at least once.
  if (repeat < 1) repeat = 1;
  Pin dataPins[SHIFTOUT_MAX_PINS];
  int pinCount = 0;
  if (jsvIsArray(pins)) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, pins);
    while (jsvObjectIteratorHasValue(&it)) {
      // Tested before the store so that dataPins cannot overflow. The iterator must be freed here
      // because this path returns early.
      if (pinCount >= SHIFTOUT_MAX_PINS) {
        jsvObjectIteratorFree(&it);
        jsExceptionHere(JSET_ERROR, "Too many pins! %d Maximum.", SHIFTOUT_MAX_PINS);
        return;
      }
      dataPins[pinCount++] = jshGetPinFromVarAndUnLock(jsvObjectIteratorGetValue(&it));
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
  } else {
    dataPins[pinCount++] = jshGetPinFromVar(pins);
  }
  // Data pins in a manual mode, such as open drain, keep it; the clock pin below is made an output
  // regardless.
  for (int i = 0; i < pinCount; i++)
    if (jshIsPinValid(dataPins[i]) && !jshGetPinStateIsManual(dataPins[i])) jshPinSetState(dataPins[i], JSHPINSTATE_GPIO_OUT);
  if (jshIsPinValid(clk)) jshPinSetState(clk, JSHPINSTATE_GPIO_OUT);
  JsvIterator it;
  jsvIteratorNew(&it, data, JSIF_EVERY_ARRAY_ELEMENT);
  while (jsvIteratorHasElement(&it)) {
    // The value is read once per element and keeps shifting across the repeats, so each repeat
    // sends the next bits up. With two pins, repeat 2 and value 13, the second pin sends 1 then 1,
    // and the first sends 0 then 1.
    JsVarInt value = jsvIteratorGetIntegerValue(&it);
    for (JsVarInt r = 0; r < repeat; r++) {
      for (int i = pinCount - 1; i >= 0; i--) {
        if (jshIsPinValid(dataPins[i])) jshPinSetValue(dataPins[i], value & 1);
        // Shifts even when the pin is invalid, so an undefined entry uses up a bit and the other
        // pins keep their places.
        value >>= 1;
      }
      if (jshIsPinValid(clk)) {
        // The data levels are already set when the clock moves. It goes to clkPol and then to the
        // opposite level, where it rests; with the default of false each step ends in a rising
        // edge.
        jshPinSetValue(clk, clkPol);
        jshPinSetValue(clk, !clkPol);
      }
    }
    jsvIteratorNext(&it);
  }
  jsvIteratorFree(&it);
}

/* ------------------------------------------------------------- watches */

static bool readEdge(JsVar *edgeVar, JsVarInt *edge) {
  if (!edgeVar) {
    *edge = 0;
  } else if (jsvIsNumeric(edgeVar)) {
    // Read as a float so that only the sign matters: 0.5 means rising, where an integer conversion
    // would give 0. NaN falls through to 0, both edges.
    JsVarFloat f = jsvGetFloat(edgeVar);
    *edge = f > 0 ? 1 : f < 0 ? -1 : 0;
  } else if (jsvIsStringEqual(edgeVar, "rising")) {
    *edge = 1;
  } else if (jsvIsStringEqual(edgeVar, "falling")) {
    *edge = -1;
  } else if (jsvIsStringEqual(edgeVar, "both")) {
    *edge = 0;
  } else {
    // The caller must stop on false, since an exception is then pending and edge has not been set.
    jsExceptionHere(JSET_TYPEERROR, "'edge' in setWatch should be 1, -1, 0, 'rising', 'falling' or 'both'");
    return false;
  }
  return true;
}

//@jsw function global setWatch jsvar,pin,jsvar -> jsvar
JsVar *jswrap_interactive_setWatch(JsVar *func, Pin pin, JsVar *repeatOrObject) {
  if (!jshIsPinValid(pin)) {
    jsError("Invalid pin");
    return nullptr;
  }
  // A pin that is already watched skips the jshCanWatch test, because further watches on it share
  // the one hardware watch.
  if (!jsiIsWatchingPin(pin) && !jshCanWatch(pin)) {
    jsWarn("Unable to set watch. You may already have a watch on a pin with the same number (eg. A0 and B0),\n"
           "or this pin cannot be used with watch");
    return nullptr;
  }
  bool repeat = false;
  JsVarFloat debounce = 0;
  JsVarInt edge = 0;
  bool isIRQ = false;
  Pin dataPin = PIN_UNDEFINED;
  if (jsvIsObject(repeatOrObject)) {
    repeat = jsvGetBoolAndUnLock(jsvObjectGetChild(repeatOrObject, "repeat", 0));
    debounce = jsvGetFloatAndUnLock(jsvObjectGetChild(repeatOrObject, "debounce", 0));
    // NaN and negative times both turn debouncing off.
    if (isnan(debounce) || debounce < 0) debounce = 0;
    JsVar *edgeVar = jsvObjectGetChild(repeatOrObject, "edge", 0);
    bool edgeOk = readEdge(edgeVar, &edge);
    jsvUnLock(edgeVar);
    // Nothing has been allocated or switched on yet, so a bad edge can return without clean-up.
    if (!edgeOk) return nullptr;
    isIRQ = jsvGetBoolAndUnLock(jsvObjectGetChild(repeatOrObject, "irq", 0));
    dataPin = jshGetPinFromVarAndUnLock(jsvObjectGetChild(repeatOrObject, "data", 0));
  } else {
    // Anything other than an object is taken as the repeat flag itself.
    repeat = jsvGetBool(repeatOrObject);
  }
  if (!jsvIsFunction(func) && !jsvIsString(func)) {
    jsExceptionHere(JSET_ERROR, "Function or String not supplied!");
    return nullptr;
  }
  // The record holds only what differs from the defaults: no "recur" means one-shot, no "debounce"
  // means none, and no "edge" means both edges. The debounce time is stored in system time units,
  // not milliseconds.
  JsVar *watch = jsvNewObject();
  if (!watch) return nullptr;
  jsvObjectSetChildAndUnLock(watch, "pin", jsvNewFromPin(pin));
  if (repeat) jsvObjectSetChildAndUnLock(watch, "recur", jsvNewFromBool(true));
  if (debounce > 0)
    jsvObjectSetChildAndUnLock(watch, "debounce", jsvNewFromInteger((JsVarInt)jshGetTimeFromMilliseconds(debounce)));
  if (edge) jsvObjectSetChildAndUnLock(watch, "edge", jsvNewFromInteger(edge));
  // The callback still belongs to the caller, so it is stored without being unlocked, unlike the
  // values created above.
  jsvObjectSetChild(watch, "callback", func);

  // Only the first watch on a pin turns the hardware watch on. This is asked before the new record
  // joins the list, just as clearWatch asks after taking one out.
  if (!jsiIsWatchingPin(pin)) {
    IOEventFlags channel = jshPinWatch(pin, true);
    if (channel != EV_NONE) {
      jshSetEventCallback(channel, nullptr);
      if (jshIsPinValid(dataPin)) jshSetEventDataPin(channel, dataPin);
      // Both branches raise an Error, but the function carries on, so the watch is still stored as
      // an ordinary one.
      if (isIRQ) {
        if (jshIsPinValid(dataPin)) jsExceptionHere(JSET_ERROR, "Can't have a data pin and irq:true");
        else jsExceptionHere(JSET_ERROR, "irq=true set, but function is not a native function");
      }
    }
  } else if (isIRQ) {
    jsExceptionHere(JSET_ERROR, "irq=true set, but watch is already used");
  }

  JsVar *watches = jsvObjectGetChild(execInfo.hiddenRoot, "watches", JSV_ARRAY);
  // The id is the new entry's index, one less than the value returned. A result of 0, or a missing
  // list, gives -1, and the caller gets undefined instead of an id.
  JsVarInt id = watches ? jsvArrayAddToEnd(watches, watch, 1) - 1 : -1;
  jsvUnLock2(watches, watch);
  jsiTimersChanged();
  return id >= 0 ? jsvNewFromInteger(id) : nullptr;
}

//@jsw function global clearWatch argarray -> void
void jswrap_interactive_clearWatch(JsVar *idVarArr) {
  JsVar *watches = jsvObjectGetChild(execInfo.hiddenRoot, "watches", JSV_ARRAY);
  if (!watches) return;
  if (jsvGetArrayLength(idVarArr) == 0) {
    // Must come before the list is emptied, because the pin of each watch is recorded only in its
    // entry.
    jsiSetWatchedPins(false);
    jsvRemoveAllChildren(watches);
  } else {
    JsVar *id = jsvGetArrayItem(idVarArr, 0);
    // An argument that was passed but cannot be an id ends in the "Unknown Watch" error; only a
    // call with no arguments at all clears everything.
    JsVar *watchName = jsvIsBasic(id) ? jsvFindChildFromVar(watches, id, false) : nullptr;
    jsvUnLock(id);
    if (!watchName) {
      jsvUnLock(watches);
      jsExceptionHere(JSET_ERROR, "Unknown Watch");
      return;
    }
    JsVar *watch = jsvSkipName(watchName);
    // The pin has to be read before the entry is removed, as it is needed afterwards to decide
    // about the hardware watch.
    Pin pin = jshGetPinFromVarAndUnLock(jsvObjectGetChild(watch, "pin", 0));
    jsvUnLock(watch);
    jsvRemoveChild(watches, watchName);
    jsvUnLock(watchName);
    // The hardware watch stays on while another entry still uses the same pin.
    if (!jsiIsWatchingPin(pin)) jshPinWatch(pin, false);
  }
  jsvUnLock(watches);
  jsiTimersChanged();
}

/* ----------------------------------------------------------- peek, poke */

/* Board addresses only (jshmemory.h). */
static bool memoryRead(size_t addr, unsigned size, uint32_t *value) {
  // Zeroed so that a short read leaves the upper bytes 0. The bytes are joined lowest first: 0x34,
  // 0x12 with size 2 gives 0x1234.
  unsigned char bytes[4] = {0};
  // The range test comes before the cast, since a wider address cut to 32 bits could land on a
  // valid one.
  if (addr > UINT32_MAX || !jshMemoryRead((uint32_t)addr, bytes, size)) return false;
  *value = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
  return true;
}

// Splits the value lowest byte first and writes only the first size bytes, so a 16-bit write of
// 0x12345678 stores 0x78, 0x56 and drops the rest.
static bool memoryWrite(size_t addr, unsigned size, uint32_t value) {
  unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                            (unsigned char)(value >> 24)};
  return addr <= UINT32_MAX && jshMemoryWrite((uint32_t)addr, bytes, size);
}

// Callers pass the address after flash mapping, so the one shown can differ from the one the
// script gave.
static void badAddress(size_t addr) {
  jsExceptionHere(JSET_ERROR, "Address 0x%x is not readable or writable here", (JsVarInt)addr);
}

// A single 32-bit value is returned as signed, so 0xFFFFFFFF reads as -1; 8-bit and 16-bit values
// are never negative.
static JsVar *peekValue(uint32_t value, unsigned size) {
  if (size == 4) return jsvNewFromLongInteger((long long)(int32_t)value);
  return jsvNewFromInteger((JsVarInt)value);
}

static JsVar *peek(JsVarInt addr, JsVarInt count, unsigned size) {
  // The cast to 32 bits comes first so that a negative script integer does not sign-extend into a
  // 64-bit address: -1 becomes 0xFFFFFFFF.
  size_t a = jshFlashGetMemMapAddress((size_t)(uint32_t)addr);
  // Any count below 2, including zero and negative ones, gives a plain number instead of an array.
  if (count < 2) {
    uint32_t value;
    if (!memoryRead(a, size, &value)) {
      badAddress(a);
      return nullptr;
    }
    return peekValue(value, size);
  }
  JsVarDataArrayBufferViewType type = size == 1 ? ARRAYBUFFERVIEW_UINT8
                                      : size == 2 ? ARRAYBUFFERVIEW_UINT16
                                                  : ARRAYBUFFERVIEW_UINT32;
  JsVar *arr = jsvNewTypedArray(type, count);
  if (!arr) return nullptr;
  for (JsVarInt i = 0; i < count; i++) {
    uint32_t value;
    // One unreadable element fails the whole call: the partly filled array is released and an
    // Error raised.
    if (!memoryRead(a + (size_t)i * size, size, &value)) {
      badAddress(a + (size_t)i * size);
      jsvUnLock(arr);
      return nullptr;
    }
    // Made from the unsigned value, so unlike the single-value form, 0xFFFFFFFF is passed on as
    // 4294967295.
    JsVar *element = jsvNewFromLongInteger(value);
    jsvArrayBufferSet(arr, (size_t)i, element);
    jsvUnLock(element);
  }
  return arr;
}

// Writes one number, or each element of an iterable at consecutive addresses: 16-bit elements go
// to a, a + 2, a + 4. Data that is neither numeric nor iterable writes nothing and raises no
// Error.
static void poke(JsVarInt addr, JsVar *data, unsigned size) {
  size_t a = jshFlashGetMemMapAddress((size_t)(uint32_t)addr);
  if (jsvIsNumeric(data)) {
    if (!memoryWrite(a, size, (uint32_t)jsvGetInteger(data))) badAddress(a);
  } else if (jsvIsIterable(data)) {
    JsvIterator it;
    jsvIteratorNew(&it, data, JSIF_EVERY_ARRAY_ELEMENT);
    while (jsvIteratorHasElement(&it)) {
      // Stops at the first address that fails, with one Error; the elements before it stay
      // written.
      if (!memoryWrite(a, size, (uint32_t)jsvIteratorGetIntegerValue(&it))) {
        badAddress(a);
        break;
      }
      a += size;
      jsvIteratorNext(&it);
    }
    jsvIteratorFree(&it);
  }
}

//@jsw function global peek8 int,int -> jsvar
JsVar *jswrap_io_peek8(JsVarInt addr, JsVarInt count) {
  return peek(addr, count, 1);
}

//@jsw function global peek16 int,int -> jsvar
JsVar *jswrap_io_peek16(JsVarInt addr, JsVarInt count) {
  return peek(addr, count, 2);
}

//@jsw function global peek32 int,int -> jsvar
JsVar *jswrap_io_peek32(JsVarInt addr, JsVarInt count) {
  return peek(addr, count, 4);
}

//@jsw function global poke8 int,jsvar -> void
void jswrap_io_poke8(JsVarInt addr, JsVar *data) {
  poke(addr, data, 1);
}

//@jsw function global poke16 int,jsvar -> void
void jswrap_io_poke16(JsVarInt addr, JsVar *data) {
  poke(addr, data, 2);
}

//@jsw function global poke32 int,jsvar -> void
void jswrap_io_poke32(JsVarInt addr, JsVar *data) {
  poke(addr, data, 4);
}

/* ---------------------------------------------------------------- Pin */

//@jsw constructor Pin Pin jsvar -> jsvar
JsVar *jswrap_pin_constructor(JsVar *val) {
  Pin pin = jshGetPinFromVar(val);
  // A value that names no pin gives undefined, not a Pin object holding an invalid pin.
  if (!jshIsPinValid(pin)) return nullptr;
  return jsvNewFromPin(pin);
}

// Does not check the pin, so callers that index pinInfo or use the pin's state must test it with
// jshIsPinValid first.
static Pin thisPin(JsVar *parent) {
  return jshGetPinFromVar(parent);
}

//@jsw method Pin read this -> bool
bool jswrap_pin_read(JsVar *parent) {
  return jshPinInput(thisPin(parent));
}

//@jsw method Pin set this -> void
void jswrap_pin_set(JsVar *parent) {
  jshPinOutput(thisPin(parent), 1);
}

//@jsw method Pin reset this -> void
void jswrap_pin_reset(JsVar *parent) {
  jshPinOutput(thisPin(parent), 0);
}

//@jsw method Pin write this,bool -> void
void jswrap_pin_write(JsVar *parent, bool value) {
  jshPinOutput(thisPin(parent), value);
}

/* The pin becomes an output now, so the timed write only changes its level. */
//@jsw method Pin writeAtTime this,bool,float -> void
void jswrap_pin_writeAtTime(JsVar *parent, bool value, JsVarFloat time) {
  Pin pin = thisPin(parent);
  if (!jshIsPinValid(pin)) {
    jsExceptionHere(JSET_ERROR, "Invalid pin!");
    return;
  }
  // A pin that is already some kind of output, such as open drain, keeps its mode.
  if (!jshPinStateIsOutput(jshPinGetState(pin))) jshPinSetState(pin, JSHPINSTATE_GPIO_OUT);
  // The script gives seconds, so 0.5 becomes 500 ms before conversion to system time. The address
  // of pin and the count 1 form a one-pin list.
  jstPinOutputAtTime(jshGetTimeFromMilliseconds(time * 1000), &pin, 1, value);
}

//@jsw method Pin getMode this -> jsvar
JsVar *jswrap_pin_getMode(JsVar *parent) {
  return jswrap_io_getPinMode(thisPin(parent));
}

//@jsw method Pin mode this,jsvar -> void
void jswrap_pin_mode(JsVar *parent, JsVar *mode) {
  // Passing false for automatic makes a named mode manual; "auto" or no mode still hands the pin
  // back to automatic handling.
  jswrap_io_pinMode(thisPin(parent), mode, false);
}

//@jsw method Pin toggle this -> bool
bool jswrap_pin_toggle(JsVar *parent) {
  Pin pin = thisPin(parent);
  if (!jshIsPinValid(pin)) return false;
  // The present level comes from the "on" bit of the pin's state, not from jshPinInput as in read.
  // The new level is returned, and an invalid pin gives false without an Error.
  bool on = !(jshPinGetState(pin) & JSHPINSTATE_PIN_IS_ON);
  jshPinOutput(pin, on);
  return on;
}

//@jsw method Pin getInfo this -> jsvar
JsVar *jswrap_pin_getInfo(JsVar *parent) {
  Pin pin = thisPin(parent);
  if (!jshIsPinValid(pin)) return nullptr;
  // Indexing the table is valid only after the check above.
  const JshPinInfo *inf = &pinInfo[pin];
  JsVar *obj = jsvNewObject();
  if (!obj) return nullptr;
  // Turns the port number into a letter by its distance from JSH_PORTA: two places after it gives
  // "C". The mask removes any other bits first.
  char port[2] = {(char)('A' + (inf->port & JSH_PORT_MASK) - JSH_PORTA), 0};
  jsvObjectSetChildAndUnLock(obj, "port", jsvNewFromString(port));
  jsvObjectSetChildAndUnLock(obj, "num", jsvNewFromInteger(inf->pin));
  // The whole field is compared before masking, and a pin with no analog input gets no "channel"
  // at all.
  if (inf->analog != JSH_ANALOG_NONE)
    jsvObjectSetChildAndUnLock(obj, "channel", jsvNewFromInteger(inf->analog & JSH_ANALOG_CH_MASK));
  JsVar *funcs = jsvNewObject();
  if (funcs) {
    // Only the first function slot is reported, so "functions" has at most one entry and is an
    // empty object when the slot is 0.
    JshPinFunction f = inf->functions[0];
    if (f) {
      char device[16], role[16];
      // The function is turned into text twice: device with its number becomes the key in
      // "functions", and the role alone becomes the entry's "type".
      jshPinFunctionToString(f, (JshPinFunctionToStringFlags)(JSPFTS_DEVICE | JSPFTS_DEVICE_NUMBER), device,
                             sizeof(device));
      jshPinFunctionToString(f, JSPFTS_TYPE, role, sizeof(role));
      JsVar *entry = jsvNewObject();
      if (entry) {
        jsvObjectSetChildAndUnLock(entry, "type", jsvNewFromString(role));
        jsvObjectSetChildAndUnLock(entry, "af", jsvNewFromInteger(f & JSH_MASK_AF));
        // Hands over the lock on entry, so it must not be used after this; the same goes for funcs
        // below.
        jsvObjectSetChildAndUnLock(funcs, device, entry);
      }
    }
    jsvObjectSetChildAndUnLock(obj, "functions", funcs);
  }
  return obj;
}
