/*
 * Minimal console and event loop: console printing through jshTransmit, the
 * interpreter's start-up and tear-down, one loop pass (jsiLoop) with the
 * Ctrl-C handling, and the report of uncaught exceptions. There is no input
 * line, so nothing is ever redrawn, and the loop finds no work of its own
 * beyond the library idle hooks, so run-until-idle ends after one pass.
 */
#include "jsinteractive.h"

#include <stdio.h>

#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

uint32_t jsiTimeSinceCtrlC = 0xFFFFFFFF;
static JsSysTime jsiLastIdleTime;
static uint8_t loopsIdling;

IOEventFlags jsiGetConsoleDevice() {
  return EV_USBSERIAL;
}

void jsiConsolePrintChar(char data) {
  jshTransmit(jsiGetConsoleDevice(), (uint8_t)data);
}

void jsiConsolePrintString(const char *str) {
  for (; *str; str++) {
    if (*str == '\n') jsiConsolePrintChar('\r');
    jsiConsolePrintChar(*str);
  }
}

static void consolePrintCallback(const char *str, void *userData) {
  NOT_USED(userData);
  jsiConsolePrintString(str);
}

void jsiConsolePrintf(const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  vcbprintf(consolePrintCallback, nullptr, fmt, argp);
  va_end(argp);
}

void jsiConsolePrintStringVar(JsVar *v) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  while (jsvStringIteratorHasChar(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '\n') jsiConsolePrintChar('\r');
    jsiConsolePrintChar(ch);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
}

void jsiConsoleRemoveInputLine() {}

void jsiConsoleReturnInputLine() {}

bool jsiEcho() {
  return true;
}

void jsiInit(bool autoLoad) {
  NOT_USED(autoLoad);
  jspInit();
  jsiLastIdleTime = jshGetSystemTime();
  jsiTimeSinceCtrlC = 0xFFFFFFFF;
  loopsIdling = 0;
  jswInit();
}

void jsiKill() {
  jswKill();
  jspKill();
}

bool jsiHasTimers() {
  return false;
}

bool jsiFreeMoreMemory() {
  return false;
}

void jsiIdle() {
  if (loopsIdling < 255) loopsIdling++;
  JsSysTime now = jshGetSystemTime();
  JsSysTime passed = now - jsiLastIdleTime;
  jsiLastIdleTime = now;
  uint64_t sinceCtrlC = (uint64_t)jsiTimeSinceCtrlC + (uint64_t)(passed > 0 ? passed : 0);
  jsiTimeSinceCtrlC = sinceCtrlC > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)sinceCtrlC;
  if (jswIdle()) loopsIdling = 0;
  if (loopsIdling) jshSleep(jshGetTimeFromMilliseconds(50));
}

void jsiCheckErrors() {
  JsVar *exception = jspGetException();
  if (exception) {
    jsiConsoleRemoveInputLine();
    jsiConsolePrintf("Uncaught %v\n", exception);
    jsvUnLock(exception);
  }
  if (jspIsInterrupted()) {
    jsiConsoleRemoveInputLine();
    jsiConsolePrintString("Execution Interrupted\n");
    jspSetInterrupted(false);
  }
  if (jspHasError()) jspExecuteClearBits(EXEC_ERROR_MASK);
}

bool jsiLoop() {
  jshIdle();
  jsiIdle();
  jsiCheckErrors();
  if (jspGetExecute() & EXEC_CTRL_C_MASK) {
    jspExecuteClearBits(EXEC_CTRL_C_MASK);
    if (jsiTimeSinceCtrlC < (uint32_t)jshGetTimeFromMilliseconds(5000)) exit(0);
    jsiConsoleRemoveInputLine();
    jsiConsolePrintf("Press Ctrl-C again to exit\n");
    jsiTimeSinceCtrlC = 0;
  }
  fflush(stdout);
  return loopsIdling == 0;
}
