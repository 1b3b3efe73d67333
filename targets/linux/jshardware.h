/*
 * Hardware layer for the Linux board: lifecycle, time, interrupt guards,
 * random source and console output.
 *
 * Minimal stand-in: no raw terminal, no input thread, no GPIO or flash yet.
 * Console bytes go straight to standard output. When the I/O queue
 * (jsdevices.h) exists it owns the device numbers and jshTransmit.
 */
#pragma once

#include "jsutils.h"

#if __has_include("jsdevices.h")
#include "jsdevices.h"
#else
typedef enum : uint8_t {
  EV_NONE = 0,
  EV_EXTI0 = 1,
  EV_EXTI_MAX = 16,
  EV_SERIAL_START = 17,
  EV_LOOPBACKA = 17,
  EV_LOOPBACKB = 18,
  EV_LIMBO = 19,
  EV_TELNET = 20,
  EV_SERIAL_DEVICE_STATE_START = 21,
  EV_USBSERIAL = 21,
  EV_SERIAL1 = 22,
  EV_SERIAL_MAX = 22,
  EV_SERIAL1_STATUS = 23,
  EV_SPI1 = 24,
  EV_I2C1 = 25,
  EV_DEVICE_MAX = 26,
  EV_TYPE_MASK = 31,
} IOEventFlags;

/* Queue one byte for a device; the terminal's bytes are written at once. */
void jshTransmit(IOEventFlags device, uint8_t data);
#endif

void jshInit();
void jshKill();
void jshReset();
void jshIdle();
/* Sleeps at most 50 ms; times under 1 ms return at once. Always true. */
bool jshSleep(JsSysTime timeUntilWake);

/* Wall-clock microseconds since the Unix epoch (not monotonic). */
JsSysTime jshGetSystemTime();
void jshSetSystemTime(JsSysTime time);
JsSysTime jshGetTimeFromMilliseconds(double ms);
double jshGetMillisecondsFromTime(JsSysTime time);
void jshDelayMicroseconds(int microsec);

/* The pool's free-list guards: there are no interrupts on this platform. */
static inline void jshInterruptOff() {}
static inline void jshInterruptOn() {}
static inline bool jshIsInInterrupt() { return false; }

/* A 32-bit value from the operating system's random source. */
unsigned int jshGetRandomNumber();
