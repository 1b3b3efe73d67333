/*
 * Members of the K utility object that concern the saved state: the boot
 * code stored in flash and the state dump as a string.
 */
#include "jsflash.h"
#include "jsinteractive_state.h"
#include "jsvar.h"
#include "jswrapper.h"

//@jsw static K setBootCode jsvar,bool -> void
void jswrap_kavoro_setBootCode(JsVar *code, bool alwaysExec) {
  JsVar *text = jsvIsString(code) ? jsvLockAgain(code) : jsvNewFromEmptyString();
  jsfSaveBootCodeToFlash(text, alwaysExec);
  jsvUnLock(text);
}

//@jsw static K dumpStr - -> jsvar
JsVar *jswrap_e_dumpStr(void) {
  JsVar *text = jsvNewFromEmptyString();
  if (!text) return 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  jsvStringIteratorGotoEnd(&it);
  jsiDumpState(jsvStringIteratorPrintfCallback, &it);
  jsvStringIteratorFree(&it);
  return text;
}
