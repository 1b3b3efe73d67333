/*
 * Global functions that talk to the console: print and trace.
 * Timers, echo and the console lock join this file with the event loop.
 */
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"
#include "jswrapper.h"

//@jsw function global print argarray -> void
void jswrap_interactive_print(JsVar *values) {
  jsiConsoleRemoveInputLine();
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, values);
  bool first = true;
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *v = jsvObjectIteratorGetValue(&it);
    if (!first) jsiConsolePrintString(" ");
    first = false;
    if (jsvIsString(v)) jsiConsolePrintStringVar(v);
    else jsfPrintJSON(v, JSON_FLAGS_PRINT);
    jsvUnLock(v);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  jsiConsolePrintString("\n");
}

//@jsw function global trace jsvar -> void
void jswrap_interactive_trace(JsVar *root) {
  if (root) {
    jsvTrace(root, 0);
  } else {
    jsvTrace(execInfo.root, 0);
  }
}
