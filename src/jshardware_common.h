/*
 * Bus settings shared by the script interface and the hardware layer: one
 * record per kind of bus, always filled with the defaults first and then
 * from a script's options, so every field holds something meaningful.
 */
#pragma once

#include "jsutils.h"

#define DEFAULT_BAUD_RATE 9600
#define DEFAULT_SPI_BAUD_RATE 100000
#define DEFAULT_I2C_BITRATE 100000

typedef struct {
  int baudRate;
  Pin pinRX, pinTX, pinCK, pinCTS;
  uint8_t bytesize;
  uint8_t parity; /* 0 none, 1 odd, 2 even */
  uint8_t stopbits;
  bool xOnXOff;
  bool errorHandling;
} JshUSARTInfo;

typedef enum : uint8_t {
  SPIB_DEFAULT = 0,
  SPIB_MAXIMUM = 1,
  SPIB_MINIMUM = 2,
} JshBaudFlags;

#define SPIF_CPHA 1
#define SPIF_CPOL 2

typedef struct {
  int baudRate;
  JshBaudFlags baudRateSpec;
  Pin pinSCK, pinMISO, pinMOSI;
  uint8_t spiMode;
  bool spiMSB;
  int numBits;
} JshSPIInfo;

typedef struct {
  int bitrate;
  Pin pinSCL, pinSDA;
  bool started;
} JshI2CInfo;

void jshUSARTInitInfo(JshUSARTInfo *inf);
void jshSPIInitInfo(JshSPIInfo *inf);
void jshI2CInitInfo(JshI2CInfo *inf);
