/*
 * Defaults of the bus settings records.
 */
#include "jshardware_common.h"

// Overwrites a caller-owned settings record with a complete set of defaults for each kind of bus,
// leaving the pins at PIN_UNDEFINED until an option names them.
void jshUSARTInitInfo(JshUSARTInfo *inf) {
  inf->baudRate = DEFAULT_BAUD_RATE;
  inf->pinRX = PIN_UNDEFINED;
  inf->pinTX = PIN_UNDEFINED;
  inf->pinCK = PIN_UNDEFINED;
  inf->pinCTS = PIN_UNDEFINED;
  inf->bytesize = 8;
  inf->parity = 0;
  inf->stopbits = 1;
  inf->xOnXOff = false;
  inf->errorHandling = false;
}

void jshSPIInitInfo(JshSPIInfo *inf) {
  inf->baudRate = DEFAULT_SPI_BAUD_RATE;
  inf->baudRateSpec = SPIB_DEFAULT;
  inf->pinSCK = PIN_UNDEFINED;
  inf->pinMISO = PIN_UNDEFINED;
  inf->pinMOSI = PIN_UNDEFINED;
  inf->spiMode = 0;
  inf->spiMSB = true;
  inf->numBits = 8;
}

void jshI2CInitInfo(JshI2CInfo *inf) {
  inf->bitrate = DEFAULT_I2C_BITRATE;
  inf->pinSCL = PIN_UNDEFINED;
  inf->pinSDA = PIN_UNDEFINED;
  // No transfer is open on a fresh record, so the first start sends no repeated-start sequence.
  inf->started = false;
}
