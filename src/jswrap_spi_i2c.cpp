/*
 * The SPI and I2C classes: the built-in SPI1 (a device file) and I2C1 (absent
 * on this board), and software buses on GPIO pins made with `new`.
 *
 * Invariants: "_options" is the whole configuration, read back for every
 * transfer; a software I2C bus keeps "started" between transfers so a
 * transfer without stop is followed by a repeated start.
 */
#include "jsflash.h"
#include "jshardware.h"
#include "jsi2c.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jsspi.h"
#include "jsvariterator.h"
#include "jswrapper.h"

/* A Uint8Array holding bytes[0..n). */
static JsVar *newUint8Array(const unsigned char *bytes, int n) {
  JsVar *arr = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, n);
  if (!arr) return nullptr;
  JsvArrayBufferIterator it;
  jsvArrayBufferIteratorNew(&it, arr, 0);
  // The loop stops at whichever ends first, n or the array, so it cannot write past the elements
  // that were allocated.
  for (int i = 0; i < n && jsvArrayBufferIteratorHasElement(&it); i++) {
    jsvArrayBufferIteratorSetByteValue(&it, (char)bytes[i]);
    jsvArrayBufferIteratorNext(&it);
  }
  jsvArrayBufferIteratorFree(&it);
  return arr;
}

// Anything that is not an object removes the member, so a setup call without options also forgets
// the configuration of an earlier one.
static void storeOptions(JsVar *parent, JsVar *options) {
  jsvObjectSetOrRemoveChild(parent, "_options", jsvIsObject(options) ? options : nullptr);
}

/* ------------------------------------------------------------------ SPI */

//@jsw constructor SPI SPI - -> jsvar
JsVar *jswrap_spi_constructor() {
  return jspNewObject(0, "SPI");
}

//@jsw static SPI find pin -> jsvar
JsVar *jswrap_spi_find(Pin pin) {
  return jshGetDeviceObjectFor(JSH_SPI1, JSH_SPIMAX, pin);
}

//@jsw method SPI setup this,jsvar -> void
void jswrap_spi_setup(JsVar *parent, JsVar *options) {
  JshSPIInfo inf;
  // Bad options leave here before a pin, the device or the stored configuration has changed, so
  // the previous set-up stays in force.
  if (!jsspiPopulateSPIInfo(&inf, options)) return;
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  if (device == EV_SPI1) {
    if (jsvIsObject(options)) jsvObjectSetChildAndUnLock(parent, "path", jsvObjectGetChild(options, "path", 0));
    jshSPISetup(device, &inf);
  } else if (device == EV_NONE) {
    // With no device behind the object the pins are driven directly, and each one may be left out:
    // a bus without MISO only sends, one without MOSI only receives.
    if (jshIsPinValid(inf.pinSCK)) jshPinSetState(inf.pinSCK, JSHPINSTATE_GPIO_OUT);
    if (jshIsPinValid(inf.pinMOSI)) jshPinSetState(inf.pinMOSI, JSHPINSTATE_GPIO_OUT);
    if (jshIsPinValid(inf.pinMISO)) jshPinSetState(inf.pinMISO, JSHPINSTATE_GPIO_IN);
  }
  storeOptions(parent, options);
}

// State of one transfer, passed as userData through the iteration callbacks. The counters and
// "out" serve sendBytes and its callback only; "out" must be opened there before storeReply may
// run.
typedef struct {
  spi_sender send;
  spi_sender_data data;
  int sent, received;
  JsvArrayBufferIterator out;
} SpiTransfer;

// Stores a reply at the next free element. A negative reply means that none has arrived yet, so
// the position stays put and later replies still land in the order they came in.
static void storeReply(SpiTransfer *t, int reply) {
  if (reply < 0) return;
  jsvArrayBufferIteratorSetByteValue(&t->out, (char)reply);
  jsvArrayBufferIteratorNext(&t->out);
  t->received++;
}

static void sendAndStore(int item, void *userData) {
  SpiTransfer *t = (SpiTransfer *)userData;
  if (jspIsInterrupted()) return;
  // Counted even when the reply is late: the gap between sent and received tells sendBytes how
  // many replies are still to be collected.
  t->sent++;
  storeReply(t, t->send(item & 255, &t->data));
}

