/*
 * Hardware layer for the Linux board: lifecycle with the input thread and
 * raw terminal, time and sleeping, GPIO through sysfs with polled watches,
 * the emulated flash file, and fixed answers for hardware this board lacks.
 *
 * Invariants: the variable pool is only touched by the main thread; the
 * input thread only pushes events, drains the transmit ring, reads device
 * files and polls watched pins. Pins are 0..31, anything else is refused
 * before any table is indexed.
 */
#pragma once

#include "jsutils.h"
#include "jsdevices.h"
#include "jshardware_common.h"

typedef enum : uint8_t {
  JSHPINSTATE_UNDEFINED = 0,
  JSHPINSTATE_GPIO_OUT = 1,
  JSHPINSTATE_GPIO_OUT_OPENDRAIN = 2,
  JSHPINSTATE_GPIO_OUT_OPENDRAIN_PULLUP = 3,
  JSHPINSTATE_GPIO_IN = 4,
  JSHPINSTATE_GPIO_IN_PULLUP = 5,
  JSHPINSTATE_GPIO_IN_PULLDOWN = 6,
  JSHPINSTATE_ADC_IN = 7,
  JSHPINSTATE_AF_OUT = 8,
  JSHPINSTATE_AF_OUT_OPENDRAIN = 9,
  JSHPINSTATE_USART_IN = 10,
  JSHPINSTATE_USART_OUT = 11,
  JSHPINSTATE_DAC_OUT = 12,
  JSHPINSTATE_I2C = 13,
  JSHPINSTATE_MASK = 15,
  JSHPINSTATE_PIN_IS_ON = 16,
} JshPinState;

bool jshPinStateIsOutput(JshPinState state);

/* ------------------------------------------------------------ lifecycle */
void jshInit();
void jshKill();
void jshReset();
void jshIdle();
/* Sleeps until input arrives or the wake time (at most 50 ms, 1 ms while
 * pins are watched); under 1 ms returns at once. Always true. */
bool jshSleep(JsSysTime timeUntilWake);
/* A source of descriptors (network sockets) whose input also ends a sleep:
 * it writes at most maxFds poll entries and returns how many. */
struct pollfd;
typedef int (*JshWaitDescriptors)(struct pollfd *fds, int maxFds);
void jshSetSleepWaitDescriptors(JshWaitDescriptors get);
/* Called after an event was queued: wakes a sleeping main loop. */
void jshInputArrived();
/* Writes one console byte to standard output. */
void jshConsoleWrite(char ch);
/* Flushes console output written so far. */
void jshConsoleFlush();

/* The pool's free-list guards: there are no interrupts on this platform. */
static inline void jshInterruptOff() {}
static inline void jshInterruptOn() {}
static inline bool jshIsInInterrupt() { return false; }

/* ----------------------------------------------------------------- time */
/* Wall-clock microseconds since the Unix epoch (not monotonic). */
JsSysTime jshGetSystemTime();
void jshSetSystemTime(JsSysTime time);
JsSysTime jshGetTimeFromMilliseconds(double ms);
double jshGetMillisecondsFromTime(JsSysTime time);
void jshDelayMicroseconds(int microsec);

/* ----------------------------------------------------------------- GPIO */
void jshPinSetState(Pin pin, JshPinState state);
JshPinState jshPinGetState(Pin pin);
void jshPinSetValue(Pin pin, bool value);
bool jshPinGetValue(Pin pin);
void jshPinPulse(Pin pin, bool value, double seconds);
IOEventFlags jshPinWatch(Pin pin, bool shouldWatch);
bool jshCanWatch(Pin pin);
bool jshIsEventForPin(IOEvent *event, Pin pin);
/* Some pin is polled by the input thread. */
bool jshIsAnyPinWatched();

JsVarFloat jshPinAnalog(Pin pin);
int jshPinAnalogFast(Pin pin);
typedef enum { JSAOF_NONE = 0, JSAOF_ALLOW_SOFTWARE = 1, JSAOF_FORCE_SOFTWARE = 2 } JshAnalogOutputFlags;
int jshPinAnalogOutput(Pin pin, JsVarFloat value, JsVarFloat freq, JshAnalogOutputFlags flags);
int jshGetCurrentPinFunction(Pin pin);
void jshSetOutputValue(int func, int value);

/* -------------------------------------------------------------- devices */
void jshUSARTKick(IOEventFlags device);
bool jshIsDeviceInitialised(IOEventFlags device);
/* Device files (serial ports, SPI) opened by the serial layer: the input
 * thread reads them and writes their pending output. fd < 0 closes. */
void jshSetDeviceFile(IOEventFlags device, int fd);
int jshGetDeviceFile(IOEventFlags device);
/* Opens the file named by the device object's "path" and applies the
 * speed and framing; errors are reported and leave the device closed. */
void jshUSARTSetup(IOEventFlags device, JshUSARTInfo *inf);
void jshSPISetup(IOEventFlags device, JshSPIInfo *inf);
/* Writes the low byte to the device file; nothing is ever received (-1).
 * -1 as data sends nothing. */
int jshSPISend(IOEventFlags device, int data);
void jshSPISend16(IOEventFlags device, int data);
void jshSPISet16(IOEventFlags device, bool is16);
void jshSPISetReceive(bool isReceive);
void jshSPIWait(IOEventFlags device);
/* Hardware I2C is absent: these do nothing, reads leave the buffer alone. */
void jshI2CSetup(IOEventFlags device, JshI2CInfo *inf);
void jshI2CWrite(IOEventFlags device, unsigned char address, int nBytes, const unsigned char *data, bool sendStop);
void jshI2CRead(IOEventFlags device, unsigned char address, int nBytes, unsigned char *data, bool sendStop);

/* ---------------------------------------------------------- fixed answers */
void jshEnableWatchDog(JsVarFloat timeout);
void jshKickWatchDog();
JsVarFloat jshReadTemperature();
JsVarFloat jshReadVRef();
void jshUtilTimerStart(JsSysTime period);
void jshUtilTimerReschedule(JsSysTime period);
void jshUtilTimerDisable();
unsigned int jshSetSystemClock(JsVar *options);
void jshReboot();

/* ---------------------------------------------------------------- other */
int jshGetSerialNumber(unsigned char *data, int maxChars);
/* A 32-bit value from the operating system's random source. */
unsigned int jshGetRandomNumber();

/* -------------------------------------------------------- emulated flash */
#define FLASH_START 0x10000000u
#define FLASH_TOTAL 0x40000u
#define FLASH_PAGE_SIZE 1024u
bool jshFlashGetPage(uint32_t addr, uint32_t *startAddr, uint32_t *pageSize);
JsVar *jshFlashGetFree();
void jshFlashErasePage(uint32_t addr);
void jshFlashRead(void *buf, uint32_t addr, uint32_t len);
void jshFlashWrite(void *buf, uint32_t addr, uint32_t len);
size_t jshFlashGetMemMapAddress(size_t addr);
