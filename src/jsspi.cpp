/*
 * SPI settings and senders.
 */
#include "jsspi.h"

#include "jshardware.h"
#include "jsinteractive.h"
#include "jspin.h"

/* Words longer than this would shift past the reply's width. */
#define SPI_MAX_BITS 31

// Options that are absent keep the defaults. Out-of-range numbers are adjusted without an error,
// whereas an unknown "order" fails: mode 5 becomes 1, 0 bits become 1 and 40 bits become 31.
bool jsspiPopulateSPIInfo(JshSPIInfo *inf, JsVar *options) {
  jshSPIInitInfo(inf);
  JsVar *order = nullptr, *path = nullptr;
  int mode = inf->spiMode;
  jsvConfigObject configs[] = {
      {"sck", JSV_PIN, &inf->pinSCK},   {"miso", JSV_PIN, &inf->pinMISO}, {"mosi", JSV_PIN, &inf->pinMOSI},
      {"baud", JSV_INTEGER, &inf->baudRate}, {"mode", JSV_INTEGER, &mode}, {"order", JSV_OBJECT, &order},
      {"bits", JSV_INTEGER, &inf->numBits}, {"path", JSV_OBJECT, &path},
  };
  bool ok = jsvReadConfigObject(options, configs, (int)(sizeof(configs) / sizeof(configs[0])));
  inf->spiMode = (uint8_t)(mode & 3);
  if (inf->numBits < 1) inf->numBits = 1;
  if (inf->numBits > SPI_MAX_BITS) inf->numBits = SPI_MAX_BITS;
  if (ok && order) {
    if (jsvIsString(order) && jsvIsStringEqual(order, "msb")) {
      inf->spiMSB = true;
    } else if (jsvIsString(order) && jsvIsStringEqual(order, "lsb")) {
      inf->spiMSB = false;
    } else {
      jsExceptionHere(JSET_ERROR, "SPI order should be 'msb' or 'lsb'");
      ok = false;
    }
  }
  jsvUnLock2(order, path);
  return ok;
}

// Only EV_SPI1 uses the hardware sender and only EV_NONE the software ones; for any other device
// *send stays unset. With bad options *send is set but the result is false, so check the result
// first.
bool jsspiGetSendFunction(JsVar *spi, spi_sender *send, spi_sender_data *data) {
  IOEventFlags device = jsiGetDeviceFromClass(spi);
  data->device = device;
  if (device == EV_SPI1) {
    // A bus used before any setup is opened with the default settings.
    if (jshGetDeviceFile(device) <= 0 && !jshIsDeviceInitialised(device)) {
      JshSPIInfo inf;
      jshSPIInitInfo(&inf);
      jshSPISetup(device, &inf);
    }
    *send = jsspiHardwareFunc;
    return true;
  }
  if (device != EV_NONE) return false;
  JsVar *options = jsvObjectGetChild(spi, "_options", 0);
  bool ok = jsspiPopulateSPIInfo(&data->info, options);
  jsvUnLock(options);
  const JshSPIInfo *inf = &data->info;
  // These conditions are exactly what jsspiFastSoftwareFunc takes for granted: it checks no pin,
  // reads no input, and has mode 0 and MSB first built in.
  bool fast = !jshIsPinValid(inf->pinMISO) && jshIsPinValid(inf->pinMOSI) && jshIsPinValid(inf->pinSCK) &&
              inf->spiMode == 0 && inf->spiMSB;
  *send = fast ? jsspiFastSoftwareFunc : jsspiSoftwareFunc;
  return ok;
}

int jsspiHardwareFunc(int data, spi_sender_data *info) {
  return jshSPISend(info->device, data);
}

int jsspiFastSoftwareFunc(int data, spi_sender_data *info) {
  // Software buses have no reply pending, so a drain request returns without clocking.
  if (data < 0) return -1;
  Pin sck = info->info.pinSCK, mosi = info->info.pinMOSI;
  for (int bit = info->info.numBits - 1; bit >= 0; bit--) {
    // Data must be on the line before the rising clock edge, where a mode 0 receiver samples it.
    jshPinSetValue(mosi, (data >> bit) & 1);
    jshPinSetValue(sck, true);
    jshPinSetValue(sck, false);
  }
  // A fixed value, as there is no MISO pin to read.
  return 255;
}

// Lets a software bus run with some of its pins left unassigned.
static void setIfValid(Pin pin, bool value) {
  if (jshIsPinValid(pin)) jshPinSetValue(pin, value);
}

int jsspiSoftwareFunc(int data, spi_sender_data *info) {
  if (data < 0) return -1;
  const JshSPIInfo *inf = &info->info;
  // cpol is the clock's resting level, so !cpol is the active one; cpha selects whether data is
  // sampled on the first or the second edge.
  bool cpol = inf->spiMode & SPIF_CPOL, cpha = inf->spiMode & SPIF_CPHA;
  bool miso = jshIsPinValid(inf->pinMISO);
  int result = 0;
  for (int i = 0; i < inf->numBits; i++) {
    // With 8 bits, the first step sends bit 7 for MSB first and bit 0 for LSB first.
    int bit = inf->spiMSB ? inf->numBits - 1 - i : i;
    bool out = (data >> bit) & 1;
    bool in;
    if (cpha) {
      // Data changes after the leading edge and is sampled after the trailing one.
      setIfValid(inf->pinSCK, !cpol);
      setIfValid(inf->pinMOSI, out);
      setIfValid(inf->pinSCK, cpol);
      in = miso && jshPinGetValue(inf->pinMISO);
    } else {
      // Data is set up before the leading edge and sampled right after it. Both branches leave the
      // clock at its resting level for the next bit.
      setIfValid(inf->pinMOSI, out);
      setIfValid(inf->pinSCK, !cpol);
      in = miso && jshPinGetValue(inf->pinMISO);
      setIfValid(inf->pinSCK, cpol);
    }
    if (miso) result = (result << 1) | in;
  }
  return result;
}

/* Each bit of data, earliest first, as a `width`-bit pattern packed into
 * 16-bit words. */
static void sendPatterns(IOEventFlags device, unsigned char data, int bit0, int bit1, int width) {
  // Width 4 puts four patterns in each of two words, width 8 two patterns in each of four.
  int perWord = 16 / width;
  for (int word = 0; word < 8 / perWord; word++) {
    int value = 0;
    for (int j = 0; j < perWord; j++) {
      bool bit = (data >> (7 - (word * perWord + j))) & 1;
      // The mask stops a pattern wider than `width` from spilling into its neighbours. With width
      // 4, bit0 = 1 and bit1 = 3, data 0xA0 is sent as 0x3131 and then 0x1111.
      value = (value << width) | ((bit ? bit1 : bit0) & ((1 << width) - 1));
    }
    jshSPISend16(device, value);
  }
}

void jsspiSend4bit(IOEventFlags device, unsigned char data, int bit0, int bit1) {
  sendPatterns(device, data, bit0, bit1, 4);
}

void jsspiSend8bit(IOEventFlags device, unsigned char data, int bit0, int bit1) {
  sendPatterns(device, data, bit0, bit1, 8);
}