// Sends one number and returns its reply as a number. Since -1 asks the sender for an outstanding
// reply instead of sending, a negative value goes out as 0.
static JsVar *sendNumber(SpiTransfer *t, JsVar *data) {
  int value = (int)jsvGetInteger(data);
  int reply = t->send(value < 0 ? 0 : value, &t->data);
  if (reply < 0) reply = t->send(-1, &t->data);
  return jsvNewFromInteger(reply);
}

static JsVar *sendString(SpiTransfer *t, JsVar *data) {
  JsVar *result = jsvNewFromEmptyString();
  if (!result) return nullptr;
  // Counts replies that lag behind their characters. If the first of three characters gets no
  // reply at once and the other two calls return one each, pending ends at 1 and one more call
  // after the loop fetches the last reply.
  int pending = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, data, 0);
  while (jsvStringIteratorHasChar(&it) && !jspIsInterrupted()) {
    // The cast keeps characters from 128 up positive; as a signed char, 255 would become -1 and be
    // taken for a request to collect a reply.
    int reply = t->send((unsigned char)jsvStringIteratorGetChar(&it), &t->data);
    if (reply >= 0)
      jsvAppendCharacter(result, (char)reply);
    else
      pending++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  for (; pending > 0 && !jspIsInterrupted(); pending--) jsvAppendCharacter(result, (char)t->send(-1, &t->data));
  return result;
}

// Sends every byte of the data and returns the replies in a Uint8Array of the same count. The data
// is walked twice, first to size the result and then to send.
static JsVar *sendBytes(SpiTransfer *t, JsVar *data) {
  int count = jsvIterateCallbackCount(data);
  JsVar *result = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, count < 0 ? 0 : count);
  if (!result) return nullptr;
  jsvArrayBufferIteratorNew(&t->out, result, 0);
  jsvIterateCallback(data, sendAndStore, t);
  // Collects late replies. With three bytes sent and two replies stored, it asks once more and
  // ends at received 3.
  while (t->received < t->sent && !jspIsInterrupted()) {
    int reply = t->send(-1, &t->data);
    // Without this exit a sender that has nothing more to give would keep the loop running until
    // an interrupt.
    if (reply < 0) break;
    storeReply(t, reply);
  }
  jsvArrayBufferIteratorFree(&t->out);
  return result;
}

//@jsw method SPI send this,jsvar,pin -> jsvar
JsVar *jswrap_spi_send(JsVar *parent, JsVar *data, Pin nss) {
  SpiTransfer t = {};
  if (!jsspiGetSendFunction(parent, &t.send, &t.data)) return nullptr;
  // Replies are needed here, and an earlier write or bit pattern transfer leaves receiving
  // switched off on the built-in port.
  if (t.data.device == EV_SPI1) jshSPISetReceive(true);
  // The select pin is active low and stays low across the whole transfer, late replies included.
  if (jshIsPinValid(nss)) jshPinOutput(nss, false);
  JsVar *result;
  if (jsvIsNumeric(data) || jsvIsBoolean(data))
    result = sendNumber(&t, data);
  else if (jsvIsString(data))
    result = sendString(&t, data);
  else
    result = sendBytes(&t, data);
  if (jshIsPinValid(nss)) jshPinOutput(nss, true);
  return result;
}

static void sendOnly(int item, void *userData) {
  SpiTransfer *t = (SpiTransfer *)userData;
  if (!jspIsInterrupted()) t->send(item & 255, &t->data);
}

//@jsw method SPI write this,argarray -> void
void jswrap_spi_write(JsVar *parent, JsVar *args) {
  SpiTransfer t = {};
  if (!jsspiGetSendFunction(parent, &t.send, &t.data)) return;
  Pin nss = PIN_UNDEFINED;
  JsVar *last = jsvGetArrayLength(args) > 0 ? jsvGetArrayItem(args, jsvGetArrayLength(args) - 1) : nullptr;
  // A trailing pin value is the select pin, not data. It is taken off the argument array so that
  // it is not sent as a byte; the lock held in "last" is separate from the one the pop returns,
  // hence two unlocks.
  if (jsvIsPin(last)) {
    nss = jshGetPinFromVar(last);
    jsvUnLock(jsvArrayPop(args));
  }
  jsvUnLock(last);
  if (t.data.device == EV_SPI1) jshSPISetReceive(false);
  if (jshIsPinValid(nss)) jshPinOutput(nss, false);
  jsvIterateCallback(args, sendOnly, &t);
  // Sending may return before the last byte has left the port; raising the select pin without this
  // wait could cut that byte off.
  if (t.data.device == EV_SPI1) jshSPIWait(t.data.device);
  if (jshIsPinValid(nss)) jshPinOutput(nss, true);
}

