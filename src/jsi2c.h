/*
 * I2C: reading a script's settings and the software (bit-banged) bus.
 *
 * Invariants: SDA and SCL are only ever pulled low or released (open
 * drain), so a device holding SCL low stretches the clock; a transfer runs
 * to its end even after a timeout or lost arbitration, which is reported.
 */
#pragma once

#include "jshardware_common.h"
#include "jsvar.h"

/* Defaults, then options; false (with the error) on bad options. */
bool jsi2cPopulateI2CInfo(JshI2CInfo *inf, JsVar *options);
/* Both leave inf->started true while no stop was sent (repeated start). */
void jsi2cWrite(JshI2CInfo *inf, unsigned char address, int nBytes, const unsigned char *data, bool sendStop);
void jsi2cRead(JshI2CInfo *inf, unsigned char address, int nBytes, unsigned char *data, bool sendStop);
/* Microseconds per half clock phase at the given bitrate. */
int jsi2cDelayForBitrate(int bitrate);
