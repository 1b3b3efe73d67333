/*
 * The Serial class: the built-in ports (Serial1, the loopbacks, Telnet) and
 * software ports on GPIO pins made with `new Serial()`.
 *
 * Invariants: "_baudrate" and "_options" are the whole configuration, read
 * back for every transfer; received data always goes through the stream
 * buffer, so "data" handlers, read and available see the same bytes.
 */
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jsserial.h"
#include "jsvariterator.h"
#include "jswrap_pipe.h"
#include "jswrap_stream.h"
#include "jswrapper.h"

//@jsw constructor Serial Serial - -> jsvar
JsVar *jswrap_serial_constructor() {
  return jspNewObject(0, "Serial");
}

//@jsw static Serial find pin -> jsvar
JsVar *jswrap_serial_find(Pin pin) {
  return jshGetDeviceObjectFor(JSH_USART1, JSH_USARTMAX, pin);
}

//@jsw idle jswrap_serial_idle
bool jswrap_serial_idle(void) {
  return jsserialEventCallbackIdle();
}

static bool isHardwareSerial(IOEventFlags device) {
  return device >= EV_SERIAL_START && device <= EV_SERIAL_MAX;
}

//@jsw method Serial setup this,jsvar,jsvar -> void
void jswrap_serial_setup(JsVar *parent, JsVar *baud, JsVar *options) {
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  JsVar *storedOptions = nullptr;
  if (jsvIsUndefined(options)) {
    storedOptions = jsvObjectGetChild(parent, "_options", 0);
    options = storedOptions;
  }
  JshUSARTInfo inf;
  if (!jsserialPopulateUSARTInfo(&inf, baud, options)) {
    jsvUnLock(storedOptions);
    return;
  }
  if (jsvIsObject(options)) jsvObjectSetChildAndUnLock(parent, "path", jsvObjectGetChild(options, "path", 0));
  jsvObjectSetChildAndUnLock(parent, "_baudrate", jsvNewFromInteger(inf.baudRate));
  jsvObjectSetOrRemoveChild(parent, "_options", jsvIsObject(options) ? options : nullptr);
  jsvUnLock(storedOptions);
  if (isHardwareSerial(device)) {
    jshSetFlowControlEnabled(device, inf.xOnXOff, inf.pinCTS);
    if (device == EV_SERIAL1) jshUSARTSetup(device, &inf);
    return;
  }
  if (device != EV_NONE) return;
  if (jshIsPinValid(inf.pinTX)) jshPinOutput(inf.pinTX, true);
  if (jshIsPinValid(inf.pinRX)) {
    jsserialEventCallbackKill(parent, &inf);
    jshPinSetState(inf.pinRX, JSHPINSTATE_GPIO_IN_PULLUP);
    jsserialEventCallbackInit(parent, &inf);
  }
  if (jshIsPinValid(inf.pinCK)) jsExceptionHere(JSET_ERROR, "Software Serial CK not implemented yet\n");
}

//@jsw method Serial unsetup this -> void
void jswrap_serial_unsetup(JsVar *parent) {
  JsVar *options = jsvObjectGetChild(parent, "_options", 0);
  JsVar *baud = jsvObjectGetChild(parent, "_baudrate", 0);
  if (!options && !baud) {
    jsExceptionHere(JSET_ERROR, "Can't unsetup - Serial not initialised");
    return;
  }
  JshUSARTInfo inf;
  jsserialPopulateUSARTInfo(&inf, baud, options);
  jsvUnLock2(options, baud);
  jsvObjectRemoveChild(parent, "_baudrate");
  jsvObjectRemoveChild(parent, "_options");
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  if (device == EV_NONE)
    jsserialEventCallbackKill(parent, &inf);
  else
    jshSetFlowControlEnabled(device, false, PIN_UNDEFINED);
  Pin pins[] = {inf.pinCK, inf.pinCTS, inf.pinRX, inf.pinTX};
  for (Pin pin : pins)
    if (jshIsPinValid(pin)) jshPinSetState(pin, JSHPINSTATE_GPIO_IN);
}

typedef struct {
  serial_sender send;
  serial_sender_data data;
} SerialTransfer;

static void sendByte(int item, void *userData) {
  SerialTransfer *t = (SerialTransfer *)userData;
  t->send((char)item, &t->data);
}

static void sendString(JsVar *parent, JsVar *str) {
  SerialTransfer t;
  if (!jsserialGetSendFunction(parent, &t.send, &t.data)) return;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, str, 0);
  while (jsvStringIteratorHasChar(&it) && !jspIsInterrupted()) {
    t.send(jsvStringIteratorGetChar(&it), &t.data);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
}

//@jsw method Serial print this,jsvar -> void
void jswrap_serial_print(JsVar *parent, JsVar *str) {
  JsVar *s = jsvAsString(str);
  if (s) sendString(parent, s);
  jsvUnLock(s);
}

//@jsw method Serial println this,jsvar -> void
void jswrap_serial_println(JsVar *parent, JsVar *str) {
  JsVar *s = jsvAsString(str);
  if (s) {
    jsvAppendString(s, "\r\n");
    sendString(parent, s);
  }
  jsvUnLock(s);
}

//@jsw method Serial write this,argarray -> void
void jswrap_serial_write(JsVar *parent, JsVar *args) {
  SerialTransfer t;
  if (!jsserialGetSendFunction(parent, &t.send, &t.data)) return;
  jsvIterateCallback(args, sendByte, &t);
}

static void injectByte(int item, void *userData) {
  jshPushIOCharEvent(*(IOEventFlags *)userData, (char)item);
}

//@jsw method Serial inject this,argarray -> void
void jswrap_serial_inject(JsVar *parent, JsVar *args) {
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  if (!isHardwareSerial(device)) return;
  jsvIterateCallback(args, injectByte, &device);
}

//@jsw method Serial setConsole this,bool -> void
void jswrap_serial_setConsole(JsVar *parent, bool force) {
  IOEventFlags device = jsiGetDeviceFromClass(parent);
  if (device != EV_NONE) jsiSetConsoleDevice(device, force);
}

//@jsw method Serial available this -> int : jswrap_stream_available(thisArg)
//@jsw method Serial read this,int -> jsvar : jswrap_stream_read(thisArg, a1)
//@jsw method Serial pipe this,jsvar,jsvar -> void : jswrap_pipe(thisArg, a1, a2)
