/*
 * The process object: the interpreter's version, a description of the build
 * and board (process.env) and a memory report (process.memory).
 *
 * process.on("uncaughtException", f) needs nothing here: listeners are
 * ordinary "#on" members, and the event loop looks for them on the global
 * "process" when an exception is left uncaught.
 */
#include "jsdevices.h"
#include "jsflash.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

#define KAVORO_VERSION "2d00"
#define KAVORO_BOARD "RASPBERRYPI"

//@jsw object process

//@jsw getter process env - -> jsvar
JsVar *jswrap_process_env(void) {
  JsVar *env = jsvNewObject();
  if (!env) return 0;
  jsvObjectSetChildAndUnLock(env, "VERSION", jsvNewFromString(KAVORO_VERSION));
  /* The build hash stands for the source revision: it is what a saved
   * state is checked against, so it names the build the image belongs to. */
  jsvObjectSetChildAndUnLock(env, "GIT_COMMIT", jsvVarPrintf("%07x", (unsigned)(jsfGetBuildHash() & 0xFFFFFFF)));
  jsvObjectSetChildAndUnLock(env, "BOARD", jsvNewFromString(KAVORO_BOARD));
  jsvObjectSetChildAndUnLock(env, "FLASH", jsvNewFromInteger(FLASH_TOTAL));
  jsvObjectSetChildAndUnLock(env, "RAM", jsvNewFromInteger(0));
  jsvObjectSetChildAndUnLock(env, "SERIAL", jswrap_interface_getSerial());
  jsvObjectSetChildAndUnLock(env, "CONSOLE", jsvNewFromString(jshGetDeviceString(jsiGetConsoleDevice())));
  jsvObjectSetChildAndUnLock(env, "MODULES", jsvNewFromString(jswGetBuiltInLibraryNames()));
  /* No table of interpreter functions is handed to native code on this
   * board (native calls are refused), so there is no address to give. */
  jsvObjectSetChildAndUnLock(env, "EXPTR", jsvNewFromInteger(0));
  return env;
}

//@jsw static process memory - -> jsvar
JsVar *jswrap_process_memory(void) {
  JsSysTime start = jshGetSystemTime();
  int freed = jsvGarbageCollect();
  JsSysTime end = jshGetSystemTime();
  JsVar *history = jsvObjectGetChild(execInfo.hiddenRoot, "history", 0);
  unsigned int historyBlocks = history ? jsvCountJsVarsUsed(history) : 0;
  jsvUnLock(history);
  unsigned int total = jsvGetMemoryTotal();
  unsigned int used = jsvGetMemoryUsage();
  JsVar *report = jsvNewObject();
  if (!report) return 0;
  jsvObjectSetChildAndUnLock(report, "free", jsvNewFromInteger((JsVarInt)(total - used + historyBlocks)));
  jsvObjectSetChildAndUnLock(report, "usage", jsvNewFromInteger((JsVarInt)(used - historyBlocks)));
  jsvObjectSetChildAndUnLock(report, "total", jsvNewFromInteger((JsVarInt)total));
  jsvObjectSetChildAndUnLock(report, "history", jsvNewFromInteger((JsVarInt)historyBlocks));
  jsvObjectSetChildAndUnLock(report, "gc", jsvNewFromInteger(freed));
  jsvObjectSetChildAndUnLock(report, "gctime",
                             jsvNewFromFloat((JsVarFloat)(end - start) / (JsVarFloat)jshGetTimeFromMilliseconds(1)));
  return report;
}