typedef struct {
  IOEventFlags device;
  int bit0, bit1;
  void (*send)(IOEventFlags, unsigned char, int, int);
} PatternTransfer;

static void sendPattern(int item, void *userData) {
  PatternTransfer *t = (PatternTransfer *)userData;
  t->send(t->device, (unsigned char)item, t->bit0, t->bit1);
}

static void sendBitPatterns(JsVar *parent, JsVar *data, int bit0, int bit1, Pin nss, bool eightBit) {
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  if (device != EV_SPI1) {
    jsExceptionHere(JSET_ERROR, eightBit ? "SPI.send8bit only works on hardware SPI"
                                         : "SPI.send4bit only works on hardware SPI");
    return;
  }
  // The defaults apply only when both patterns are zero, so a pair such as 0 and 5 is used as
  // given.
  if (!bit0 && !bit1) {
    bit0 = eightBit ? 3 : 1;
    bit1 = eightBit ? 15 : 3;
  }
  // The port is in 16 bit mode only for this transfer. Every path below, the error for unsuitable
  // data included, must reach the end of the function, where the mode is put back.
  jshSPISet16(device, true);
  // A port that was never set up, with neither an open device file nor an initialised device, gets
  // the default settings here.
  if (jshGetDeviceFile(device) <= 0 && !jshIsDeviceInitialised(device)) {
    JshSPIInfo inf;
    jshSPIInitInfo(&inf);
    jshSPISetup(device, &inf);
  }
  jshSPISetReceive(false);
  if (jshIsPinValid(nss)) jshPinOutput(nss, false);
  PatternTransfer t = {device, bit0, bit1, eightBit ? jsspiSend8bit : jsspiSend4bit};
  if (jsvIsNumeric(data)) {
    sendPattern((int)jsvGetInteger(data), &t);
  } else if (jsvIsIterable(data)) {
    // Keeps interrupt handlers from opening gaps between the patterns. Interrupts stay off for the
    // whole iteration, so long data delays them accordingly.
    jshInterruptOff();
    jsvIterateCallback(data, sendPattern, &t);
    jshInterruptOn();
  } else {
    jsExceptionHere(JSET_ERROR, "Variable type %t not suited to transmit operation", data);
  }
  jshSPIWait(device);
  if (jshIsPinValid(nss)) jshPinOutput(nss, true);
  jshSPISet16(device, false);
}

//@jsw method SPI send4bit this,jsvar,int,int,pin -> void
void jswrap_spi_send4bit(JsVar *parent, JsVar *data, JsVarInt bit0, JsVarInt bit1, Pin nss) {
  sendBitPatterns(parent, data, (int)bit0, (int)bit1, nss, false);
}

//@jsw method SPI send8bit this,jsvar,int,int,pin -> void
void jswrap_spi_send8bit(JsVar *parent, JsVar *data, JsVarInt bit0, JsVarInt bit1, Pin nss) {
  sendBitPatterns(parent, data, (int)bit0, (int)bit1, nss, true);
}

/* ------------------------------------------------------------------ I2C */

//@jsw constructor I2C I2C - -> jsvar
JsVar *jswrap_i2c_constructor() {
  return jspNewObject(0, "I2C");
}

//@jsw static I2C find pin -> jsvar
JsVar *jswrap_i2c_find(Pin pin) {
  return jshGetDeviceObjectFor(JSH_I2C1, JSH_I2CMAX, pin);
}

