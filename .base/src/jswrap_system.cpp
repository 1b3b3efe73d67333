/*
 * Global built-ins that act on the interpreter as a whole: save, load,
 * reset and dump of the state, editing a function at the console, the clock
 * and the board's serial number.
 *
 * save, load and reset only set a request; the event loop carries it out
 * between passes, when no script code is running.
 */
#include "jsflash.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsinteractive_state.h"
#include "jsparse.h"
#include "jsparse_internal.h"
#include "jsvar.h"
#include "jswrap_json.h"
#include "jswrapper.h"

static const int EDIT_PATH_DEPTH = 4;
static const int SERIAL_NUMBER_BYTES = 12;

//@jsw function global save - -> void
void jswrap_interface_save(void) {
  jsiStatusSet(JSIS_TODO_FLASH_SAVE);
}

//@jsw function global load - -> void
void jswrap_interface_load(void) {
  jsiStatusSet(JSIS_TODO_FLASH_LOAD);
}

//@jsw function global reset bool -> void
void jswrap_interface_reset(bool clearFlash) {
  if (clearFlash) jsfRemoveCodeFromFlash();
  jsiStatusSet(JSIS_TODO_RESET);
}

static void consoleDumpCallback(const char *str, void *data) {
  NOT_USED(data);
  jsiConsolePrintString(str);
}

//@jsw function global dump - -> void
void jswrap_interface_dump(void) {
  jsiConsoleRemoveInputLine();
  jsiDumpState(consoleDumpCallback, 0);
}

//@jsw function global edit jsvar -> void
void jswrap_interface_edit(JsVar *funcName) {
  JsVar *func = 0;
  if (jsvIsString(funcName)) {
    func = jsvSkipNameAndUnLock(jsvFindChildFromVar(execInfo.root, funcName, false));
    funcName = jsvLockAgain(funcName);
  } else {
    func = jsvLockAgainSafe(funcName);
    funcName = func ? jsvGetPathTo(execInfo.root, func, EDIT_PATH_DEPTH, 0) : 0;
  }
  if (!jsvIsString(funcName)) {
    jsExceptionHere(JSET_ERROR, "Edit should be called with edit(funcName) or edit('funcName')");
  } else if (!jsvIsFunction(func)) {
    jsExceptionHere(JSET_ERROR, "Edit should be called with the name of a function");
  } else {
    JsVar *scope = jsvObjectGetChild(func, JSPARSE_FUNCTION_SCOPE_NAME, 0);
    JsVar *global = jsvSkipNameAndUnLock(jsvFindChildFromVar(execInfo.root, funcName, false));
    bool asDeclaration = !scope && global == func;
    jsvUnLock2(scope, global);
    JsVar *line = asDeclaration ? jsvVarPrintf("function %v", funcName) : jsvVarPrintf("%v.replaceWith(function ", funcName);
    if (line) {
      JsvStringIterator it;
      jsvStringIteratorNew(&it, line, 0);
      jsvStringIteratorGotoEnd(&it);
      jsfGetJSONForFunctionWithCallback(func, JSON_SHOW_DEVICES, jsvStringIteratorPrintfCallback, &it);
      jsvStringIteratorFree(&it);
      if (!asDeclaration) jsvAppendString(line, ");");
      jsiReplaceInputLine(line);
    }
    jsvUnLock(line);
  }
  jsvUnLock2(func, funcName);
}

//@jsw function global getTime - -> float
JsVarFloat jswrap_interface_getTime(void) {
  return (JsVarFloat)jshGetSystemTime() / (JsVarFloat)jshGetTimeFromMilliseconds(1000);
}

//@jsw function global setTime float -> void
void jswrap_interface_setTime(JsVarFloat seconds) {
  jsiLastIdleTime = jshGetTimeFromMilliseconds(seconds * 1000);
  jshSetSystemTime(jsiLastIdleTime);
}

//@jsw function global getSerial - -> jsvar
JsVar *jswrap_interface_getSerial(void) {
  unsigned char serial[32];
  int count = jshGetSerialNumber(serial, sizeof(serial));
  if (count > SERIAL_NUMBER_BYTES) count = SERIAL_NUMBER_BYTES;
  JsVar *text = jsvNewFromEmptyString();
  for (int i = 0; text && i < count; i++) {
    jsvAppendPrintf(text, "%02x", serial[i]);
    if ((i & 3) == 3 && i + 1 < count) jsvAppendCharacter(text, '-');
  }
  return text;
}
