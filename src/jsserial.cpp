/*
 * Serial settings, senders and the software receive decoder.
 */
#include "jsserial.h"

#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jstimer.h"
#include "jsvariterator.h"
#include "jswrap_stream.h"

/* A software frame must fit the timer queue (15 tasks) with its end task:
 * start + 9 data + parity + 2 stop + end = 14. */
#define SW_SERIAL_MAX_BYTESIZE 9
#define SW_SERIAL_MAX_STOPBITS 2
/* More bit times than this between edges: the line was idle. */
#define SW_SERIAL_IDLE_BITS 9
// Decoded bytes wait here until idleOne drains them; once seven are waiting, takeFrameIfWhole
// drops further ones.
#define SW_SERIAL_BUFFER 7

// Overlaid on the bytes of the "irqData" flat string: serialEdge fills it on each RX edge and
// idleOne empties it. lastTime is the time of the last edge, from which both work out how many bit
// times have passed.
typedef struct {
  char buf[SW_SERIAL_BUFFER];
  uint8_t bufLen;
  JsSysTime lastTime;
  int baudRate;
  int bits;   /* bits of the frame so far behind a leading 1; 1 = none */
  int bitMax; /* bits reaching this means a whole frame */
} SerialEventCallbackData;

static int clampInt(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Starts from the defaults and overrides only what the script gave. A baud rate outside
// 101..10000000 raises an error and leaves the default rate, but does not by itself make the
// result false.
bool jsserialPopulateUSARTInfo(JshUSARTInfo *inf, JsVar *baud, JsVar *options) {
  jshUSARTInitInfo(inf);
  if (!jsvIsUndefined(baud)) {
    int b = (int)jsvGetInteger(baud);
    if (b <= 100 || b > 10000000)
      jsExceptionHere(JSET_ERROR, "Invalid baud rate specified");
    else
      inf->baudRate = b;
  }
  JsVar *parity = nullptr, *flow = nullptr, *path = nullptr;
  // Read through int locals because the struct fields are narrower than what JSV_INTEGER writes.
  int bytesize = inf->bytesize, stopbits = inf->stopbits;
  jsvConfigObject configs[] = {
      {"rx", JSV_PIN, &inf->pinRX},
      {"tx", JSV_PIN, &inf->pinTX},
      {"ck", JSV_PIN, &inf->pinCK},
      {"cts", JSV_PIN, &inf->pinCTS},
      {"bytesize", JSV_INTEGER, &bytesize},
      {"stopbits", JSV_INTEGER, &stopbits},
      {"parity", JSV_OBJECT, &parity},
      {"flow", JSV_OBJECT, &flow},
      {"path", JSV_OBJECT, &path},
      {"errors", JSV_BOOLEAN, &inf->errorHandling},
  };
  bool ok = jsvReadConfigObject(options, configs, (int)(sizeof(configs) / sizeof(configs[0])));
  // Clamped before narrowing, so that 256 becomes 255 instead of wrapping to 0. The tighter limits
  // of a software port are applied later, where frames are built.
  inf->bytesize = (uint8_t)clampInt(bytesize, 0, 255);
  inf->stopbits = (uint8_t)clampInt(stopbits, 0, 255);
  if (ok) {
    // 0 is no parity, 1 odd and 2 even. Strings other than the four names leave 0, while an
    // integer outside 0..2 is an error.
    inf->parity = 0;
    if (jsvIsString(parity)) {
      if (jsvIsStringEqual(parity, "o") || jsvIsStringEqual(parity, "odd")) inf->parity = 1;
      if (jsvIsStringEqual(parity, "e") || jsvIsStringEqual(parity, "even")) inf->parity = 2;
    } else if (jsvIsInt(parity)) {
      JsVarInt p = jsvGetInteger(parity);
      if (p < 0 || p > 2) {
        jsExceptionHere(JSET_ERROR, "Invalid parity %d", (int)p);
        ok = false;
      } else {
        inf->parity = (uint8_t)p;
      }
    }
  }
  // Skipped after a parity error, so only one of the two errors is raised.
  if (ok) {
    if (jsvIsUndefined(flow) || jsvIsNull(flow) || (jsvIsString(flow) && jsvIsStringEqual(flow, "none"))) {
      inf->xOnXOff = false;
    } else if (jsvIsString(flow) && jsvIsStringEqual(flow, "xon")) {
      inf->xOnXOff = true;
    } else {
      jsExceptionHere(JSET_ERROR, "Invalid flow control: %q", flow);
      ok = false;
    }
  }
  // Both outcomes pass through here, so the values the config reader stored are released on
  // failure too.
  jsvUnLock3(parity, flow, path);
  return ok;
}

static bool isHardwareSerial(IOEventFlags device) {
  return device >= EV_SERIAL_START && device <= EV_SERIAL_MAX;
}

// The result must be checked before *send is used: a device that is neither a serial port nor
// EV_NONE leaves it unset, and bad options return false although it is set. data->info is filled
// for software ports only.
bool jsserialGetSendFunction(JsVar *serial, serial_sender *send, serial_sender_data *data) {
  IOEventFlags device = jsiGetDeviceFromClass(serial);
  data->device = device;
  if (isHardwareSerial(device)) {
    // The first use of EV_SERIAL1 without a setup opens it with default settings; the other
    // hardware ports get no such setup here.
    if (device == EV_SERIAL1 && jshGetDeviceFile(device) <= 0 && jshIsDeviceInitialised(device) == false) {
      JshUSARTInfo inf;
      jshUSARTInitInfo(&inf);
      jshUSARTSetup(device, &inf);
    }
    *send = jsserialHardwareFunc;
    return true;
  }
  if (device != EV_NONE) return false;
  JsVar *baud = jsvObjectGetChild(serial, "_baudrate", 0);
  JsVar *options = jsvObjectGetChild(serial, "_options", 0);
  bool ok = jsserialPopulateUSARTInfo(&data->info, baud, options);
  jsvUnLock2(baud, options);
  *send = jsserialSoftwareFunc;
  return ok;
}

void jsserialHardwareFunc(char data, serial_sender_data *info) {
  jshTransmit(info->device, (unsigned char)data);
}

/* Waits (bounded) until the timer queue has room for a whole frame. */
static bool waitForTimerRoom(int tasks, JsSysTime frameTime) {
  // Two frame times plus 100 ms.
  JsSysTime giveUp = jshGetSystemTime() + 2 * frameTime + jshGetTimeFromMilliseconds(100);
  // The ring keeps one slot empty to tell full from empty, hence the - 1. Room for the whole frame
  // is needed up front, since a frame queued in part would have its later bits delayed.
  while (jstGetTaskCount() + tasks > UTILTIMERTASK_TASKS - 1) {
    if (jspIsInterrupted() || jshGetSystemTime() > giveUp) return false;
    jshDelayMicroseconds(50);
  }
  return true;
}

void jsserialSoftwareFunc(char data, serial_sender_data *info) {
  Pin tx = info->info.pinTX;
  if (!jshIsPinValid(tx)) return;
  int bytesize = clampInt(info->info.bytesize, 1, SW_SERIAL_MAX_BYTESIZE);
  int stopbits = clampInt(info->info.stopbits, 1, SW_SERIAL_MAX_STOPBITS);
  int parityBit = info->info.parity ? 1 : 0;
  int frameBits = 1 + bytesize + parityBit + stopbits;
  double bitUs = 1000000.0 / info->info.baudRate;
  JsSysTime frameTime = (JsSysTime)(bitUs * (frameBits + 1));
  if (!waitForTimerRoom(frameBits + 1, frameTime)) {
    jsExceptionHere(JSET_INTERNALERROR, "Timeout on Utility Timer");
    return;
  }
  UtilTimerTask last;
  // If output is still queued on this pin, the frame follows one bit time after the last task,
  // which keeps consecutive bytes in order and apart. Otherwise it starts 1 ms from now, leaving
  // time to queue the first bits before they are due.
  JsSysTime start = jstGetLastPinTimerTask(tx, &last) ? last.time + (JsSysTime)bitUs
                                                      : jshGetSystemTime() + jshGetTimeFromMilliseconds(1);
  // Bits that will not be sent are removed first, so they cannot upset the parity count.
  unsigned value = (unsigned char)data & ((1u << bytesize) - 1);
  int ones = __builtin_popcount(value);
  /* frame: start 0, data LSB first, optional parity, stop 1s */
  unsigned frame = value << 1;
  // The parity bit makes the total number of ones odd or even: 0x41 has two ones, so odd parity
  // adds a 1 and even parity a 0.
  if (parityBit) frame |= (unsigned)((info->info.parity == 1) ? !(ones & 1) : (ones & 1)) << (bytesize + 1);
  // For 0x41 with 8 data bits, no parity and 1 stop bit, 0x82 | 0x200 gives 0x282, sent from bit 0
  // up as 0 10000010 1.
  frame |= ((1u << stopbits) - 1) << (bytesize + 1 + parityBit);
  for (int i = 0; i <= frameBits; i++) {
    // The extra step past the last stop bit leaves the line high and marks where this frame ends,
    // for the next call to find.
    bool bit = i == frameBits ? true : (frame >> i) & 1;
    // Each time is computed from the start and rounded, so errors do not add up: at 9600 baud bit
    // 3 is due at 313 and bit 10 at 1042, not 1040.
    jstPinOutputAtTime(start + (JsSysTime)(bitUs * i + 0.5), &tx, 1, bit);
  }
}

/* ------------------------------------------------------- software input */

static JsVar *swSerials(bool create) {
  // The array maps a watch channel to its serial object, which is how serialEdge finds the port.
  // The caller must unlock the result, which may be null.
  return jsvObjectGetChild(execInfo.hiddenRoot, "swserial", create ? (JsVarFlags)JSV_ARRAY : (JsVarFlags)0);
}

// The pointer leads into the string's own storage, so irqData must stay locked while it is used.
// Null means the port has no receive state.
static SerialEventCallbackData *callbackData(JsVar *irqData) {
  if (!jsvIsFlatString(irqData) || jsvGetCharactersInVar(irqData) < sizeof(SerialEventCallbackData)) return nullptr;
  return (SerialEventCallbackData *)jsvGetFlatStringPointer(irqData);
}

// Appends ones until the frame is whole, because a frame that ends in ones has no closing edge.
// With bits at 2 (just a 0 start bit) and bitMax 1024, nine ones give 1535, which decodes as 255.
// A value of 1 means no frame has begun and stays as it is.
static void completeFrame(SerialEventCallbackData *d) {
  while (d->bits > 1 && d->bits < d->bitMax) d->bits = d->bits * 2 + 1;
}

static void takeFrameIfWhole(SerialEventCallbackData *d) {
  if (d->bits < d->bitMax) return;
  // Dropping the stop bit leaves the data with its first bit on top, so it is mirrored. With 8
  // data bits, no parity and 1 stop bit, 0x41 arrives as 1285; shifted and masked that is 0x82,
  // reversed 0x41.
  uint8_t reversed = 0, byte = (uint8_t)((d->bits >> 1) & 255);
  for (int i = 0; i < 8; i++)
    if (byte & (1 << i)) reversed |= (uint8_t)(128 >> i);
  if (d->bufLen < SW_SERIAL_BUFFER) d->buf[d->bufLen++] = (char)reversed;
  d->bits = 1;
}

static void serialEdge(bool state, IOEventFlags channel) {
  JsVar *serials = swSerials(false);
  JsVar *serial = serials ? jsvGetArrayItem(serials, channel) : nullptr;
  JsVar *irqData = serial ? jsvObjectGetChild(serial, "irqData", 0) : nullptr;
  SerialEventCallbackData *d = callbackData(irqData);
  if (d) {
    JsSysTime now = jshGetSystemTime();
    // Elapsed bit times, rounded to the nearest: 0.3125 ms at 9600 baud is 3 bits.
    int n = (int)(jshGetMillisecondsFromTime(now - d->lastTime) * d->baudRate / 1000 + 0.5);
    d->lastTime = now;
    // In a frame of 8 data bits without parity, the start bit and eight zeros make the longest low
    // run, 9 bits. A longer gap therefore closes the old frame and adds no bits to the next.
    if (n > SW_SERIAL_IDLE_BITS) {
      completeFrame(d);
      takeFrameIfWhole(d);
      n = 0;
    }
    // Stopping at bitMax discards line time after the stop bit, so a short pause between bytes
    // does not leak into the next frame.
    for (int i = 0; i < n && d->bits < d->bitMax; i++) d->bits = d->bits * 2 + (state ? 1 : 0);
    takeFrameIfWhole(d);
  }
  jsvUnLock3(irqData, serial, serials);
}

// On failure "irqData" may already be attached to the serial object; jsserialEventCallbackKill
// removes it even when no channel was stored.
bool jsserialEventCallbackInit(JsVar *serial, JshUSARTInfo *inf) {
  JsVar *irqData = jsvNewFlatStringOfLength(sizeof(SerialEventCallbackData));
  if (!irqData) {
    jsExceptionHere(JSET_ERROR, "Unable to allocate data for Serial RX");
    return false;
  }
  jsvObjectSetChild(serial, "irqData", irqData);
  SerialEventCallbackData *d = callbackData(irqData);
  int bytesize = clampInt(inf->bytesize, 1, SW_SERIAL_MAX_BYTESIZE);
  int stopbits = clampInt(inf->stopbits, 1, SW_SERIAL_MAX_STOPBITS);
  d->bufLen = 0;
  d->bits = 1;
  d->lastTime = jshGetSystemTime();
  d->baudRate = inf->baudRate;
  // The leading 1, start, data and stop bits, doubled for parity: 8 data bits and 1 stop bit give
  // 1024, or 2048 with parity.
  d->bitMax = (1 << (bytesize + stopbits + 1)) * (inf->parity ? 2 : 1);
  jsvUnLock(irqData);
  IOEventFlags channel = jshPinWatch(inf->pinRX, true);
  if (channel == EV_NONE) {
    jsExceptionHere(JSET_ERROR, "Unable to watch pin %p, no Software Serial RX\n", inf->pinRX);
    return false;
  }
  jsvObjectSetChildAndUnLock(serial, "exti", jsvNewFromInteger(channel));
  // The port is registered before the callback is installed, so that the first edge can already
  // find it.
  JsVar *serials = swSerials(true);
  if (serials) jsvSetArrayItem(serials, channel, serial);
  jsvUnLock(serials);
  jshSetEventCallback(channel, serialEdge);
  return true;
}

// Undoes the init, and does nothing to the pin or channel if no "exti" was stored. The callback is
// removed before the state it uses.
void jsserialEventCallbackKill(JsVar *serial, JshUSARTInfo *inf) {
  JsVar *exti = jsvObjectGetChild(serial, "exti", 0);
  if (exti) {
    IOEventFlags channel = (IOEventFlags)jsvGetInteger(exti);
    jshSetEventCallback(channel, nullptr);
    if (jshIsPinValid(inf->pinRX)) jshPinWatch(inf->pinRX, false);
    JsVar *serials = swSerials(false);
    if (serials) {
      JsVar *slot = jsvGetArrayIndex(serials, channel);
      if (slot) jsvRemoveChild(serials, slot);
      jsvUnLock(slot);
      // Without the array, jsserialEventCallbackIdle returns at once.
      if (jsvGetArrayLength(serials) == 0 && jsvGetChildren(serials) == 0)
        jsvObjectRemoveChild(execInfo.hiddenRoot, "swserial");
    }
    jsvUnLock(serials);
  }
  jsvUnLock(exti);
  jsvObjectRemoveChild(serial, "exti");
  jsvObjectRemoveChild(serial, "irqData");
}

/* Finishes a frame whose last bits were idle line, hands waiting bytes to
 * the stream; true while a frame is still arriving. */
static bool idleOne(JsVar *serial) {
  JsVar *irqData = jsvObjectGetChild(serial, "irqData", 0);
  SerialEventCallbackData *d = callbackData(irqData);
  bool busy = false;
  if (d) {
    JsSysTime now = jshGetSystemTime();
    double bitsSince = jshGetMillisecondsFromTime(now - d->lastTime) * d->baudRate / 1000;
    if (d->bits > 1) {
      if (bitsSince > 2) {
        int frameBits = 0;
        // Recovers the frame length from bitMax: 1024 halves ten times, so the frame is completed
        // only after 10 bit times without an edge.
        for (int b = d->bitMax; b > 1; b >>= 1) frameBits++;
        if (bitsSince >= frameBits) {
          completeFrame(d);
          takeFrameIfWhole(d);
        }
      } else {
        busy = true;
      }
    }
    if (d->bufLen) {
      JsVar *str = jsvNewStringOfLength(d->bufLen, d->buf);
      // Cleared even if the string could not be allocated, in which case these bytes are lost.
      d->bufLen = 0;
      if (str) jswrap_stream_pushData(serial, str, true);
      jsvUnLock(str);
    }
  }
  jsvUnLock(irqData);
  return busy;
}

bool jsserialEventCallbackIdle() {
  JsVar *serials = swSerials(false);
  if (!serials) return false;
  bool busy = false;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, serials);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *serial = jsvObjectIteratorGetValue(&it);
    // Every port is visited even after one reports busy, since idleOne also delivers received
    // bytes.
    if (idleOne(serial)) busy = true;
    jsvUnLock(serial);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsvUnLock(serials);
  return busy;
}
