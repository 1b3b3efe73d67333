/*
 * SPI buses: reading a script's settings and choosing the sender for a
 * transfer (the SPI1 device file or bit-banged GPIO pins).
 *
 * Invariants: a sender takes one word and returns the word received, or
 * -1 when none came; given -1 it sends nothing and only collects a reply
 * still pending, so callers can drain a hardware bus that lags one word.
 */
#pragma once

#include "jsdevices.h"
#include "jshardware_common.h"
#include "jsvar.h"

typedef struct {
  IOEventFlags device;
  JshSPIInfo info; /* software buses only */
} spi_sender_data;

typedef int (*spi_sender)(int data, spi_sender_data *info);

/* Defaults, then options; false (with the error) on bad options. */
bool jsspiPopulateSPIInfo(JshSPIInfo *inf, JsVar *options);
bool jsspiGetSendFunction(JsVar *spi, spi_sender *send, spi_sender_data *data);
int jsspiHardwareFunc(int data, spi_sender_data *info);
int jsspiSoftwareFunc(int data, spi_sender_data *info);
int jsspiFastSoftwareFunc(int data, spi_sender_data *info);
/* Sends each byte of data as 16-bit words of bit patterns (SPI1 only). */
void jsspiSend4bit(IOEventFlags device, unsigned char data, int bit0, int bit1);
void jsspiSend8bit(IOEventFlags device, unsigned char data, int bit0, int bit1);
