/*
 * Pins: validation and conversion between pin numbers, names and values.
 *
 * Minimal stand-in: pins 0..31 are "D0".."D31" (the kernel's GPIO numbers);
 * 255 (PIN_UNDEFINED) is no pin.
 */
#pragma once

#include "jsutils.h"

bool jshIsPinValid(Pin pin);
/* A port letter and one to three digits; only D0..D31 give a pin. */
Pin jshGetPinFromString(const char *s);
/* "D<n>" for valid pins, else "undefined". result needs 10 bytes. */
void jshGetPinString(char *result, Pin pin);
/* Strings of up to 5 characters are parsed as names, integers give their
 * low 8 bits, anything else PIN_UNDEFINED. */
Pin jshGetPinFromVar(JsVar *pinv);
Pin jshGetPinFromVarAndUnLock(JsVar *pinv);
