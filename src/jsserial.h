/*
 * Serial ports: reading a script's settings, choosing how bytes leave
 * (a device queue or a software port bit-banged through the utility timer)
 * and decoding a software port's input from its RX pin's edges.
 *
 * Invariants: settings live only on the script object ("_baudrate",
 * "_options"), so they are rebuilt for every transfer and survive a save;
 * a software port's receive state is one flat string ("irqData") that
 * nothing but its decoder and the idle hook reads.
 */
#pragma once

#include "jsdevices.h"
#include "jshardware_common.h"
#include "jsvar.h"

typedef struct {
  IOEventFlags device;
  JshUSARTInfo info; /* software ports only */
} serial_sender_data;

typedef void (*serial_sender)(char data, serial_sender_data *info);

/* Defaults, then baud and options; false (with the error) on bad options. */
bool jsserialPopulateUSARTInfo(JshUSARTInfo *inf, JsVar *baud, JsVar *options);
bool jsserialGetSendFunction(JsVar *serial, serial_sender *send, serial_sender_data *data);
void jsserialHardwareFunc(char data, serial_sender_data *info);
void jsserialSoftwareFunc(char data, serial_sender_data *info);

bool jsserialEventCallbackInit(JsVar *serial, JshUSARTInfo *inf);
void jsserialEventCallbackKill(JsVar *serial, JshUSARTInfo *inf);
bool jsserialEventCallbackIdle();