//@jsw method I2C setup this,jsvar -> void
void jswrap_i2c_setup(JsVar *parent, JsVar *options) {
  JshI2CInfo inf;
  if (!jsi2cPopulateI2CInfo(&inf, options)) return;
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  if (device == EV_I2C1) {
    jshI2CSetup(device, &inf);
  } else if (device == EV_NONE) {
    Pin pins[] = {inf.pinSCL, inf.pinSDA};
    for (Pin pin : pins) {
      if (!jshIsPinValid(pin)) continue;
      // Both lines idle high. Setting the level before the mode keeps the pin from pulling the
      // line low as it becomes an output, which a device could read as a start; the second call
      // makes the level hold after the mode change.
      jshPinSetValue(pin, true);
      jshPinSetState(pin, JSHPINSTATE_GPIO_OUT_OPENDRAIN_PULLUP);
      jshPinSetValue(pin, true);
    }
  }
  storeOptions(parent, options);
}

/* The address and whether to end with a stop, from a number or {address, stop}. */
static unsigned char addressFrom(JsVar *addressVar, bool *sendStop) {
  *sendStop = true;
  if (!jsvIsObject(addressVar)) return (unsigned char)jsvGetInteger(addressVar);
  JsVar *stop = jsvObjectGetChild(addressVar, "stop", 0);
  // A stop is sent unless the object says otherwise: {address: 80} ends with one, {address: 80,
  // stop: false} keeps the bus claimed for the next transfer.
  if (stop) *sendStop = jsvGetBool(stop);
  jsvUnLock(stop);
  return (unsigned char)jsvGetIntegerAndUnLock(jsvObjectGetChild(addressVar, "address", 0));
}

/* Settings of a software bus, "started" included; false for a bad set-up. */
static bool softwareBus(JsVar *parent, JshI2CInfo *inf) {
  JsVar *options = jsvObjectGetChild(parent, "_options", 0);
  bool ok = jsi2cPopulateI2CInfo(inf, options);
  jsvUnLock(options);
  // Loaded after the options have filled the structure, so the bus state kept on the object is the
  // one that counts.
  inf->started = jsvGetBoolAndUnLock(jsvObjectGetChild(parent, "started", 0));
  return ok;
}

//@jsw method I2C writeTo this,jsvar,argarray -> void
void jswrap_i2c_writeTo(JsVar *parent, JsVar *addressVar, JsVar *args) {
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  bool sendStop;
  unsigned char address = addressFrom(addressVar, &sendStop);
  jsfWithDataBytes(args, [&](const uint8_t *bytes, size_t length) {
    // Empty data causes no bus traffic and leaves "started" as it was.
    if (!length) return;
    if (device == EV_I2C1) {
      jshI2CWrite(device, address, (int)length, bytes, sendStop);
    } else if (device == EV_NONE) {
      JshI2CInfo inf;
      if (!softwareBus(parent, &inf)) return;
      jsi2cWrite(&inf, address, (int)length, bytes, sendStop);
      // Carries the bus state to the next call. After a write with stop false, a following
      // readFrom loads it and begins with a repeated start.
      jsvObjectSetChildAndUnLock(parent, "started", jsvNewFromBool(inf.started));
    }
  });
}

//@jsw method I2C readFrom this,jsvar,int -> jsvar
JsVar *jswrap_i2c_readFrom(JsVar *parent, JsVar *addressVar, JsVarInt quantity) {
  if (quantity <= 0) return nullptr;
  // The receive buffer lives on the native stack, so its size is checked first, with 256 bytes to
  // spare for the calls below: reading 100 bytes needs at least 356 free.
  if (jsuGetFreeStack() < (size_t)quantity + 256) {
    jsExceptionHere(JSET_ERROR, "Not enough free stack to receive this amount of data");
    return nullptr;
  }
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  bool sendStop;
  unsigned char address = addressFrom(addressVar, &sendStop);
  unsigned char *buf = (unsigned char *)alloca((size_t)quantity);
  // Bytes the transfer does not fill reach the caller as 0, not as old stack contents.
  memset(buf, 0, (size_t)quantity);
  if (device == EV_I2C1) {
    jshI2CRead(device, address, (int)quantity, buf, sendStop);
  } else if (device == EV_NONE) {
    JshI2CInfo inf;
    if (!softwareBus(parent, &inf)) return nullptr;
    jsi2cRead(&inf, address, (int)quantity, buf, sendStop);
    jsvObjectSetChildAndUnLock(parent, "started", jsvNewFromBool(inf.started));
  } else {
    return nullptr;
  }
  return newUint8Array(buf, (int)quantity);
}
