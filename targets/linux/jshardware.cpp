/*
 * Minimal Linux hardware layer: wall-clock time, sleeping with select, the
 * kernel random source and console output to standard output. Terminal raw
 * mode, the input thread, GPIO and the emulated flash belong to the full
 * layer.
 */
#include "jshardware.h"

#include <stdio.h>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/time.h>
#include <time.h>

static const JsSysTime MAX_SLEEP_US = 50000;
static const JsSysTime MIN_SLEEP_US = 1000;

#if !__has_include("jsdevices.h")
void jshTransmit(IOEventFlags device, uint8_t data) {
  if ((device & EV_TYPE_MASK) == EV_USBSERIAL) putchar(data);
}
#endif

void jshInit() {}

void jshKill() {
  fflush(stdout);
}

void jshReset() {}

void jshIdle() {}

static void sleepMicroseconds(JsSysTime us) {
  struct timeval tv;
  tv.tv_sec = (time_t)(us / 1000000);
  tv.tv_usec = (suseconds_t)(us % 1000000);
  select(0, nullptr, nullptr, nullptr, &tv);
}

bool jshSleep(JsSysTime timeUntilWake) {
  fflush(stdout);
  if (timeUntilWake > MAX_SLEEP_US) sleepMicroseconds(MAX_SLEEP_US);
  else if (timeUntilWake >= MIN_SLEEP_US) sleepMicroseconds(timeUntilWake);
  return true;
}

JsSysTime jshGetSystemTime() {
  struct timeval tm;
  gettimeofday(&tm, nullptr);
  return (JsSysTime)tm.tv_sec * 1000000 + tm.tv_usec;
}

void jshSetSystemTime(JsSysTime time) {
  NOT_USED(time);
}

JsSysTime jshGetTimeFromMilliseconds(double ms) {
  return jsuFloatToInt64(ms * 1000);
}

double jshGetMillisecondsFromTime(JsSysTime time) {
  return (double)time / 1000;
}

void jshDelayMicroseconds(int microsec) {
  if (microsec > 0) sleepMicroseconds(microsec);
}

unsigned int jshGetRandomNumber() {
  unsigned int value = 0;
  if (getrandom(&value, sizeof(value), 0) != (ssize_t)sizeof(value)) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    value = (unsigned int)(ts.tv_nsec ^ (ts.tv_sec << 20)) ^ (unsigned int)jsuRand();
  }
  return value;
}
