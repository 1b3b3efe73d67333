/*
 * The OneWire class: a 1-Wire bus bit-banged on one GPIO pin, with reset
 * and presence, byte transfer, ROM selection and the ROM search.
 *
 * Invariants: the bus pin is only pulled low or released (open drain);
 * everything travels least significant bit first; every operation reads
 * "pin" afresh and does nothing on an object without a valid one.
 */
#include "jshardware.h"
#include "jsparse.h"
#include "jspin.h"
#include "jsvariterator.h"
#include "jswrapper.h"

#define ONEWIRE_SEARCH_ROM 0xF0
#define ONEWIRE_MATCH_ROM 0x55
#define ONEWIRE_SKIP_ROM 0xCC

static Pin busPin(JsVar *parent) {
  Pin pin = jshGetPinFromVarAndUnLock(jsvObjectGetChild(parent, "pin", 0));
  if (jshIsPinValid(pin)) jshPinSetState(pin, JSHPINSTATE_GPIO_OUT_OPENDRAIN_PULLUP);
  return pin;
}

static void lowFor(Pin pin, int lowUs, int highUs) {
  jshInterruptOff();
  jshPinSetValue(pin, false);
  jshDelayMicroseconds(lowUs);
  jshPinSetValue(pin, true);
  jshInterruptOn();
  jshDelayMicroseconds(highUs);
}

static bool busReset(Pin pin) {
  lowFor(pin, 500, 80);
  bool present = !jshPinGetValue(pin);
  jshDelayMicroseconds(420);
  return present;
}

static void writeBit(Pin pin, bool bit) {
  if (bit)
    lowFor(pin, 10, 55);
  else
    lowFor(pin, 65, 5);
}

static bool readBit(Pin pin) {
  lowFor(pin, 3, 10);
  bool bit = jshPinGetValue(pin);
  jshDelayMicroseconds(53);
  return bit;
}

static void writeBits(Pin pin, uint64_t data, int bits) {
  for (int i = 0; i < bits; i++) writeBit(pin, (data >> i) & 1);
}

static unsigned char readByte(Pin pin) {
  unsigned char byte = 0;
  for (int i = 0; i < 8; i++)
    if (readBit(pin)) byte |= (unsigned char)(1 << i);
  return byte;
}

//@jsw constructor OneWire OneWire pin -> jsvar
JsVar *jswrap_onewire_constructor(Pin pin) {
  JsVar *ow = jspNewObject(0, "OneWire");
  if (ow) jsvObjectSetChildAndUnLock(ow, "pin", jsvNewFromPin(pin));
  return ow;
}

//@jsw method OneWire reset this -> bool
bool jswrap_onewire_reset(JsVar *parent) {
  Pin pin = busPin(parent);
  return jshIsPinValid(pin) && busReset(pin);
}

//@jsw method OneWire skip this -> void
void jswrap_onewire_skip(JsVar *parent) {
  Pin pin = busPin(parent);
  if (jshIsPinValid(pin)) writeBits(pin, ONEWIRE_SKIP_ROM, 8);
}

//@jsw method OneWire select this,jsvar -> void
void jswrap_onewire_select(JsVar *parent, JsVar *rom) {
  Pin pin = busPin(parent);
  if (!jshIsPinValid(pin)) return;
  if (!jsvIsString(rom) || jsvGetStringLength(rom) != 16) {
    jsExceptionHere(JSET_TYPEERROR, "Invalid OneWire device address %q", rom);
    return;
  }
  char text[17];
  jsvGetString(rom, text, sizeof(text));
  uint64_t code = 0;
  for (int i = 0; i < 8; i++) {
    char pair[3] = {text[i * 2], text[i * 2 + 1], 0};
    code |= (uint64_t)(stringToIntWithRadix(pair, 16, nullptr, nullptr) & 255) << (i * 8);
  }
  busReset(pin);
  writeBits(pin, ONEWIRE_MATCH_ROM, 8);
  writeBits(pin, code, 64);
}

static void writeByteCb(int item, void *userData) {
  writeBits(*(Pin *)userData, (uint64_t)(item & 255), 8);
}

//@jsw method OneWire write this,jsvar,bool -> void
void jswrap_onewire_write(JsVar *parent, JsVar *data, bool leavePowerOn) {
  Pin pin = busPin(parent);
  if (!jshIsPinValid(pin)) return;
  jsvIterateCallback(data, writeByteCb, &pin);
  if (leavePowerOn) {
    jshPinSetState(pin, JSHPINSTATE_GPIO_OUT);
    jshPinSetValue(pin, true);
  } else {
    jshPinSetState(pin, JSHPINSTATE_GPIO_IN);
    jshPinSetValue(pin, true);
  }
}

//@jsw method OneWire read this,jsvar -> jsvar
JsVar *jswrap_onewire_read(JsVar *parent, JsVar *count) {
  Pin pin = busPin(parent);
  if (!jshIsPinValid(pin)) return nullptr;
  if (!jsvIsNumeric(count)) return jsvNewFromInteger(readByte(pin));
  JsVarInt n = jsvGetInteger(count);
  JsVar *arr = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, n < 0 ? 0 : n);
  if (!arr) return nullptr;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, arr, 0);
  while (jsvArrayBufferIteratorHasElement(&it)) {
    jsvArrayBufferIteratorSetByteValue(&it, (char)readByte(pin));
    jsvArrayBufferIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&it);
  return arr;
}

/* One pass of the ROM search; false when no whole ROM came back. */
static bool searchPass(Pin pin, int command, unsigned char rom[8], int lastDiscrepancy, int *lastZero) {
  if (!busReset(pin)) return false;
  writeBits(pin, (uint64_t)command, 8);
  *lastZero = 0;
  for (int bitNumber = 1; bitNumber <= 64; bitNumber++) {
    int byte = (bitNumber - 1) / 8;
    unsigned char mask = (unsigned char)(1 << ((bitNumber - 1) % 8));
    bool bit = readBit(pin), complement = readBit(pin);
    if (bit && complement) return false;
    bool chosen;
    if (bit != complement) {
      chosen = bit;
    } else {
      if (bitNumber < lastDiscrepancy)
        chosen = (rom[byte] & mask) != 0;
      else
        chosen = bitNumber == lastDiscrepancy;
      if (!chosen) *lastZero = bitNumber;
    }
    if (chosen)
      rom[byte] |= mask;
    else
      rom[byte] &= (unsigned char)~mask;
    writeBit(pin, chosen);
  }
  return rom[0] != 0;
}

//@jsw method OneWire search this,int -> jsvar
JsVar *jswrap_onewire_search(JsVar *parent, JsVarInt command) {
  JsVar *result = jsvNewEmptyArray();
  Pin pin = busPin(parent);
  if (!result || !jshIsPinValid(pin)) return result;
  int searchCommand = command >= 1 && command <= 255 ? (int)command : ONEWIRE_SEARCH_ROM;
  unsigned char rom[8] = {0};
  int lastDiscrepancy = 0;
  for (;;) {
    int lastZero;
    if (!searchPass(pin, searchCommand, rom, lastDiscrepancy, &lastZero)) break;
    char text[17];
    for (int i = 0; i < 8; i++) snprintf(text + i * 2, 3, "%02x", rom[i]);
    jsvArrayPushAndUnLock(result, jsvNewFromString(text));
    if (!lastZero || jspIsInterrupted()) break;
    lastDiscrepancy = lastZero;
  }
  return result;
}
