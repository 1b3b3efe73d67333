/*
 * Source text through the lexer and the executor, then the event loop for
 * whatever timers and events the program left. The first byte chooses the
 * interpreter flags (bit 0: function bodies kept tokenised), the rest is the
 * program. Exceptions and errors are outcomes, not findings.
 */
#include "fuzz_support.h"
#include "jsflags.h"
#include "jsparse.h"
#include "jsvar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  fuzzBringUp(false);
  jsfSetFlag(JSF_PRETOKENISE, data[0] & 1);
  JsVar *source = fuzzNewString(data + 1, size - 1);
  if (source) {
    jsvUnLock(jspEvaluateVar(source, 0, 0));
    jsvUnLock(source);
  }
  jsvUnLock(jspGetException());
  fuzzRunEventLoop(50);
  jsfSetFlag(JSF_PRETOKENISE, false);
  fuzzTearDown();
  return 0;
}
