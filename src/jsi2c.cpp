/*
 * I2C settings and the software bus.
 */
#include "jsi2c.h"

#include "jshardware.h"
#include "jspin.h"

// Drives an I2C bus as master by switching two pins. A transfer copies the caller's settings into
// a local i2cInfo, sends start, the address byte and the data bit by bit, then optionally stop.
// Only the started flag is written back, which tells the next call whether it needs a repeated
// start. Each bit ends with SCL low, so SDA can change before the next clock.
#define I2C_STRETCH_POLLS 100000

typedef struct {
  Pin pinSCL, pinSDA;
  bool started;
  int delay; /* microseconds per half phase */
} i2cInfo;

bool jsi2cPopulateI2CInfo(JshI2CInfo *inf, JsVar *options) {
  jshI2CInitInfo(inf);
  jsvConfigObject configs[] = {
      {"scl", JSV_PIN, &inf->pinSCL},
      {"sda", JSV_PIN, &inf->pinSDA},
      {"bitrate", JSV_INTEGER, &inf->bitrate},
  };
  bool ok = jsvReadConfigObject(options, configs, (int)(sizeof(configs) / sizeof(configs[0])));
  if (ok && inf->bitrate <= 0) {
    jsExceptionHere(JSET_ERROR, "Invalid bitrate %d", inf->bitrate);
    ok = false;
  }
  return ok;
}

// A quarter of the bit period: 50000 gives 5 and 100000 gives 2 (2.5 cut down). Results below 2
// become 0, which makes pause() skip the delay, as at 400000.
int jsi2cDelayForBitrate(int bitrate) {
  if (bitrate <= 0) return 0;
  int delay = 250000 / bitrate;
  return delay >= 2 ? delay : 0;
}

static void pause(i2cInfo *bus) {
  if (bus->delay) jshDelayMicroseconds(bus->delay);
}

static void release(Pin pin) {
  jshPinSetValue(pin, true);
}

static void pullLow(Pin pin) {
  jshPinSetValue(pin, false);
}

static void busError(const char *what) {
  jsExceptionHere(JSET_ERROR, "I2C Error: %s", what);
}

/* Releases SCL and waits while a device holds it low. */
static void clockHigh(i2cInfo *bus, const char *timeout) {
  release(bus->pinSCL);
  pause(bus);
  int polls = I2C_STRETCH_POLLS;
  // polls reaches 0 only if SCL stayed low for the whole count; a line that rises earlier leaves
  // it positive.
  while (!jshPinGetValue(bus->pinSCL) && --polls) {}
  if (!polls) busError(timeout);
}

static void start(i2cInfo *bus) {
  // After a transfer without stop SCL is still low. SDA must rise before SCL does, because SDA
  // rising while SCL is high would signal a stop.
  if (bus->started) {
    release(bus->pinSDA);
    pause(bus);
    clockHigh(bus, "Timeout (start)");
  }
  if (!jshPinGetValue(bus->pinSDA)) busError("Arbitration (start)");
  pullLow(bus->pinSDA);
  pause(bus);
  pullLow(bus->pinSCL);
  pause(bus);
  bus->started = true;
}

static void stop(i2cInfo *bus) {
  // SDA goes low while SCL is still low, so that its later rise under a high SCL forms the stop
  // condition.
  pullLow(bus->pinSDA);
  pause(bus);
  clockHigh(bus, "Timeout (stop)");
  release(bus->pinSDA);
  pause(bus);
  if (!jshPinGetValue(bus->pinSDA)) busError("Arbitration (stop)");
  bus->started = false;
}

static void writeBit(i2cInfo *bus, bool bit) {
  jshPinSetValue(bus->pinSDA, bit);
  pause(bus);
  clockHigh(bus, "Timeout (wr)");
  pullLow(bus->pinSCL);
  pause(bus);
}

static bool readBit(i2cInfo *bus) {
  release(bus->pinSDA);
  pause(bus);
  clockHigh(bus, "Timeout (rd)");
  bool bit = jshPinGetValue(bus->pinSDA);
  pullLow(bus->pinSCL);
  pause(bus);
  return bit;
}

static void writeByte(i2cInfo *bus, unsigned char byte) {
  for (int i = 7; i >= 0; i--) writeBit(bus, (byte >> i) & 1);
  readBit(bus);  // acknowledge, not checked
}

static unsigned char readByte(i2cInfo *bus, bool acknowledge) {
  unsigned char byte = 0;
  for (int i = 0; i < 8; i++) byte = (unsigned char)((byte << 1) | readBit(bus));
  // A low bit acknowledges and asks for another byte; the last byte is answered with a high bit,
  // which ends the read.
  writeBit(bus, !acknowledge);
  release(bus->pinSDA);
  return byte;
}

static bool busFrom(JshI2CInfo *inf, i2cInfo *bus) {
  bus->pinSCL = inf->pinSCL;
  bus->pinSDA = inf->pinSDA;
  bus->started = inf->started;
  bus->delay = jsi2cDelayForBitrate(inf->bitrate);
  return jshIsPinValid(bus->pinSCL) && jshIsPinValid(bus->pinSDA);
}

void jsi2cWrite(JshI2CInfo *inf, unsigned char address, int nBytes, const unsigned char *data, bool sendStop) {
  i2cInfo bus;
  if (!busFrom(inf, &bus)) return;
  start(&bus);
  writeByte(&bus, (unsigned char)(address << 1));
  for (int i = 0; i < nBytes; i++) writeByte(&bus, data[i]);
  if (sendStop) stop(&bus);
  inf->started = bus.started;
}

void jsi2cRead(JshI2CInfo *inf, unsigned char address, int nBytes, unsigned char *data, bool sendStop) {
  i2cInfo bus;
  if (!busFrom(inf, &bus)) return;
  start(&bus);
  writeByte(&bus, (unsigned char)((address << 1) | 1));
  for (int i = 0; i < nBytes; i++) data[i] = readByte(&bus, i < nBytes - 1);
  if (sendStop) stop(&bus);
  inf->started = bus.started;
}
